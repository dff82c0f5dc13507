// The walk itself, the same on every host: each folder's entries in the
// byte order of the paths they stand for, one folder at a time.
#include <algorithm>
#include <string_view>

#include "host/file_walk.h"
#include "host/paths.h"

namespace sqrp::platform {

FileWalk::FileWalk(const std::string& dir) { enter(dir); }

void FileWalk::enter(std::string path) {
  Level level;
  level.entries = list_folder(path, level.error);
  // A folder's files follow its name and a separator ("b.txt" before
  // "b/x", "b/x" before "b0").
  std::sort(level.entries.begin(), level.entries.end(), [](const Found& a, const Found& b) {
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
    const Found& f = top.entries[top.at++];
    std::string path = join_path(top.path, f.name);
    if (!f.directory) return WalkEntry{std::move(path), f.kind, 0};
    enter(std::move(path));  // top is not used after this: the vector may move
  }
  return std::nullopt;
}

}  // namespace sqrp::platform
