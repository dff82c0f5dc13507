/*
 * Lists the entries of one folder for a file walk, giving each its name, whether it is a folder,
 * and its kind. The search data itself tells plain files and folders apart, so only links cost an
 * extra open, made to learn what they reach. A failure is handed back as a number beside the
 * entries read before it.
 */
#include "host/file_walk.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "host/paths.h"
#include "host/windows/wide_names.h"

namespace sqrp::platform {

namespace {

// What an entry that is a link (a reparse point) reaches.
WalkKind kind_of_link(const std::string& path, bool& directory) {
  directory = false;
  // Access 0 asks for no reading of the contents, and the open follows the link to what it
  // reaches. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened and its link would
  // count as dangling.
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

std::vector<FileWalk::Found> FileWalk::list_folder(const std::string& path, int& error) {
  error = 0;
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
        // The name is moved only here, after join_path has used it above.
        found.push_back({std::move(name), directory, kind});
      } else {
        found.push_back({std::move(name), (a & FILE_ATTRIBUTE_DIRECTORY) != 0, WalkKind::file});
      }
    } while (FindNextFileW(find, &data));
    // FindNextFileW returns zero both at the end and on failure; only the error code tells a
    // complete listing from one cut short.
    if (GetLastError() != ERROR_NO_MORE_FILES) error = last_error_number();
    FindClose(find);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND || path_kind(path) != PathKind::directory) {
    error = last_error_number();
  }
  return found;
}

// The Windows heap keeps freed memory for reuse by itself.
void keep_freed_memory() {}

}  // namespace sqrp::platform
