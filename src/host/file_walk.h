// The files of a folder tree, one at a time, for batch runs.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sqrp::platform {

// The regular files below `dir` at any depth, as `dir` + "/" + relative
// path, one at a time in byte order. Symbolic links to directories are not
// entered; links to regular files are listed. Unreadable directories are
// passed over. Only the listings of the directories on the way down to the
// current file are held, so a walk costs the same memory for any number of
// files.
class FileWalk {
 public:
  explicit FileWalk(const std::string& dir);
  // The next file, or none at the end.
  std::optional<std::string> next();

 private:
  struct Level {
    std::string path;
    std::vector<std::pair<std::string, bool>> entries;  // name, whether a directory to enter
    std::size_t at = 0;
  };
  void enter(std::string path);
  std::vector<Level> levels_;
};
// Asks the allocator to keep memory that is freed for the next song rather
// than hand it back to the system at once: threads converting one song
// after another would otherwise return and fault in the same pages (and
// make every processor flush its address cache) for each song.
void keep_freed_memory();

}  // namespace sqrp::platform
