// What the Windows host's files share: names as UTF-16, the system's error
// codes as error numbers, and the identity of a file; not for the rooms above.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace sqrp::platform {

// UTF-16 text from a name as the program holds it: UTF-8 when it is valid
// UTF-8 (the command line, the environment, names the system gave), else
// Shift-JIS (code page 932) bytes, as names from a PC-98 disk image are.
std::wstring widen(std::string_view name);
// UTF-8 from UTF-16 (an unpaired surrogate becomes U+FFFD).
std::string narrow(std::wstring_view text);
// A name ready for the wide file functions: widened, and made absolute with
// the \\?\ prefix when it is too long for the classic limit of 260.
std::wstring system_path(std::string_view name);

// The error number (ENOENT, EACCES, ...) for a system error code.
int error_number(DWORD code);
// The same for the calling thread's last error.
int last_error_number();

// A file's identity: its volume's serial number and its index there.
struct FileIdentity {
  std::uint64_t volume = 0, index = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of(HANDLE handle);
std::optional<FileIdentity> identity_of(const std::string& path);
// The system handle behind a stream, or INVALID_HANDLE_VALUE.
HANDLE handle_of(std::FILE* stream);

// A stream over a system handle; the stream owns it. Null (the handle
// closed) on failure.
std::FILE* stream_over(HANDLE handle, bool writing);

}  // namespace sqrp::platform
