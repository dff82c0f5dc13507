#include "host/terminal.h"

#include <conio.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/windows/wide_names.h"

namespace sqrp::platform {

namespace {

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The codeset a POSIX-style locale variable names (shells such as MSYS set
// LANG), or none when no such variable is set.
std::optional<bool> locale_variable_says_utf8() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    const char* dot = std::strchr(v, '.');
    if (!dot) return false;
    std::string codeset(dot + 1, std::strcspn(dot + 1, "@"));
    for (char& c : codeset) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return codeset == "utf-8" || codeset == "utf8";
  }
  return std::nullopt;
}

std::atomic<bool> g_input_ended{false};

}  // namespace

bool is_terminal(std::FILE* stream) { return is_console(handle_of(stream)); }

bool input_is_terminal() {
  static const bool console = is_console(GetStdHandle(STD_INPUT_HANDLE));
  return console;
}

bool input_ended() { return g_input_ended.load(); }

bool names_standard_output(const std::string& path) {
  if (path.empty()) return false;
  const std::optional<FileIdentity> named = identity_of(path);
  const std::optional<FileIdentity> out = identity_of(GetStdHandle(STD_OUTPUT_HANDLE));
  return named && out && *named == *out;
}

// The console's own code page decides on a console; elsewhere (a pipe, a
// file) the system's code page for programs does. A locale variable, where
// a shell sets one, comes first.
bool locale_is_utf8() {
  static const bool utf8 = [] {
    if (const std::optional<bool> v = locale_variable_says_utf8()) return *v;
    if (is_console(GetStdHandle(STD_OUTPUT_HANDLE))) return GetConsoleOutputCP() == CP_UTF8;
    return GetACP() == CP_UTF8;
  }();
  return utf8;
}

bool same_stream_file(std::FILE* a, std::FILE* b) {
  const HANDLE ha = handle_of(a), hb = handle_of(b);
  if (is_console(ha) && is_console(hb)) return true;
  if (GetFileType(ha) != FILE_TYPE_DISK || GetFileType(hb) != FILE_TYPE_DISK) return false;
  const std::optional<FileIdentity> ia = identity_of(ha), ib = identity_of(hb);
  return ia && ib && *ia == *ib;
}

// Windows cannot tell whether two handles share one file position.
bool share_one_open_file(std::FILE*, std::FILE*) { return false; }

void wait_for_key(bool prompt_shown, std::string_view prompt) {
  if (input_is_terminal()) {
    static std::mutex key_wait;  // one key wait at a time owns the console
    std::lock_guard<std::mutex> lock(key_wait);
    if (!prompt_shown || !is_console(GetStdHandle(STD_OUTPUT_HANDLE))) {
      // The prompt goes to the console itself, wherever output goes.
      const HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
      if (con != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        if (!prompt.empty()) WriteFile(con, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
        CloseHandle(con);
      }
    }
    // A function or arrow key comes as two codes, the first 0 or 0xE0.
    const int c = _getch();
    if (c == 0 || c == 0xE0) _getch();
    return;
  }
  if (g_input_ended.load()) return;
  unsigned char c;
  if (_read(_fileno(stdin), &c, 1) != 1) g_input_ended.store(true);
}

void write_text(std::FILE* stream, std::string_view bytes, bool utf8) {
  const HANDLE h = handle_of(stream);
  if (bytes.empty() || !is_console(h)) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    return;
  }
  // What the stream holds goes first; then the characters, in UTF-16.
  std::fflush(stream);
  const UINT code_page = utf8 ? CP_UTF8 : 932;
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, bytes.data(), size, text.data(), n);
  for (std::size_t done = 0; done < text.size();) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 16384));
    if (!WriteConsoleW(h, text.data() + done, part, &written, nullptr) || written == 0) return;
    done += written;
  }
}

}  // namespace sqrp::platform
