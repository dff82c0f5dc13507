// The terminal's side of the report: message texts rendered for each
// stream as Shift-JIS (code page 932) bytes, or as UTF-8 under a UTF-8
// locale, in Japanese or English, with colours only on a terminal.
#pragma once
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sqrp/report.h"

namespace sqrp {

enum class Encoding { cp932, utf8 };
enum class Language { ja, en };

struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  Encoding out_encoding = Encoding::cp932;
  Encoding err_encoding = Encoding::cp932;
  Language language = Language::ja;
  // Whether the ANSI colour sequences of the messages are written.
  bool out_colour = true;
  bool err_colour = true;
  bool key_wait = true;       // off for in-process runs that must never block
  // The two streams show in one place (a terminal, or one file): every
  // message goes out at once, standard output before standard error.
  bool interleaved = true;
  // Both streams write through one open file that is not a terminal: the
  // messages of standard error go through standard output's buffer, which
  // keeps their order without a write per message.
  bool one_buffer = false;
};

// Chooses the encoding (SQRP_CONSOLE_ENCODING=sjis or utf-8, else UTF-8
// under a UTF-8 locale, else Shift-JIS), the language (SQRP_LANG=en or ja,
// else the locale's: Japanese for ja, C, POSIX or none, English otherwise)
// and the colours (a terminal's stream, unless NO_COLOR is set). Warns about
// a value it does not know. When the streams go to two different files, both
// are fully buffered.
void init_console(Console& console);

// The text of a message in a language.
std::string_view message_text(const Message& m, Language language);
// The bytes of a formatted message for a stream of the given kind (song
// text converted from code page 932 for a UTF-8 one).
// `text` with every byte that is not part of well-formed UTF-8 written as
// \xNN: what goes into a log that must stay valid UTF-8.
std::string valid_utf8_text(std::string_view text);

std::string render_message(bool utf8, std::string_view format, MsgArgs args = {});
// A message's format taken apart once (read_format_piece), each literal
// encoded for its stream.
struct MessageTemplate {
  std::vector<FormatPiece> pieces;
};
// The templates of the messages a sink has shown, by message and encoding.
struct MessageCache {
  // Keyed by the message's Japanese text, which is the same wherever the
  // message is passed on.
  std::map<std::pair<const char*, int>, MessageTemplate> templates;
  // The template found last on each stream (standard output, standard
  // error), and what it was found for: a fault's message on one and its
  // bytes on the other take turns without a search.
  struct Last {
    const char* message = nullptr;
    int variant = 0;
    const MessageTemplate* found = nullptr;
  };
  Last last[2];
};
MessageTemplate compile_message(bool utf8, std::string_view format, bool colour);
// Text without its ANSI escape sequences (ESC [ ... final byte).
std::string without_escape_sequences(std::string_view text);
std::string render_compiled(const MessageTemplate& t, bool utf8, MsgArgs args);
void render_compiled_into(std::string& out, const MessageTemplate& t, bool utf8, MsgArgs args);
std::string render_message(const Console& console, Stream stream, const Message& m, MsgArgs args = {},
                           MessageCache* cache = nullptr);

// A sink that writes to the console's streams and waits for keys on the terminal.
ReportSink console_sink(Console& console);

}  // namespace sqrp
