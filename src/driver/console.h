// Console output. Message texts are UTF-8; each stream gets them as
// Shift-JIS (code page 932) bytes, or as UTF-8 on a UTF-8 terminal.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace sqrp {

struct RunState;
struct Console;

// An argument of a message: a number, a file name (passed as it is), song
// text (Shift-JIS from the song file), or a pointer.
struct MsgArg {
  enum class Kind { number, name, song, pointer };
  Kind kind;
  long long number = 0;
  std::string_view text;
  const void* pointer = nullptr;
};
inline MsgArg num(long long v) { return {MsgArg::Kind::number, v, {}, nullptr}; }
inline MsgArg name(std::string_view s) { return {MsgArg::Kind::name, 0, s, nullptr}; }
inline MsgArg song(std::string_view s) { return {MsgArg::Kind::song, 0, s, nullptr}; }
inline MsgArg ptr(const void* p) { return {MsgArg::Kind::pointer, 0, {}, p}; }

using MsgArgs = std::initializer_list<MsgArg>;

// Chooses each stream's encoding: SQRP_CONSOLE_ENCODING=sjis or utf-8 forces
// it; otherwise UTF-8 for a terminal under a UTF-8 locale, else Shift-JIS.
void init_console(Console& console);

// The bytes of a formatted message for a stream of the given kind.
std::string render_message(bool utf8, std::string_view format, MsgArgs args = {});

void show_message(RunState& st, std::string_view format, MsgArgs args = {});
void report_error(RunState& st, std::string_view format, MsgArgs args = {});
// Standard output whatever -d says.
void print_always(RunState& st, std::string_view format, MsgArgs args = {});
void report_write_failure(RunState& st);
void wait_for_key(RunState& st);

}  // namespace sqrp
