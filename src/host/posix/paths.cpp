/*
 * Answers questions about files and folders through POSIX calls, and makes chains of folders.
 * FolderLooks keeps the last folder open and FolderNames keeps the last folder's listing, so
 * repeated questions about one folder cost less. FolderNames::list has to run before
 * surely_absent, which looks only at the stored names. A failed system call is reported in the
 * return value, as a missing kind, an empty optional or false.
 */
#include "host/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <string>
#include <vector>

namespace sqrp::platform {

char directory_separator() { return '/'; }
char path_list_separator() { return ':'; }

std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

PathKind path_kind(const std::string& path) {
  struct stat st;
  // stat follows links, so a link whose target is gone counts as missing.
  if (path.empty() || stat(path.c_str(), &st) != 0) return PathKind::missing;
  if (S_ISREG(st.st_mode)) return PathKind::regular;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  return PathKind::other;
}

std::optional<long long> modification_time(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  // Nanoseconds in one number: 2 s and 5 ns give 2000000005. The cast comes first so that the
  // product is computed as a long long.
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

FileFacts file_facts(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return {};
  FileFacts f;
  f.kind = S_ISREG(st.st_mode) ? PathKind::regular : S_ISDIR(st.st_mode) ? PathKind::directory : PathKind::other;
  f.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return f;
}

FolderLooks::~FolderLooks() {
  if (fd_ >= 0) close(fd_);
}

// Splits after the last slash: "a/b.txt" sets name to 2 and opens "a/", while "b.txt" sets it to 0
// and opens ".". The object keeps ownership of the descriptor, which a call for another folder
// closes.
int FolderLooks::folder_of(const std::string& path, std::size_t& name) {
  const std::size_t slash = path.rfind('/');
  name = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view folder(path.data(), name);
  // A folder that could not be opened is tried again: it may have been made since.
  if (fd_ >= 0 && folder == folder_) return fd_;
  if (fd_ >= 0) close(fd_);
  folder_ = folder;
  fd_ = open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_;
}

FileFacts FolderLooks::facts(const std::string& path) {
  std::size_t name = 0;
  const int dir = path.empty() ? -1 : folder_of(path, name);
  // A folder that cannot be opened for reading may still let its files be examined by full path. A
  // path ending in a slash leaves no name to look up.
  if (dir < 0 || name == path.size()) return file_facts(path);
  struct stat st;
  if (fstatat(dir, path.c_str() + name, &st, 0) != 0) return {};
  FileFacts f;
  f.kind = S_ISREG(st.st_mode) ? PathKind::regular : S_ISDIR(st.st_mode) ? PathKind::directory : PathKind::other;
  f.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return f;
}

namespace {

std::string lower_ascii(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

void FolderNames::list(const std::string& folder) {
  // A folder is read once in a row, even if that read failed; later changes in it go unnoticed.
  if (listed_ && folder == folder_) return;
  folder_ = folder;
  listed_ = true;
  read_ = false;
  names_.clear();
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return;
  // readdir returns null both at the end and on an error; only errno tells them apart.
  errno = 0;
  while (const dirent* e = readdir(d)) names_.push_back(lower_ascii(e->d_name));
  read_ = errno == 0;
  closedir(d);
  std::sort(names_.begin(), names_.end());
}

// True only when a complete listing rules the name out, ignoring ASCII case; false means "ask the
// file system".
bool FolderNames::surely_absent(std::string_view name) const {
  if (!read_ || name.empty()) return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '/' || c == '\\' || c == ':' || c == 0) return false;
  return !std::binary_search(names_.begin(), names_.end(), lower_ascii(name));
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::optional<std::string> read_link(const std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target silently, so a full buffer proves nothing: a 256-byte target is
    // read again with 512.
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    if (buf.size() >= (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

bool is_untrusted_link(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  struct stat dir_st;
  if (stat(dir.c_str(), &dir_st) != 0) return false;
  const bool shared = (dir_st.st_mode & S_ISVTX) != 0 && (dir_st.st_mode & S_IWOTH) != 0;
  // With mode 1777 and a folder owned by root, user 1000 distrusts a link of user 1001, but not
  // its own or root's.
  return shared && st.st_uid != geteuid() && st.st_uid != dir_st.st_uid;
}

bool make_directories(const std::string& dir, std::string* untrusted) {
  if (dir.empty()) return false;
  // Each leading part in turn, made when missing; a part that exists (or
  // cannot be made) is left to the final check. A link of another user in
  // a shared sticky folder is not entered: what is behind it is theirs.
  auto step = [&](const std::string& part) {
    mkdir(part.c_str(), 0777);
    if (!is_untrusted_link(part)) return true;
    if (untrusted) *untrusted = part;
    return false;
  };
  // "a//b/c" is made as "a", "a//b", then "a//b/c" below; starting at 1 skips a leading root
  // slash.
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
    if (dir[slash - 1] != '/' && !step(dir.substr(0, slash))) return false;
  if (!step(dir)) return false;
  return path_kind(dir) == PathKind::directory;
}

std::optional<std::string> executable_path() { return read_link("/proc/self/exe"); }

}  // namespace sqrp::platform
