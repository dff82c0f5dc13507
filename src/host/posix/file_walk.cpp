#include "host/file_walk.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "host/paths.h"

namespace sqrp::platform {

FileWalk::FileWalk(const std::string& dir) { enter(dir); }

void FileWalk::enter(std::string path) {
  Level level;
  struct Found {
    std::string name;
    bool directory;
    WalkKind kind;
  };
  std::vector<Found> found;
  if (DIR* d = opendir(path.c_str())) {
    errno = 0;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const unsigned char type = e->d_type;
      if (type == DT_DIR) {
        found.push_back({std::move(name), true, WalkKind::file});
      } else if (type == DT_REG) {
        found.push_back({std::move(name), false, WalkKind::file});
      } else {
        // A link, or a file system that does not say: ask.
        const std::string full = join_path(path, name);
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;  // gone meanwhile
        WalkKind kind = WalkKind::file;
        bool directory = false;
        if (S_ISDIR(st.st_mode)) {
          directory = true;
        } else if (S_ISLNK(st.st_mode)) {
          struct stat target;
          if (stat(full.c_str(), &target) != 0)
            kind = WalkKind::dangling_link;
          else if (S_ISDIR(target.st_mode))
            kind = WalkKind::folder_link;
          else if (!S_ISREG(target.st_mode))
            kind = WalkKind::special;
        } else if (!S_ISREG(st.st_mode)) {
          kind = WalkKind::special;
        }
        found.push_back({std::move(name), directory, kind});
      }
      errno = 0;
    }
    if (errno != 0) level.error = errno;
    closedir(d);
  } else {
    level.error = errno != 0 ? errno : EIO;
  }
  // In byte order of the paths they stand for: a directory's files follow
  // its name and a separator ("b.txt" before "b/x", "b/x" before "b0").
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const std::string_view x = a.name, y = b.name;
    const std::size_t n = std::min(x.size(), y.size());
    if (const int c = x.substr(0, n).compare(y.substr(0, n)); c != 0) return c < 0;
    if (x.size() == y.size()) return a.directory < b.directory;
    // One name begins the other: the shorter continues with '/' when it is a directory.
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
      // Said once, before what could be read of it.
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

void keep_freed_memory() {
#ifdef M_TRIM_THRESHOLD
  mallopt(M_TRIM_THRESHOLD, 64 << 20);  // glibc: trim a thread's heap only past 64 MiB of free memory
#endif
}

}  // namespace sqrp::platform
