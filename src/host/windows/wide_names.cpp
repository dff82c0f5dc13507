/*
 * Carries names between the program's bytes and the UTF-16 of the wide Windows calls, and turns
 * system errors, files and handles into forms portable code can use. A path passes through widen,
 * which picks the code page, then system_path, which adds the long-path prefix where needed;
 * identity_of for a path opens that name and hands the handle to its other form. No state is kept
 * here, but last_error_number must run before another system call replaces the thread's last
 * error.
 */
#include "host/windows/wide_names.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace sqrp::platform {

namespace {

// Empty text is let through first, because MultiByteToWideChar fails on a length of 0.
bool is_valid_utf8(std::string_view s) {
  return s.empty() ||
         MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0) > 0;
}

// Converts in two passes, the first only counting units. With flags 0, malformed bytes do not make
// it fail; if it fails anyway, the result is empty.
std::wstring decode(std::string_view s, UINT code_page) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

}  // namespace

// The whole name is judged at once: bytes 83 65 cannot start UTF-8, so everything is read as code
// page 932.
std::wstring widen(std::string_view name) { return decode(name, is_valid_utf8(name) ? CP_UTF8 : 932); }

std::string narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring system_path(std::string_view name) {
  std::wstring wide = widen(name);
  // Below the classic limit (less room for a file name the system appends)
  // the name is passed as given, so that device names such as NUL work.
  constexpr std::size_t kClassicLimit = MAX_PATH - 12;
  // The limit is 260 - 12 = 248 units, so 247 pass unchanged.
  if (wide.size() < kClassicLimit || wide.starts_with(L"\\\\?\\")) return wide;
  // The prefix turns off the system's own path clean-up, so the name must be made absolute first.
  // This call's count includes the final NUL, the next one's does not.
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return wide;
  full.resize(written);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

int error_number(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    default: return EIO;
  }
}

int last_error_number() { return error_number(GetLastError()); }

std::optional<FileIdentity> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
  // Widened before the shift, which would otherwise overflow 32 bits: high 1, low 2 gives
  // 0x100000002.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<FileIdentity> identity_of(const std::string& path) {
  // No access asked: only the file's attributes are read. A folder opens too.
  const HANDLE h = CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileIdentity> id = identity_of(h);
  CloseHandle(h);
  return id;
}

HANDLE handle_of(std::FILE* stream) {
  const int fd = stream ? _fileno(stream) : -1;
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

std::FILE* stream_over(HANDLE handle, bool writing) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | (writing ? 0 : _O_RDONLY));
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, writing ? "w+b" : "rb");
  // The descriptor owns the handle by now, so _close releases both.
  if (!f) _close(fd);
  return f;
}

}  // namespace sqrp::platform
