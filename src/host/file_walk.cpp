#include "host/file_walk.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "host/paths.h"

namespace sqrp::platform {

FileWalk::FileWalk(const std::string& dir) { enter(dir); }

void FileWalk::enter(std::string path) {
  Level level;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool directory = false, file = false;
      const unsigned char type = e->d_type;
      if (type == DT_DIR) {
        directory = true;
      } else if (type == DT_REG) {
        file = true;
      } else {
        // A link, or a file system that does not say: ask, following only
        // links to regular files.
        const std::string full = join_path(path, name);
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        directory = S_ISDIR(st.st_mode);
        file = S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode));
      }
      if (directory || file) level.entries.emplace_back(std::move(name), directory);
    }
    closedir(d);
  }
  // In byte order of the paths they stand for: a directory's files follow
  // its name and a separator ("b.txt" before "b/x", "b/x" before "b0").
  std::sort(level.entries.begin(), level.entries.end(), [](const auto& a, const auto& b) {
    const std::string_view x = a.first, y = b.first;
    const std::size_t n = std::min(x.size(), y.size());
    if (const int c = x.substr(0, n).compare(y.substr(0, n)); c != 0) return c < 0;
    if (x.size() == y.size()) return a.second < b.second;
    // One name begins the other: the shorter continues with '/' when it is a directory.
    const bool x_shorter = x.size() < y.size();
    const unsigned char next_long = static_cast<unsigned char>(x_shorter ? y[n] : x[n]);
    const unsigned char next_short = (x_shorter ? a.second : b.second) ? '/' : 0;
    return x_shorter ? next_short < next_long : next_long < next_short;
  });
  level.path = std::move(path);
  levels_.push_back(std::move(level));
}

std::optional<std::string> FileWalk::next() {
  while (!levels_.empty()) {
    Level& top = levels_.back();
    if (top.at == top.entries.size()) {
      levels_.pop_back();
      continue;
    }
    auto& [name, directory] = top.entries[top.at++];
    std::string path = join_path(top.path, name);
    if (!directory) return path;
    enter(std::move(path));  // top is not used after this: the vector may move
  }
  return std::nullopt;
}

void keep_freed_memory() {
#ifdef M_TRIM_THRESHOLD
  mallopt(M_TRIM_THRESHOLD, 64 << 20);  // glibc: trim a thread's heap only past 64 MiB of free memory
#endif
}

}  // namespace sqrp::platform
