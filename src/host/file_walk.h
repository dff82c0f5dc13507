// The files of a folder tree, one at a time, for batch runs.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sqrp::platform {

// What a walk meets that is not a folder it enters.
enum class WalkKind {
  file,                // a regular file, or a link to one
  folder_link,         // a symbolic link to a folder: not entered
  dangling_link,       // a symbolic link to nothing
  special,             // a FIFO, a socket or a device (or a link to one)
  unreadable_folder,   // a folder whose entries cannot be read
};
struct WalkEntry {
  std::string path;
  WalkKind kind = WalkKind::file;
  int error = 0;  // unreadable_folder: the host's error number
};

// Everything below `dir` at any depth but the folders it enters, as `dir` +
// "/" + relative path, one at a time in byte order. Symbolic links to
// folders are not entered but met, as are dangling links, FIFOs, sockets,
// devices and folders that cannot be read, so that nothing is passed over
// unseen. Only the listings of the directories on the way down to the
// current entry are held, so a walk costs the same memory for any number of
// files.
class FileWalk {
 public:
  explicit FileWalk(const std::string& dir);
  // The next entry, or none at the end.
  std::optional<WalkEntry> next();

 private:
  // An entry of a folder as the host lists it.
  struct Found {
    std::string name;
    bool directory;  // a folder to enter
    WalkKind kind;   // what it is when not entered
  };
  struct Level {
    std::string path;
    std::vector<Found> entries;  // in the order of the paths they stand for
    std::size_t at = 0;
    int error = 0;  // the folder could not be read
  };
  // The host's part: the folder's entries, and the error number of a folder
  // that could not be read (0 when it could).
  static std::vector<Found> list_folder(const std::string& path, int& error);
  void enter(std::string path);
  std::vector<Level> levels_;
};
// Asks the allocator to keep memory that is freed for the next song rather
// than hand it back to the system at once: threads converting one song
// after another would otherwise return and fault in the same pages (and
// make every processor flush its address cache) for each song.
void keep_freed_memory();

}  // namespace sqrp::platform
