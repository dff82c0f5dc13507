// The console: terminals, the locale's character set, and the key wait.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace sqrp::platform {

bool is_terminal(std::FILE* stream);
// True when standard input is a terminal (asked once).
bool input_is_terminal();
// True once a key wait has found standard input at its end.
bool input_ended();
// True when both streams write to the same file or terminal (not to a
// device such as /dev/null that keeps nothing).
bool same_stream_file(std::FILE* a, std::FILE* b);
// True when both streams write through one open file that is not a
// terminal (2>&1 into a file or a pipe): bytes written through either land
// in the order they are written, so one stream's buffer can serve both.
bool share_one_open_file(std::FILE* a, std::FILE* b);
// True when `path` is the file that standard output writes to.
bool names_standard_output(const std::string& path);
bool locale_is_utf8();

// Writes text already in the console's encoding (UTF-8 when `utf8`, else
// code page 932) to `stream`: as its characters on a Windows console, which
// shows them whatever its code page, and as the bytes anywhere else.
void write_text(std::FILE* stream, std::string_view bytes, bool utf8);

// Waits for one key without echo on a terminal. Unless `prompt_shown` says
// that the person at the terminal has seen the prompt on standard output
// (and standard output is that terminal), `prompt` (bytes ready for the
// terminal) is written to the terminal first. A key that sends several bytes
// at once (an arrow key) is consumed whole. Without a terminal: consumes one
// byte of standard input and returns at once at end of input.
void wait_for_key(bool prompt_shown, std::string_view prompt);

}  // namespace sqrp::platform
