/*
 * Finds files whose names may be typed in another case, opens them for reading, reads streams into
 * memory and words error numbers. The openers first pass the path through
 * NameLookup::existing_name, then open what it returns with full sharing, refuse folders by
 * looking at the open handle, and wrap that handle in a stdio stream. A NameLookup keeps the
 * folder listings it has read, so one object used for many paths reads each folder at most once.
 * Failures come back as a null stream or false, with a number stored when the caller passes a
 * place for it.
 */
#include "host/name_lookup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include "host/paths.h"
#include "host/windows/wide_names.h"

namespace sqrp::platform {

namespace {

// Works without the locale and leaves bytes outside A to Z alone, so the bytes of a multi-byte
// UTF-8 character must match exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The names of a folder's entries, each ended by a zero byte.
std::string read_listing(const std::string& dir) {
  std::string names;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW(system_path(join_path(dir, "*")).c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, 0);
  // A folder that cannot be searched gives an empty listing, which the caller keeps like any
  // other.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = data.cFileName;
    // A zero byte cannot occur in a Windows file name, so it can separate the names.
    if (name != L"." && name != L"..") names.append(narrow(name)).push_back('\0');
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

bool exists(const std::string& path) {
  return GetFileAttributesW(system_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Opens a file for reading, sharing it with every other reader and writer;
// a folder opens too, so that it can be told apart.
HANDLE open_shared(const std::string& path, int* error) {
  const HANDLE h =
      CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE && error) *error = last_error_number();
  return h;
}

bool is_folder(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::FILE* open_for_reading(const std::string& path, NameLookup& names, int* error) {
  const HANDLE h = open_shared(names.existing_name(path), error);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  if (is_folder(h)) {
    CloseHandle(h);
    if (error) *error = EISDIR;
    return nullptr;
  }
  std::FILE* f = stream_over(h, false);
  if (!f && error) *error = EMFILE;
  return f;
}

// The name of an existing file as its folder stores it: the file systems of
// Windows find a name in any case, and the name shown is the one found.
std::string stored_name(const std::string& path, const std::string& prefix) {
  // The search would take these characters as wildcards and could return the name of some other
  // file.
  if (path.find_first_of("*?") != std::string::npos) return path;
  WIN32_FIND_DATAW data;
  const HANDLE find =
      FindFirstFileExW(system_path(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return path;
  FindClose(find);
  const std::string stored = narrow(data.cFileName);
  // The search also matches short 8.3 names. Asked for LONGNA~1.TXT it may store "longname.txt",
  // which differs by more than ASCII case, so the path stays as typed.
  return equal_ignoring_ascii_case(stored, std::string_view(path).substr(prefix.size())) ? prefix + stored : path;
}

}  // namespace

// Tries the path as given first and searches the folder's listing only when that fails. When
// nothing matches, the path comes back unchanged, so the open that follows reports the error for
// the name the user typed.
std::string NameLookup::existing_name(const std::string& path) {
  const std::size_t start = file_name_start(path);
  const std::string prefix = path.substr(0, start);
  const std::string_view base = std::string_view(path).substr(start);
  if (path.empty() || base.empty()) return path;
  if (exists(path)) return stored_name(path, prefix);
  auto it = listings_.find(prefix);
  // The listing is a snapshot taken at the first miss in this folder; a file created later is not
  // found through it.
  if (it == listings_.end()) it = listings_.emplace(prefix, read_listing(prefix.empty() ? "." : prefix)).first;
  const std::string_view names = it->second;
  std::string_view found;
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    const std::string_view name = names.substr(at, end - at);
    // When several names match, the smallest in byte order wins, so the choice does not depend on
    // the order of the listing: "A.mid" is taken before "a.mid".
    if (equal_ignoring_ascii_case(name, base) && (found.empty() || name < found)) found = name;
    at = end + 1;
  }
  return found.empty() ? path : prefix + std::string(found);
}

std::string existing_name(const std::string& path) {
  NameLookup names;
  return names.existing_name(path);
}

std::FILE* open_regular_input(const std::string& path, int* error, bool block_devices) {
  NameLookup names;
  const std::string name = names.existing_name(path);
  const HANDLE h = open_shared(name, error);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // A drive opened as \\.\A: is the disk itself: an image to read.
  const bool drive = name.starts_with("\\\\.\\");
  // The type is checked on the open handle, not the path, so what was checked is what will be
  // read. Pipes and consoles are not FILE_TYPE_DISK.
  if (is_folder(h) || GetFileType(h) != FILE_TYPE_DISK || (drive && !block_devices)) {
    const bool folder = is_folder(h);
    CloseHandle(h);
    if (error) *error = folder ? EISDIR : block_devices ? kNotImageFile : kNotRegularFile;
    return nullptr;
  }
  std::FILE* f = stream_over(h, false);
  if (!f && error) *error = EMFILE;
  return f;
}

std::FILE* open_binary_input(const std::string& path, NameLookup& names, int* error) {
  return open_for_reading(path, names, error);
}

// Appends to `out`, and `max_size` limits its whole size, including bytes already there. Reaching
// the limit also returns true, so the result alone does not tell whether the stream held more.
bool read_stream(std::FILE* stream, std::size_t max_size, std::vector<std::uint8_t>& out, int* error) {
  std::size_t chunk = 65536;
  LARGE_INTEGER size;
  const HANDLE h = handle_of(stream);
  // Sizes the first read to take a whole disk file at once. For 100 bytes and a limit of 1000 the
  // chunk is 101: the first read gives 100, the next gives 0 and ends the loop.
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) && size.QuadPart > 0)
    chunk = std::min(static_cast<std::size_t>(size.QuadPart), max_size) + 1;
  while (out.size() < max_size) {
    const std::size_t at = out.size();
    out.resize(at + std::min(chunk, max_size - at));
    const std::size_t n = std::fread(out.data() + at, 1, out.size() - at, stream);
    out.resize(at + n);
    if (n == 0) {
      // A read of nothing means either the end or an error. On an error, what was read before
      // stays in `out`.
      if (std::ferror(stream)) {
        if (error) *error = EIO;
        return false;
      }
      break;
    }
    chunk = 65536;
  }
  return true;
}

// The texts of the numbers this host gives, worded as on POSIX so that a
// reason reads the same on every host; others from the C library, whose
// strerror shares one buffer, hence the lock.
std::string error_text(int error) {
  switch (error) {
    case ENOENT: return "No such file or directory";
    case EACCES: return "Permission denied";
    case EPERM: return "Operation not permitted";
    case EEXIST: return "File exists";
    case EISDIR: return "Is a directory";
    case ENOTDIR: return "Not a directory";
    case ENOSPC: return "No space left on device";
    case ENAMETOOLONG: return "File name too long";
    case EMFILE: return "Too many open files";
    case EINVAL: return "Invalid argument";
    case EIO: return "Input/output error";
    case EROFS: return "Read-only file system";
    case EPIPE: return "Broken pipe";
    case ENOMEM: return "Cannot allocate memory";
    default: break;
  }
  static std::mutex lock;
  std::lock_guard<std::mutex> held(lock);
  const char* text = std::strerror(error);
  // The returned string is built before the lock is released, so another thread cannot change the
  // shared buffer during the copy.
  return text ? text : "unknown error";
}

}  // namespace sqrp::platform
