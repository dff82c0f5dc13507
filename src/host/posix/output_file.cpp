#include "host/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/posix/process_state.h"
#include "host/paths.h"
#include "host/signals.h"
#include "host/terminal.h"

namespace sqrp::platform {

namespace {

constexpr int kMaxSymbolicLinks = 40;

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file that writing to `path` reaches: the end of a chain of symbolic
// links, each relative one taken from the directory of its link. None for a
// chain longer than the system would follow (a loop).
// In a sticky folder that everyone may write to (/tmp), a link is followed
// only when it belongs to the user running the program or to the folder's
// owner, the rule the kernel applies (fs.protected_symlinks): another user
// may have planted it to have the output replace a file of ours.
bool trusted_link(const std::string& link, const struct stat& link_st) {
  struct stat dir_st;
  if (stat(directory_of(link).c_str(), &dir_st) != 0) return true;
  const bool shared = (dir_st.st_mode & S_ISVTX) != 0 && (dir_st.st_mode & S_IWOTH) != 0;
  return !shared || link_st.st_uid == geteuid() || link_st.st_uid == dir_st.st_uid;
}

std::optional<std::string> link_target(const std::string& path, std::string& untrusted) {
  std::string current = path;
  for (int links = 0; links <= kMaxSymbolicLinks; ++links) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    if (!trusted_link(current, st)) {
      untrusted = current;
      return std::nullopt;
    }
    std::optional<std::string> target = read_link(current);
    if (!target || target->empty()) return std::nullopt;
    if ((*target)[0] == '/') {
      current = *target;
    } else {
      const std::string dir = directory_of(current);
      current = (dir == "/" ? "/" : dir + "/") + *target;
    }
  }
  return std::nullopt;
}

// A song of the sequencer begins with these bytes; one is never overwritten.
bool begins_like_a_song(int dir_fd, const char* name) {
  const int fd = openat(dir_fd, name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[3];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return got == sizeof head && std::memcmp(head, "SEQ", 3) == 0;
}

// The same, for a caller whose own name hides it.
bool begins_like_a_song_at(int dir_fd, const char* name) { return begins_like_a_song(dir_fd, name); }

void close_folder(OutputTarget& target) {
  if (target.dir_fd >= 0) close(target.dir_fd);
  target.dir_fd = -1;
}

// A device, FIFO or terminal cannot be sought in, and the writer rewrites
// headers: the file is built where it can be, and copied at the end.
OpenOutputResult open_anonymous(OutputTarget& target, std::FILE*& stream, int& error) {
  std::FILE* f = std::tmpfile();
  if (!f) {
    error = errno;
    return OpenOutputResult::failed;
  }
  // The caller closes the stream before committing; this keeps the file.
  const int keep = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
  if (keep < 0) {
    error = errno;
    std::fclose(f);
    return OpenOutputResult::failed;
  }
  target.direct = true;
  target.anonymous_fd = keep;
  stream = f;
  return OpenOutputResult::opened;
}

bool copy_to_target(int from, const std::string& path, int& error) {
  const int to = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (to < 0) {
    error = errno;
    return false;
  }
  struct stat st;
  // Became a regular file since it was opened: not this path's to overwrite.
  if (fstat(to, &st) != 0 || S_ISREG(st.st_mode)) {
    error = EEXIST;
    close(to);
    return false;
  }
  bool ok = true;
  {
    BrokenPipeAsError pipe_errors;
    std::vector<char> block(1 << 16);
    off_t position = 0;
    for (;;) {
      const ssize_t n = pread(from, block.data(), block.size(), position);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        ok = false;
      }
      if (n <= 0) break;
      position += n;
      errno = 0;
      if (!write_all(to, block.data(), static_cast<std::size_t>(n))) {
        error = errno != 0 ? errno : EIO;
        ok = false;
        break;
      }
    }
  }
  if (close(to) != 0 && errno != EINTR && ok) {
    error = errno;
    ok = false;
  }
  return ok;
}

// What is wrong with the folder `dir` when no file can be made there: it is
// missing, not a folder, or may not be written. None when it looks right.
std::optional<int> folder_error(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (access(dir.c_str(), W_OK | X_OK) != 0) return errno;
  return std::nullopt;
}

// Makes a new output's file in its folder without a name. None when the
// file system refuses (the caller then makes a named temporary file).
std::optional<OpenOutputResult> open_unnamed(OutputTarget& target, std::FILE*& stream) {
  const int fd = openat(target.dir_fd, ".", O_TMPFILE | O_RDWR | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  // The caller closes the stream before committing; this keeps the file.
  target.unnamed_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (target.unnamed_fd < 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return OpenOutputResult::failed;
  }
  // What creating the file by its name would give it.
  fchmod(fd, 0666 & ~creation_mask());
  stream = fdopen(fd, "wb");
  if (!stream) {
    const int error = errno;
    close(fd);
    discard_output(target);
    errno = error;
    return OpenOutputResult::failed;
  }
  return OpenOutputResult::opened;
}

}  // namespace

OutputTarget::~OutputTarget() { discard_output(*this); }

OutputTarget::OutputTarget(OutputTarget&& other) noexcept
    : final_path(std::move(other.final_path)),
      temp_path(std::exchange(other.temp_path, std::string())),
      direct(std::exchange(other.direct, false)),
      replaces(std::exchange(other.replaces, false)),
      anonymous_fd(std::exchange(other.anonymous_fd, -1)),
      cleanup_slot(std::exchange(other.cleanup_slot, -1)),
      unnamed_fd(std::exchange(other.unnamed_fd, -1)),
      dir_fd(std::exchange(other.dir_fd, -1)),
      temp_name(std::exchange(other.temp_name, std::string())),
      final_name(std::exchange(other.final_name, std::string())) {}

OutputTarget& OutputTarget::operator=(OutputTarget&& other) noexcept {
  if (this != &other) {
    discard_output(*this);
    final_path = std::move(other.final_path);
    temp_path = std::exchange(other.temp_path, std::string());
    direct = std::exchange(other.direct, false);
    replaces = std::exchange(other.replaces, false);
    anonymous_fd = std::exchange(other.anonymous_fd, -1);
    cleanup_slot = std::exchange(other.cleanup_slot, -1);
    unnamed_fd = std::exchange(other.unnamed_fd, -1);
    dir_fd = std::exchange(other.dir_fd, -1);
    temp_name = std::exchange(other.temp_name, std::string());
    final_name = std::exchange(other.final_name, std::string());
  }
  return *this;
}

OpenOutputResult open_output(const std::string& output_path, std::FILE* input, OutputTarget& target,
                             std::FILE*& stream, OpenFailure* why, bool known_new) {
  OpenFailure ignored;
  OpenFailure& failure = why ? *why : ignored;
  failure = OpenFailure{};
  auto fail = [&failure](int error, std::string folder = std::string()) {
    failure.error = error != 0 ? error : EIO;
    failure.folder = std::move(folder);
    return OpenOutputResult::failed;
  };
  stream = nullptr;
  target = OutputTarget{};
  install_cleanup_handlers();
  struct stat out_st;
  // A name known to be free is not looked up: in a folder many threads
  // write to, each look-up of a missing name waits on the folder's lock.
  const bool exists = !known_new && stat(output_path.c_str(), &out_st) == 0;
  if (known_new) {
    target.final_path = output_path;
  } else if (exists && !S_ISREG(out_st.st_mode)) {
    // Opened by its own name: the system follows links such as /dev/stdout
    // that do not name their file.
    target.final_path = output_path;
  } else {
    // A file replaced by renaming, or created: the name at the chain's end.
    std::optional<std::string> final_path = link_target(output_path, failure.untrusted_link);
    if (!final_path) return fail(failure.untrusted_link.empty() ? ELOOP : EPERM);
    target.final_path = std::move(*final_path);
    struct stat end_st;
    if (exists && stat(target.final_path.c_str(), &end_st) != 0) return fail(errno);
    // The chain ends elsewhere than the file the name reaches (changed meanwhile).
    if (exists && (end_st.st_dev != out_st.st_dev || end_st.st_ino != out_st.st_ino)) return fail(ELOOP);
  }
  struct stat in_st;
  if (exists && input && fstat(fileno(input), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
      in_st.st_ino == out_st.st_ino)
    return OpenOutputResult::same_as_input;
  if (exists && S_ISDIR(out_st.st_mode)) return fail(EISDIR);
  if (exists && S_ISREG(out_st.st_mode) && begins_like_a_song(target.final_path))
    return OpenOutputResult::existing_song;
  // A file the user may not write stays as it is, as opening it would fail.
  if (exists && access(target.final_path.c_str(), W_OK) != 0) return fail(errno);
  if (exists && !S_ISREG(out_st.st_mode)) {
    int error = 0;
    const OpenOutputResult r = open_anonymous(target, stream, error);
    return r == OpenOutputResult::opened ? r : fail(error);
  }

  // A name the file system cannot hold would only fail at the final rename.
  const std::string dir = directory_of(target.final_path);
  const std::size_t slash = target.final_path.rfind('/');
  const std::size_t base_length = target.final_path.size() - (slash == std::string::npos ? 0 : slash + 1);
  // Every file system holds names of _POSIX_NAME_MAX bytes: only a longer
  // one needs asking.
  if (base_length == 0) return fail(EISDIR);
  if (base_length > _POSIX_NAME_MAX) {
    const long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (name_max > 0 && base_length > static_cast<std::size_t>(name_max)) return fail(ENAMETOOLONG);
  }
  std::string temp = ".sqrp-XXXXXX";
  std::string temp_path = (dir == "/" ? "" : dir) + "/" + temp;
  target.final_name = target.final_path.substr(slash == std::string::npos ? 0 : slash + 1);
  errno = 0;
  target.dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A new name: the file is made without one, so that nothing needs removing
  // whatever ends the program, and names in the folder are only looked up.
  // Any refusal (a file system without O_TMPFILE, or one that refuses the
  // file for a reason of its own) takes the named road below, which says why.
  if (!exists && target.dir_fd >= 0) {
    if (const std::optional<OpenOutputResult> r = open_unnamed(target, stream))
      return *r == OpenOutputResult::opened ? *r : fail(errno);
  }
  const int fd = target.dir_fd < 0 ? -1 : create_registered_temp(target.dir_fd, temp, target.cleanup_slot);
  if (fd < 0) {
    const int error = errno;
    if (error == EMFILE || error == ENFILE || error == ENOMEM) return fail(error);
    // Otherwise the folder is the cause: missing, a file, not writable, or
    // refusing for a reason of its own (full, a read-only file system...).
    const std::optional<int> cause = folder_error(dir);
    fail(cause.value_or(error), dir);
    failure.host_text = !cause;
    return OpenOutputResult::failed;
  }
  // No memory is taken between creating the file and recording it.
  temp_path.replace(temp_path.size() - temp.size(), temp.size(), temp);
  target.temp_path = std::move(temp_path);
  target.temp_name = std::move(temp);
  target.replaces = exists;
  // A replaced file keeps its mode; a new one gets what creating it would give.
  const mode_t mode = exists ? (out_st.st_mode & 07777) : (0666 & ~creation_mask());
  fchmod(fd, mode);
  stream = fdopen(fd, "wb");
  if (!stream) {
    const int error = errno;
    close(fd);
    discard_output(target);
    return fail(error);
  }
  return OpenOutputResult::opened;
}

bool write_at(std::FILE* stream, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  const int fd = fileno(stream);
  for (std::size_t done = 0; done < size;) {
    if (offset + done > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool set_file_size(std::FILE* stream, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
}

namespace {

// Renames the temporary file over the final name, unless a song has come to
// be there since the output was opened (another program may have put one
// there meanwhile): then EEXIST. Where nothing was, the name is taken only
// if it is still free; where something was, it is looked at again just
// before.
bool put_in_place(const OutputTarget& target, int& error) {
  const int dir = target.dir_fd;
  const char* from = target.temp_name.c_str();
  const char* to = target.final_name.c_str();
  if (!target.replaces) {
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
      error = errno;
      return false;
    }
    // Taken meanwhile, or a file system that cannot say: as for a replaced file.
  }
  struct stat st;
  if (fstatat(dir, to, &st, 0) == 0 && S_ISREG(st.st_mode) && begins_like_a_song(dir, to)) {
    error = EEXIST;
    return false;
  }
  if (renameat(dir, from, dir, to) == 0) return true;
  error = errno;
  return false;
}

// Gives an unnamed file the output's name, which must still be free: the
// link fails when a file came to be there meanwhile. The descriptor itself
// is linked where the process may (it takes a privilege), else its name
// under /proc.
bool link_unnamed(const OutputTarget& target, int& error) {
  if (linkat(target.unnamed_fd, "", target.dir_fd, target.final_name.c_str(), AT_EMPTY_PATH) == 0) return true;
  error = errno;
  if (error != ENOENT) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(target.unnamed_fd);
  if (linkat(AT_FDCWD, self.c_str(), target.dir_fd, target.final_name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  error = errno;
  return false;
}

// The unnamed file's bytes in a named temporary file beside the output,
// which is then put in place as a replaced file is: for a name taken since
// the output was opened, and where the file cannot be linked.
bool place_through_temp(OutputTarget& target, int& error) {
  std::string temp = ".sqrp-XXXXXX";
  const int to = create_registered_temp(target.dir_fd, temp, target.cleanup_slot);
  if (to < 0) {
    error = errno;
    return false;
  }
  target.temp_name = temp;
  fchmod(to, 0666 & ~creation_mask());
  bool ok = true;
  std::vector<char> block(1 << 16);
  for (off_t position = 0; ok;) {
    const ssize_t n = pread(target.unnamed_fd, block.data(), block.size(), position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    position += n;
    errno = 0;
    if (!write_all(to, block.data(), static_cast<std::size_t>(n))) {
      error = errno != 0 ? errno : EIO;
      ok = false;
    }
  }
  if (close(to) != 0 && errno != EINTR && ok) {
    error = errno;
    ok = false;
  }
  if (!ok) return false;
  target.replaces = true;
  return put_in_place(target, error);
}

}  // namespace

bool commit_output(OutputTarget& target, int* error) {
  int ignored = 0;
  int& e = error ? *error : ignored;
  if (target.direct) {
    e = EBADF;
    const bool ok = target.anonymous_fd >= 0 && copy_to_target(target.anonymous_fd, target.final_path, e);
    discard_output(target);
    return ok;
  }
  if (target.unnamed_fd >= 0) {
    bool ok;
    {
      // The file is either in place or removed, whatever signal comes.
      CleanupSignalsHeld held;
      ok = link_unnamed(target, e);
      if (!ok && e != ENOSPC && e != EDQUOT && e != EROFS && e != EIO) ok = place_through_temp(target, e);
      if (!ok && !target.temp_name.empty()) unlinkat(target.dir_fd, target.temp_name.c_str(), 0);
      unregister_cleanup_path(target.cleanup_slot);
    }
    target.cleanup_slot = -1;
    target.temp_name.clear();
    close(target.unnamed_fd);
    target.unnamed_fd = -1;
    close_folder(target);
    return ok;
  }
  if (target.temp_path.empty()) return true;
  bool ok;
  {
    // The file is either in place or removed, whatever signal comes.
    CleanupSignalsHeld held;
    ok = put_in_place(target, e);
    if (!ok) unlinkat(target.dir_fd, target.temp_name.c_str(), 0);
    unregister_cleanup_path(target.cleanup_slot);
  }
  target.cleanup_slot = -1;
  target.temp_path.clear();
  target.temp_name.clear();
  close_folder(target);
  return ok;
}

void discard_output(OutputTarget& target) {
  if (target.anonymous_fd >= 0) close(target.anonymous_fd);
  target.anonymous_fd = -1;
  if (target.unnamed_fd >= 0) close(target.unnamed_fd);
  target.unnamed_fd = -1;
  if (!target.temp_name.empty() && target.dir_fd >= 0) unlinkat(target.dir_fd, target.temp_name.c_str(), 0);
  target.temp_path.clear();
  target.temp_name.clear();
  unregister_cleanup_path(target.cleanup_slot);
  target.cleanup_slot = -1;
  close_folder(target);
}

bool begins_like_a_song(const std::string& path) { return begins_like_a_song(AT_FDCWD, path.c_str()); }

bool FolderLooks::begins_like_a_song(const std::string& path) {
  std::size_t name = 0;
  const int dir = path.empty() ? -1 : folder_of(path, name);
  if (dir < 0 || name == path.size()) return platform::begins_like_a_song(path);
  return begins_like_a_song_at(dir, path.c_str() + name);
}


}  // namespace sqrp::platform
