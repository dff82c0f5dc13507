/*
 * Turns messages into the bytes of one output stream and supplies the callbacks through which the
 * report writes and waits for a key. For each write, the sink has render_message pick the text,
 * compile_message split it into pieces already in the stream's encoding, and render_compiled join
 * those pieces with the arguments. init_console belongs before the first output, since it may
 * change how standard error is buffered. The sink holds the Console by reference, so a later
 * change of stream, encoding or language reaches the next message, and the Console must outlive
 * the sink.
 */
#include "driver/console.h"

#include <cstdio>
#include <cstring>

#include <map>
#include <memory>
#include <optional>

#include "driver/cp932_messages.h"
#include "driver/platform.h"

namespace sqrp {

namespace {

// Matches only the listed spellings, so "Sjis" is unknown. On false, e is left untouched and must
// not be read.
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

// An unknown forced value is passed over here and treated like none at all; init_console warns
// about it afterwards. The automatic choice is made per stream, so a redirected one gets code page
// 932 even when the other is a UTF-8 terminal.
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
  console.interleaved = platform::is_terminal(console.out) || platform::is_terminal(console.err) ||
                        platform::same_stream_file(console.out, console.err);
  // Standard error is unbuffered: a file of its own needs no write per message.
  if (!console.interleaved) std::setvbuf(console.err, nullptr, _IOFBF, 1 << 14);
  // Accepts "en", "en_US" or "en.UTF-8", but not "english". Other values leave the language as it
  // was.
  if (auto lang = platform::environment("SQRP_LANG")) {
    if (*lang == "en" || lang->rfind("en_", 0) == 0 || lang->rfind("en.", 0) == 0) console.language = Language::en;
  }
  Encoding ignored;
  // The warning comes after setvbuf, which must precede other operations on the stream. It is
  // flushed at once because standard error may be fully buffered by now.
  if (forced && !forced->empty() && !known_encoding(*forced, ignored)) {
    std::string w = "sqrp: SQRP_CONSOLE_ENCODING=" + *forced + " is not known (sjis or utf-8); choosing automatically\n";
    std::fwrite(w.data(), 1, w.size(), console.err);
    std::fflush(console.err);
  }
}

// A message without English text falls back to Japanese, whatever the language.
std::string_view message_text(const Message& m, Language language) {
  return language == Language::en && !m.en.empty() ? m.en : m.ja;
}

// Splits a printf-like format into pieces, each a literal followed by at most one conversion.
// "A%05dB" gives "A" with conversion d, width 5 and zero padding, then "B" alone. Scanning byte by
// byte is sound in UTF-8, where no byte of a multi-byte character equals '%'.
MessageTemplate compile_message(bool utf8, std::string_view format, platform::Transcoder& transcoder) {
  MessageTemplate t;
  std::string literal;  // message text waiting to be encoded
  // Adds a piece even for empty text, because the conversion parsed next is stored in the piece
  // just added. The literal is encoded as a whole, so no character is split; the transcoder is
  // used only when encode_message_cp932 cannot do it.
  auto flush_literal = [&] {
    std::string& out = t.pieces.emplace_back().literal;
    if (utf8)
      out = literal;
    else if (!literal.empty() && !encode_message_cp932(literal, out))
      out = transcoder.utf8_to_cp932(literal);
    literal.clear();
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A lone '%' at the very end is kept as ordinary text.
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
    // A format that ends inside a conversion, as in "A%05", drops the unfinished part; the flush
    // after the loop still keeps "A".
    if (i >= format.size()) break;
    flush_literal();
    MessageTemplate::Piece& p = t.pieces.back();
    p.conversion = format[i];
    p.zero_pad = zero_pad;
    p.width = width;
  }
  flush_literal();
  return t;
}

// Arguments are taken strictly in order, one per conversion. When they run out, numbers show as 0,
// pointers as null and strings as empty; surplus arguments are ignored.
std::string render_compiled(const MessageTemplate& t, bool utf8, MsgArgs args, platform::Transcoder& transcoder) {
  std::string out;
  const MsgArg* arg = args.begin();
  for (const MessageTemplate::Piece& p : t.pieces) {
    out += p.literal;
    if (!p.conversion) continue;
    const MsgArg* a = arg != args.end() ? arg++ : nullptr;
    const char conv = p.conversion;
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
        // Song text is held in code page 932, so it needs converting only for UTF-8 output. In the
        // other case its bytes pass through unchanged.
        if (a && a->kind == MsgArg::Kind::song && utf8) {
          // Zero bytes of song text show as ^@ in pagers: a UTF-8 console leaves them out.
          std::string text = a->text.empty() ? std::string() : transcoder.cp932_to_utf8(a->text);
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
    // Width counts bytes, not characters, and a longer field is never cut. Zeros go between the
    // sign and the digits: -42 under "%05d" has 3 bytes, gets the pad "00" and becomes "-0042".
    if (static_cast<int>(field.size()) < p.width) {
      std::string pad(static_cast<std::size_t>(p.width) - field.size(),
                      p.zero_pad && conv != 's' && conv != 'c' ? '0' : ' ');
      bool negative = p.zero_pad && !field.empty() && field[0] == '-';
      field = negative ? "-" + pad + field.substr(1) : pad + field;
    }
    out += field;
  }
  return out;
}

std::string render_message(bool utf8, std::string_view format, MsgArgs args, platform::Transcoder* transcoder) {
  std::optional<platform::Transcoder> own;
  platform::Transcoder& t = transcoder ? *transcoder : own.emplace();
  return render_compiled(compile_message(utf8, format, t), utf8, args, t);
}

std::string render_message(const Console& console, Stream stream, const Message& m, MsgArgs args,
                           platform::Transcoder* transcoder, MessageCache* cache) {
  const bool english = console.language == Language::en && !m.en.empty();
  const Encoding e = stream == Stream::out ? console.out_encoding : console.err_encoding;
  // English text is UTF-8 (mostly ASCII) whatever the stream's encoding.
  const bool utf8 = english || e == Encoding::utf8;
  const std::string_view format = english ? m.en : m.ja;
  std::optional<platform::Transcoder> own;
  platform::Transcoder& t = transcoder ? *transcoder : own.emplace();
  if (!cache) return render_compiled(compile_message(utf8, format, t), utf8, args, t);
  // Each message is parsed and encoded once per sink; a warning met on every
  // event of a track costs only its numbers after that.
  auto key = std::make_pair(&m, utf8);
  auto it = cache->templates.find(key);
  if (it == cache->templates.end()) it = cache->templates.emplace(key, compile_message(utf8, format, t)).first;
  return render_compiled(it->second, utf8, args, t);
}

ReportSink console_sink(Console& console) {
  ReportSink s;
  // Shared ownership keeps the converter and the cache alive after console_sink returns, for as
  // long as a callback still holds them.
  auto transcoder = std::make_shared<platform::Transcoder>();
  auto cache = std::make_shared<MessageCache>();
  s.write = [&console, transcoder, cache](Stream stream, const Message& m, MsgArgs args) {
    std::string bytes = render_message(console, stream, m, args, transcoder.get(), cache.get());
    std::FILE* f = stream == Stream::out ? console.out : console.err;
    // Where both streams show in one place, standard output goes out before
    // standard error, so the two keep their order, and each message at once.
    if (console.interleaved && stream == Stream::err) std::fflush(console.out);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    if (console.interleaved) std::fflush(f);
  };
  s.wait_key = [&console, transcoder](bool prompt_shown) {
    if (!console.key_wait) return;
    // Whoever answers the wait sees everything before it; once standard input
    // has ended, a wait takes nothing and the messages may stay buffered.
    if (console.interleaved || !platform::input_ended()) {
      std::fflush(console.out);
      std::fflush(console.err);
    }
    // The prompt is meant for the terminal, so its encoding follows the locale and not the one
    // chosen for standard output, which may be a file. Only a copy of the Console is altered.
    const Encoding terminal = platform::locale_is_utf8() ? Encoding::utf8 : Encoding::cp932;
    Console for_terminal = console;
    for_terminal.out_encoding = terminal;
    platform::wait_for_key(prompt_shown, render_message(for_terminal, Stream::out, msg::kPressKey, {}, transcoder.get()));
  };
  return s;
}

}  // namespace sqrp
