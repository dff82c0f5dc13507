#include "host/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace sqrp::platform {

bool is_separator(char c) { return c == '\\' || c == ':' || c == '/'; }

namespace {

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80                 ? 1
                          : c >= 0xC2 && c <= 0xDF ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || s.size() - i < n) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}
bool is_cp932_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool is_cp932_trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

}  // namespace

// Names on this host are bytes, in whatever encoding made them. The slash
// and the colon never occur inside a character of UTF-8 or of code page 932,
// nor does the backslash inside a UTF-8 character; but in code page 932 it
// is the second byte of 表, ソ, 十, 能 and many more. So the last component
// (after the last slash) is read as UTF-8 when it is valid UTF-8, every
// backslash in it a separator, and otherwise as code page 932, whose
// double-byte characters are stepped over whole. (A valid UTF-8 component
// holding such a character, which needs half-width katakana right before
// it, is taken for UTF-8: 'ﾃ―' is C3 81 5C, UTF-8 for Á and a backslash.)
std::size_t file_name_start(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t from = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view last = name.substr(from);
  const bool cp932 = !is_utf8(last);
  std::size_t start = from;
  for (std::size_t i = 0; i < last.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(last[i]);
    if (cp932 && is_cp932_lead(c) && i + 1 < last.size() && is_cp932_trail(static_cast<unsigned char>(last[i + 1]))) {
      ++i;
    } else if (c == '\\' || c == ':') {
      start = from + i + 1;
    }
  }
  return start;
}

bool ends_in_separator(std::string_view name) { return !name.empty() && file_name_start(name) == name.size(); }
char directory_separator() { return '/'; }
char path_list_separator() { return ':'; }

std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

PathKind path_kind(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return PathKind::missing;
  if (S_ISREG(st.st_mode)) return PathKind::regular;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  return PathKind::other;
}

std::optional<long long> modification_time(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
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
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
    if (dir[slash - 1] != '/' && !step(dir.substr(0, slash))) return false;
  if (!step(dir)) return false;
  return path_kind(dir) == PathKind::directory;
}

std::optional<std::string> executable_path() { return read_link("/proc/self/exe"); }

}  // namespace sqrp::platform
