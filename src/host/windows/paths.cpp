#include "host/paths.h"

#include <cstdlib>
#include <string>

#include "host/windows/wide_names.h"

namespace sqrp::platform {

// The slash, which Windows takes as well as the backslash: names shown and
// logs are the same bytes as on POSIX.
char directory_separator() { return '/'; }
char path_list_separator() { return ';'; }

// The environment is read wide, so a value holds every character as UTF-8.
std::optional<std::string> environment(const char* name) {
  const std::wstring wide_name = widen(name);
  const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  std::wstring value(n, L'\0');
  const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
  if (written >= n) return std::nullopt;  // changed meanwhile
  value.resize(written);
  return narrow(value);
}

PathKind path_kind(const std::string& path) {
  if (path.empty()) return PathKind::missing;
  const std::wstring name = system_path(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Devices (NUL, CON) have no attributes but open.
    const HANDLE h =
        CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PathKind::missing;
    CloseHandle(h);
    return PathKind::other;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // A link to a folder counts as what it reaches.
    return identity_of(path) ? PathKind::directory : PathKind::missing;
  }
  const HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return PathKind::missing;  // a link to nothing
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  return type == FILE_TYPE_DISK ? PathKind::regular : PathKind::other;
}

std::optional<long long> modification_time(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  const unsigned long long ticks =
      (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  // 100-nanosecond steps since 1601; the epoch is 11644473600 seconds later.
  constexpr long long kEpochTicks = 116444736000000000LL;
  return (static_cast<long long>(ticks) - kEpochTicks) * 100;
}

FileFacts file_facts(const std::string& path) {
  FileFacts f;
  f.kind = path_kind(path);
  if (f.kind != PathKind::missing) f.modified = modification_time(path);
  return f;
}

// Windows looks every file up by its whole name: no folder is held.
FolderLooks::~FolderLooks() = default;
int FolderLooks::folder_of(const std::string&, std::size_t& name) {
  name = 0;
  return fd_;
}
FileFacts FolderLooks::facts(const std::string& path) { return file_facts(path); }

// Not listed here: every name is looked up.
void FolderNames::list(const std::string& folder) {
  folder_ = folder;
  listed_ = true;
}
bool FolderNames::surely_absent(std::string_view) const { return false; }

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return last == '/' || last == '\\' || last == ':' ? dir + name : dir + "/" + name;
}

// Links are not read on Windows: the system follows them when it opens.
std::optional<std::string> read_link(const std::string&) { return std::nullopt; }

// No folder on Windows is shared the way a sticky /tmp is.
bool is_untrusted_link(const std::string&) { return false; }

bool make_directories(const std::string& dir, std::string*) {
  if (dir.empty()) return false;
  for (std::size_t i = 1; i < dir.size(); ++i) {
    const char c = dir[i];
    if ((c == '/' || c == '\\') && dir[i - 1] != '/' && dir[i - 1] != '\\' && dir[i - 1] != ':')
      CreateDirectoryW(system_path(dir.substr(0, i)).c_str(), nullptr);
  }
  CreateDirectoryW(system_path(dir).c_str(), nullptr);
  return path_kind(dir) == PathKind::directory;
}

std::optional<std::string> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return narrow(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace sqrp::platform
