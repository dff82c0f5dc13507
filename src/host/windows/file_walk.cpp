#include "host/file_walk.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "host/paths.h"
#include "host/windows/wide_names.h"

namespace sqrp::platform {

FileWalk::FileWalk(const std::string& dir) { enter(dir); }

namespace {

// What an entry that is a link (a reparse point) reaches.
WalkKind kind_of_link(const std::string& path, bool& directory) {
  directory = false;
  const HANDLE h = CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return WalkKind::dangling_link;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return WalkKind::folder_link;
  return type == FILE_TYPE_DISK ? WalkKind::file : WalkKind::special;
}

}  // namespace

void FileWalk::enter(std::string path) {
  Level level;
  struct Found {
    std::string name;
    bool directory;
    WalkKind kind;
  };
  std::vector<Found> found;
  WIN32_FIND_DATAW data;
  const std::wstring pattern = system_path(join_path(path, "*"));
  const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring_view wide = data.cFileName;
      if (wide == L"." || wide == L"..") continue;
      std::string name = narrow(wide);
      const DWORD a = data.dwFileAttributes;
      if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
        bool directory = false;
        const WalkKind kind = kind_of_link(join_path(path, name), directory);
        found.push_back({std::move(name), directory, kind});
      } else {
        found.push_back({std::move(name), (a & FILE_ATTRIBUTE_DIRECTORY) != 0, WalkKind::file});
      }
    } while (FindNextFileW(find, &data));
    if (GetLastError() != ERROR_NO_MORE_FILES) level.error = last_error_number();
    FindClose(find);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND || path_kind(path) != PathKind::directory) {
    level.error = last_error_number();
  }
  // Byte order of the paths, a folder's own entries right after its name.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const std::string_view x = a.name, y = b.name;
    const std::size_t n = std::min(x.size(), y.size());
    if (const int c = x.substr(0, n).compare(y.substr(0, n)); c != 0) return c < 0;
    if (x.size() == y.size()) return a.directory < b.directory;
    const bool x_shorter = x.size() < y.size();
    const unsigned char next_long = static_cast<unsigned char>(x_shorter ? y[n] : x[n]);
    const unsigned char next_short = (x_shorter ? a.directory : b.directory) ? '/' : 0;
    return x_shorter ? next_short < next_long : next_long < next_short;
  });
  for (Found& f : found) {
    level.entries.emplace_back(std::move(f.name), f.directory);
    level.kinds.push_back(f.kind);
  }
  level.path = std::move(path);
  levels_.push_back(std::move(level));
}

std::optional<WalkEntry> FileWalk::next() {
  while (!levels_.empty()) {
    Level& top = levels_.back();
    if (top.error != 0) {
      WalkEntry unreadable{top.path, WalkKind::unreadable_folder, top.error};
      top.error = 0;
      return unreadable;
    }
    if (top.at == top.entries.size()) {
      levels_.pop_back();
      continue;
    }
    const std::size_t k = top.at++;
    auto& [name, directory] = top.entries[k];
    std::string path = join_path(top.path, name);
    if (!directory) return WalkEntry{std::move(path), top.kinds[k], 0};
    enter(std::move(path));  // top is not used after this: the vector may move
  }
  return std::nullopt;
}

// The Windows heap keeps freed memory for reuse by itself.
void keep_freed_memory() {}

}  // namespace sqrp::platform
