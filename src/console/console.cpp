#include "console/console.h"

#include <cstdint>
#include <cstdio>

#include <map>
#include <memory>
#include <optional>

#include "host/paths.h"
#include "host/name_lookup.h"
#include "host/file_walk.h"
#include "host/terminal.h"
#include "sqrp/text.h"
#include "host/output_file.h"
#include "host/signals.h"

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

// SQRP_CONSOLE_ENCODING when it names one; else UTF-8 when the locale's
// character set is UTF-8, terminal or not; else code page 932.
Encoding choose_encoding(const std::optional<std::string>& forced) {
  Encoding e;
  if (forced && known_encoding(*forced, e)) return e;
  return platform::locale_is_utf8() ? Encoding::utf8 : Encoding::cp932;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return s;
}

// The language of the messages: SQRP_LANG (en or ja, in any case), else the
// locale's messages (LC_ALL, LC_MESSAGES, LANG): Japanese for ja..., C,
// POSIX or none, English for any other. `unknown` is set to a SQRP_LANG
// value that names neither.
Language choose_language(std::optional<std::string>& unknown) {
  if (auto v = platform::environment("SQRP_LANG"); v && !v->empty()) {
    const std::string l = lower(*v);
    if (l.rfind("en", 0) == 0) return Language::en;
    if (l.rfind("ja", 0) != 0) unknown = *v;
    return Language::ja;
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto v = platform::environment(var);
    if (!v || v->empty()) continue;
    const bool japanese = v->rfind("ja", 0) == 0 || *v == "C" || v->rfind("C.", 0) == 0 || v->rfind("POSIX", 0) == 0;
    return japanese ? Language::ja : Language::en;
  }
  return Language::ja;
}

}  // namespace

void init_console(Console& console) {
  auto forced = platform::environment("SQRP_CONSOLE_ENCODING");
  console.out_encoding = console.err_encoding = choose_encoding(forced);
  // Colours only for a terminal, and never when NO_COLOR asks for none.
  const auto no_colour = platform::environment("NO_COLOR");
  const bool colour_wanted = !no_colour || no_colour->empty();
  console.out_colour = colour_wanted && platform::is_terminal(console.out);
  console.err_colour = colour_wanted && platform::is_terminal(console.err);
  console.interleaved = platform::is_terminal(console.out) || platform::is_terminal(console.err) ||
                        platform::same_stream_file(console.out, console.err);
  console.one_buffer = console.interleaved && platform::share_one_open_file(console.out, console.err);
  if (console.one_buffer) console.interleaved = false;
  // Standard error is unbuffered: a file of its own needs no write per message.
  if (!console.interleaved) {
    // The C library sizes a buffer it allocates itself by the file system's
    // block (4 KiB here), whatever setvbuf is asked; this one is given. It is
    // the stream's until the process ends, since the stream writes from it
    // at exit, and is never freed.
    constexpr std::size_t kErrorBuffer = std::size_t{1} << 17;
    std::setvbuf(console.err, new char[kErrorBuffer], _IOFBF, kErrorBuffer);
  }
  std::optional<std::string> unknown_language;
  console.language = choose_language(unknown_language);
  if (unknown_language) {
    std::string w = "sqrp: SQRP_LANG=" + *unknown_language + " is not known (en or ja); messages are in Japanese\n";
    std::fwrite(w.data(), 1, w.size(), console.err);
    std::fflush(console.err);
  }
  Encoding ignored;
  if (forced && !forced->empty() && !known_encoding(*forced, ignored)) {
    std::string w = "sqrp: SQRP_CONSOLE_ENCODING=" + *forced + " is not known (sjis or utf-8); choosing automatically\n";
    std::fwrite(w.data(), 1, w.size(), console.err);
    std::fflush(console.err);
  }
}

std::string without_escape_sequences(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') {
      out += text[i];
      continue;
    }
    // ESC [ parameters, then one final byte (m for colours, K to clear a line).
    i += 2;
    while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
  }
  return out;
}

std::string_view message_text(const Message& m, Language language) {
  return language == Language::en && !m.en.empty() ? m.en : m.ja;
}

MessageTemplate compile_message(bool utf8, std::string_view format, bool colour) {
  MessageTemplate t;
  FormatPiece piece;
  for (std::size_t at = 0;;) {
    at = read_format_piece(format, at, piece);
    FormatPiece& p = t.pieces.emplace_back(piece);
    // The literal text once for the stream: without colours where it shows
    // none, in its encoding.
    if (!colour) p.literal = without_escape_sequences(p.literal);
    if (!utf8) p.literal = text::utf8_to_cp932(p.literal).bytes;
    if (!piece.conversion) break;
  }
  return t;
}

std::string valid_utf8_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    const std::size_t n = text::read_utf8(text, i, cp);
    const bool whole = n != 0;
    if (whole) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
  }
  return out;
}

void render_compiled_into(std::string& out, const MessageTemplate& t, bool utf8, MsgArgs args) {
  const MsgArg* arg = args.begin();
  const FieldStyle style{utf8, true};
  for (const FormatPiece& p : t.pieces) {
    out += p.literal;
    if (p.conversion) append_field(out, p, arg != args.end() ? arg++ : nullptr, style);
  }
}

std::string render_compiled(const MessageTemplate& t, bool utf8, MsgArgs args) {
  std::string out;
  render_compiled_into(out, t, utf8, args);
  return out;
}

