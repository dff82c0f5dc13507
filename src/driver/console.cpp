#include "driver/console.h"

#include <cstdio>
#include <cstring>

#include <memory>
#include <optional>

#include "driver/cp932_messages.h"
#include "driver/platform.h"

namespace sqrp {

namespace {

bool known_encoding(std::string_view v, Encoding& e) {
  if (v == "sjis" || v == "SJIS" || v == "cp932" || v == "CP932" || v == "shift_jis" || v == "Shift_JIS") {
    e = Encoding::cp932;
    return true;
  }
  if (v == "utf-8" || v == "UTF-8" || v == "utf8" || v == "UTF8") {
    e = Encoding::utf8;
    return true;
  }
  return false;
}

Encoding choose_encoding(std::FILE* stream, const std::optional<std::string>& forced) {
  Encoding e;
  if (forced && known_encoding(*forced, e)) return e;
  return platform::is_terminal(stream) && platform::locale_is_utf8() ? Encoding::utf8 : Encoding::cp932;
}

}  // namespace

void init_console(Console& console) {
  auto forced = platform::environment("SQRP_CONSOLE_ENCODING");
  console.out_encoding = choose_encoding(console.out, forced);
  console.err_encoding = choose_encoding(console.err, forced);
  console.out_is_terminal = platform::is_terminal(console.out);
  if (auto lang = platform::environment("SQRP_LANG")) {
    if (*lang == "en" || lang->rfind("en_", 0) == 0 || lang->rfind("en.", 0) == 0) console.language = Language::en;
  }
  Encoding ignored;
  if (forced && !forced->empty() && !known_encoding(*forced, ignored)) {
    std::string w = "sqrp: SQRP_CONSOLE_ENCODING=" + *forced + " is not known (sjis or utf-8); choosing automatically\n";
    std::fwrite(w.data(), 1, w.size(), console.err);
    std::fflush(console.err);
  }
}

std::string_view message_text(const Message& m, Language language) {
  return language == Language::en && !m.en.empty() ? m.en : m.ja;
}

std::string render_message(bool utf8, std::string_view format, MsgArgs args, platform::Transcoder* transcoder) {
  std::optional<platform::Transcoder> own;
  auto converter = [&]() -> platform::Transcoder& {
    if (transcoder) return *transcoder;
    if (!own) own.emplace();
    return *own;
  };
  std::string out;
  std::string literal;  // message text waiting to be encoded
  auto flush_literal = [&] {
    if (utf8)
      out += literal;
    else if (!literal.empty() && !encode_message_cp932(literal, out))
      out += converter().utf8_to_cp932(literal);
    literal.clear();
  };
  const MsgArg* arg = args.begin();
  auto next_arg = [&]() -> const MsgArg* { return arg != args.end() ? arg++ : nullptr; };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      literal += format[i];
      continue;
    }
    ++i;
    if (format[i] == '%') {
      literal += '%';
      continue;
    }
    bool zero_pad = false;
    if (format[i] == '0') {
      zero_pad = true;
      ++i;
    }
    int width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') width = width * 10 + (format[i++] - '0');
    if (i >= format.size()) break;
    char conv = format[i];
    flush_literal();
    const MsgArg* a = next_arg();
    std::string field;
    switch (conv) {
      case 'd':
        field = std::to_string(a ? a->number : 0);
        break;
      case 'x': {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(a ? a->number : 0));
        field = buf;
        break;
      }
      case 'c':
        field = std::string(1, static_cast<char>(a ? a->number : 0));
        break;
      case 'p': {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", a ? a->pointer : nullptr);
        field = buf;
        break;
      }
      case 's':
        if (a && a->kind == MsgArg::Kind::song && utf8) {
          // Zero bytes of song text show as ^@ in pagers: a UTF-8 console leaves them out.
          std::string text = a->text.empty() ? std::string() : converter().cp932_to_utf8(a->text);
          std::erase(text, '\0');
          field = std::move(text);
        } else if (a) {
          field = std::string(a->text);
        }
        break;
      default:
        field = std::string(1, conv);
        break;
    }
    if (static_cast<int>(field.size()) < width) {
      std::string pad(static_cast<std::size_t>(width) - field.size(), zero_pad && conv != 's' && conv != 'c' ? '0' : ' ');
      bool negative = zero_pad && !field.empty() && field[0] == '-';
      field = negative ? "-" + pad + field.substr(1) : pad + field;
    }
    out += field;
  }
  flush_literal();
  return out;
}

std::string render_message(const Console& console, Stream stream, const Message& m, MsgArgs args,
                           platform::Transcoder* transcoder) {
  const bool english = console.language == Language::en && !m.en.empty();
  const Encoding e = stream == Stream::out ? console.out_encoding : console.err_encoding;
  // English text is UTF-8 (mostly ASCII) whatever the stream's encoding.
  return render_message(english || e == Encoding::utf8, english ? m.en : m.ja, args, transcoder);
}

ReportSink console_sink(Console& console) {
  ReportSink s;
  auto transcoder = std::make_shared<platform::Transcoder>();
  s.write = [&console, transcoder](Stream stream, const Message& m, MsgArgs args) {
    std::string bytes = render_message(console, stream, m, args, transcoder.get());
    std::FILE* f = stream == Stream::out ? console.out : console.err;
    // Standard output is flushed before anything goes to standard error, so
    // the two keep their order on one terminal; otherwise it is flushed only
    // where a person watches it.
    if (stream == Stream::err) std::fflush(console.out);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    if (stream == Stream::err || console.out_is_terminal) std::fflush(f);
  };
  s.wait_key = [&console, transcoder](bool prompt_shown) {
    if (!console.key_wait) return;
    std::fflush(console.out);
    const Encoding terminal = platform::locale_is_utf8() ? Encoding::utf8 : Encoding::cp932;
    Console for_terminal = console;
    for_terminal.out_encoding = terminal;
    platform::wait_for_key(prompt_shown, render_message(for_terminal, Stream::out, msg::kPressKey, {}, transcoder.get()));
  };
  return s;
}

}  // namespace sqrp
