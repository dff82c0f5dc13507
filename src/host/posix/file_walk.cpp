/*
 * Lists one folder, unsorted and without descending, and tunes how the allocator returns memory.
 * The type readdir reports settles plain files and directories; other entries cost an lstat, and
 * links a stat of their target too. Only a real directory gets the directory flag, a link to one
 * being marked by its kind.
 */
#include "host/file_walk.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "host/paths.h"

namespace sqrp::platform {

std::vector<FileWalk::Found> FileWalk::list_folder(const std::string& path, int& error) {
  error = 0;
  std::vector<Found> found;
  if (DIR* d = opendir(path.c_str())) {
    // readdir returns null both at the end and on failure; only errno tells them apart.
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
          // Any stat failure counts as dangling, a loop of links included.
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
    // Entries read before the failure are still returned with the error.
    if (errno != 0) error = errno;
    closedir(d);
  } else {
    error = errno != 0 ? errno : EIO;
  }
  return found;
}

void keep_freed_memory() {
#ifdef M_TRIM_THRESHOLD
  mallopt(M_TRIM_THRESHOLD, 64 << 20);  // glibc: trim a thread's heap only past 64 MiB of free memory
#endif
}

}  // namespace sqrp::platform
