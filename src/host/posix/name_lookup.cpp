#include "host/name_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string_view>

namespace sqrp::platform {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The names in `dir`, each ended by a zero byte, in the order read: one
// buffer instead of a string per entry, since a folder may hold 100,000.
std::string read_listing(const std::string& dir) {
  std::string names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") names.append(name).push_back('\0');
    }
    closedir(d);
  }
  return names;
}

}  // namespace

std::string NameLookup::existing_name(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0) return path;
  const std::size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string_view base = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.empty()) return path;
  auto it = listings_.find(prefix);
  if (it == listings_.end()) it = listings_.emplace(prefix, read_listing(prefix.empty() ? "." : prefix)).first;
  // Among the entries equal to `base` ignoring case, the first in byte order:
  // one pass keeping the least match, whatever the order the directory gives.
  const std::string_view names = it->second;
  std::string_view found;
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    const std::string_view name = names.substr(at, end - at);
    if (equal_ignoring_ascii_case(name, base) && (found.empty() || name < found)) found = name;
    at = end + 1;
  }
  return found.empty() ? path : prefix + std::string(found);
}

std::string existing_name(const std::string& path) {
  NameLookup names;
  return names.existing_name(path);
}


namespace {

// Opens for reading; a directory is not a file that can be read. The
// error number of a failure goes to `error`.
std::FILE* open_for_reading(const std::string& path, NameLookup& names, int* error) {
  errno = 0;
  std::FILE* f = std::fopen(names.existing_name(path).c_str(), "rb");
  if (!f) {
    if (error) *error = errno != 0 ? errno : EIO;
    return nullptr;
  }
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    if (error) *error = EISDIR;
    return nullptr;
  }
  return f;
}

}  // namespace

std::FILE* open_regular_input(const std::string& path, int* error, bool block_devices) {
  NameLookup names;
  const std::string name = names.existing_name(path);
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno != 0 ? errno : EIO;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (block_devices && S_ISBLK(st.st_mode)))) {
    const bool directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    close(fd);
    if (error) *error = directory ? EISDIR : block_devices ? kNotImageFile : kNotRegularFile;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "rb");
  if (!f) {
    if (error) *error = errno;
    close(fd);
  }
  return f;
}

namespace {

// strerror_r comes in two forms: the GNU one returns the text, the POSIX
// one fills the buffer and returns 0.
[[maybe_unused]] const char* text_of(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* text_of(const char* text, const char*) { return text; }

}  // namespace

std::FILE* open_binary_input(const std::string& path, NameLookup& names, int* error) {
  return open_for_reading(path, names, error);
}

bool read_stream(std::FILE* stream, std::size_t max_size, std::vector<std::uint8_t>& out, int* error) {
  const int fd = fileno(stream);
  struct stat st;
  std::size_t chunk = 65536;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // One read for the whole file, and one more that finds its end.
    chunk = std::min(static_cast<std::size_t>(st.st_size), max_size) + 1;
  }
  while (out.size() < max_size) {
    const std::size_t at = out.size();
    out.resize(at + std::min(chunk, max_size - at));
    const ssize_t n = read(fd, out.data() + at, out.size() - at);
    if (n <= 0) {
      out.resize(at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (error) *error = errno;
        return false;
      }
      break;
    }
    out.resize(at + static_cast<std::size_t>(n));
    chunk = 65536;
  }
  return true;
}

std::string error_text(int error) {
  char buffer[256] = "";
  return text_of(strerror_r(error, buffer, sizeof buffer), buffer);
}

}  // namespace sqrp::platform