std::string render_message(bool utf8, std::string_view format, MsgArgs args) {
  return render_compiled(compile_message(utf8, format, true), utf8, args);
}

namespace {
// How a message shows on a console stream: its format and the stream's
// encoding and colours.
struct Variant {
  std::string_view format;
  bool utf8 = false;
  bool colour = false;
  int key = 0;  // utf8, colour and English as bits
};
inline Variant variant_of(const Console& console, Stream stream, const Message& m) {
  const bool english = console.language == Language::en && !m.en.empty();
  const bool out = stream == Stream::out;
  Variant v;
  v.format = english ? m.en : m.ja;
  v.utf8 = (out ? console.out_encoding : console.err_encoding) == Encoding::utf8;
  v.colour = out ? console.out_colour : console.err_colour;
  v.key = (v.utf8 ? 1 : 0) | (v.colour ? 2 : 0) | (english ? 4 : 0);
  return v;
}

// Each message is parsed and encoded once per sink; a warning met on every
// event of a track costs only its numbers after that.
const MessageTemplate& find_template(const Variant& v, const Message& m, MessageCache& cache,
                                     MessageCache::Last& last) {
  const auto key = std::make_pair(m.ja.data(), v.key);
  auto it = cache.templates.find(key);
  if (it == cache.templates.end()) it = cache.templates.emplace(key, compile_message(v.utf8, v.format, v.colour)).first;
  last = {m.ja.data(), v.key, &it->second};
  return it->second;
}

// The template of `m` for a console stream. The message shown last on the
// stream is found without a search.
inline const MessageTemplate& cached_template(const Console& console, Stream stream, const Message& m,
                                              MessageCache& cache, bool& utf8) {
  const Variant v = variant_of(console, stream, m);
  utf8 = v.utf8;
  MessageCache::Last& last = cache.last[stream == Stream::out ? 0 : 1];
  if (last.found && last.message == m.ja.data() && last.variant == v.key) return *last.found;
  return find_template(v, m, cache, last);
}
}  // namespace

std::string render_message(const Console& console, Stream stream, const Message& m, MsgArgs args,
                           MessageCache* cache) {
  bool utf8 = false;
  if (cache) return render_compiled(cached_template(console, stream, m, *cache, utf8), utf8, args);
  const Variant v = variant_of(console, stream, m);
  return render_compiled(compile_message(v.utf8, v.format, v.colour), v.utf8, args);
}

ReportSink console_sink(Console& console) {
  ReportSink s;
  auto cache = std::make_shared<MessageCache>();
  // The bytes of the message rendered last, reused: a message costs no
  // allocation, and one shown again with the same numbers (a warning met on
  // every event of a measure) is not rendered again.
  struct Rendered {
    std::string bytes;
    const MessageTemplate* from = nullptr;
    bool utf8 = false;
    std::vector<long long> numbers;
    bool same(const MessageTemplate* t, bool u, MsgArgs args) const {
      if (t != from || u != utf8 || args.size() != numbers.size()) return false;
      std::size_t k = 0;
      for (const MsgArg& a : args)
        if (a.type != MsgArg::Type::number || a.number != numbers[k++]) return false;
      return true;
    }
    void remember(const MessageTemplate* t, bool u, MsgArgs args) {
      from = nullptr;  // only messages whose arguments are all numbers are kept
      numbers.clear();
      for (const MsgArg& a : args) {
        if (a.type != MsgArg::Type::number) return;
        numbers.push_back(a.number);
      }
      from = t;
      utf8 = u;
    }
  };
  auto last = std::make_shared<Rendered>();
  s.write = [&console, cache, last](Stream stream, const Message& m, MsgArgs args) {
    bool utf8 = false;
    const MessageTemplate& tmpl = cached_template(console, stream, m, *cache, utf8);
    std::string& bytes = last->bytes;
    if (!last->same(&tmpl, utf8, args)) {
      bytes.clear();
      render_compiled_into(bytes, tmpl, utf8, args);
      last->remember(&tmpl, utf8, args);
    }
    std::FILE* f = stream == Stream::out || console.one_buffer ? console.out : console.err;
    // Where both streams show in one place, standard output goes out before
    // standard error, so the two keep their order, and each message at once.
    if (console.interleaved && stream == Stream::err) std::fflush(console.out);
    platform::write_text(f, bytes, utf8);
    if (console.interleaved) std::fflush(f);
  };
  s.wait_key = [&console](bool prompt_shown) {
    if (!console.key_wait) return;
    // Whoever answers the wait sees everything before it; once standard input
    // has ended, a wait takes nothing and the messages may stay buffered.
    const bool ended = !platform::input_is_terminal() && platform::input_ended();
    if (console.interleaved || !ended) {
      std::fflush(console.out);
      std::fflush(console.err);
    }
    if (ended) return;
    // The prompt a terminal may need, in the terminal's own encoding.
    std::string prompt;
    if (platform::input_is_terminal()) {
      Console for_terminal = console;
      for_terminal.out_encoding = platform::locale_is_utf8() ? Encoding::utf8 : Encoding::cp932;
      prompt = render_message(for_terminal, Stream::out, msg::kPressKey);
    }
    platform::wait_for_key(prompt_shown, prompt);
  };
  return s;
}

}  // namespace sqrp
