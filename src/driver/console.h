// The terminal's side of the report: message texts rendered for each
// stream as Shift-JIS (code page 932) bytes, or as UTF-8 on a UTF-8
// terminal; English always in UTF-8.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "driver/platform.h"
#include "report/report.h"

namespace sqrp {

enum class Encoding { cp932, utf8 };
enum class Language { ja, en };

struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  Encoding out_encoding = Encoding::cp932;
  Encoding err_encoding = Encoding::cp932;
  Language language = Language::ja;
  bool key_wait = true;       // off for in-process runs that must never block
  bool out_is_terminal = false;  // progress on a terminal shows at once
};

// Chooses each stream's encoding: SQRP_CONSOLE_ENCODING=sjis or utf-8 forces
// it; otherwise UTF-8 for a terminal under a UTF-8 locale, else Shift-JIS.
// SQRP_LANG=en chooses English. Warns about a value it does not know.
void init_console(Console& console);

// The text of a message in a language.
std::string_view message_text(const Message& m, Language language);
// The bytes of a formatted message for a stream of the given kind. Song text
// is transcoded with `transcoder` (opened only when needed); without one, a
// converter is opened for the call.
std::string render_message(bool utf8, std::string_view format, MsgArgs args = {},
                           platform::Transcoder* transcoder = nullptr);
std::string render_message(const Console& console, Stream stream, const Message& m, MsgArgs args = {},
                           platform::Transcoder* transcoder = nullptr);

// A sink that writes to the console's streams and waits for keys on the terminal.
ReportSink console_sink(Console& console);

}  // namespace sqrp
