/*
 * Writes an output so that its final name never shows a half-written file. open_output refuses
 * unsuitable targets and gives out a stream on a temporary file in the same folder; commit_output
 * then moves that file to the final name, and discard_output deletes it. For a device, the stream
 * writes to an anonymous file that commit_output copies across. The OutputTarget owns the
 * temporary file, the duplicate descriptor and the cleanup slot, and its destructor discards what
 * was not committed. commit_output never sees the stream, so the caller must flush or close it
 * first.
 */
#include "host/output_file.h"

#include <io.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "host/paths.h"
#include "host/signals.h"
#include "host/windows/process_state.h"
#include "host/windows/wide_names.h"

namespace sqrp::platform {

// A file that cannot be opened or read, or that has fewer than three bytes, gives false.
bool begins_like_a_song(const std::string& path) {
  const HANDLE h =
      CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char head[3] = {};
  DWORD n = 0;
  const bool read = ReadFile(h, head, sizeof head, &n, nullptr) != 0;
  CloseHandle(h);
  return read && n == 3 && head[0] == 'S' && head[1] == 'E' && head[2] == 'Q';
}

bool FolderLooks::begins_like_a_song(const std::string& path) { return platform::begins_like_a_song(path); }

namespace {

// The folder part of `path`, its separator kept ("" for the working folder).
std::string folder_prefix(const std::string& path) { return path.substr(0, file_name_start(path)); }
// The same as the folder's name: without the separator that ends it, unless
// it is a root ("/", "C:\\").
std::string folder_name(std::string prefix) {
  // "out/" becomes "out", while "C:\" keeps its separator because a colon stands before it, and
  // "/" because it is a single character.
  while (prefix.size() > 1 && (prefix.back() == '/' || prefix.back() == '\\') && prefix[prefix.size() - 2] != ':')
    prefix.pop_back();
  return prefix.empty() ? "." : prefix;
}

// What is wrong with the folder `prefix` when no file can be made there.
std::optional<int> folder_error(const std::string& prefix) {
  const std::string dir = prefix.empty() ? "." : prefix;
  const PathKind kind = path_kind(dir);
  if (kind == PathKind::missing) return ENOENT;
  if (kind != PathKind::directory) return ENOTDIR;
  const DWORD attributes = GetFileAttributesW(system_path(dir).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return EACCES;
  return std::nullopt;
}

// A file that vanishes when closed, for an output that is a device.
OpenOutputResult open_anonymous(OutputTarget& target, std::FILE*& stream, int& error) {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  // With 0 as its number, GetTempFileNameW creates an empty file to claim the name. That is why
  // the open below uses CREATE_ALWAYS and why its failure path deletes the file.
  if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"sqr", 0, name)) {
    error = last_error_number();
    return OpenOutputResult::failed;
  }
  const HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = last_error_number();
    DeleteFileW(name);
    return OpenOutputResult::failed;
  }
  std::FILE* f = stream_over(h, true);
  // The file is deleted when its last handle closes. This second descriptor keeps it alive after
  // the caller closes the stream, until commit_output has copied it.
  const int keep = f ? _dup(_fileno(f)) : -1;
  if (keep < 0) {
    error = EMFILE;
    if (f) std::fclose(f);
    return OpenOutputResult::failed;
  }
  target.direct = true;
  target.anonymous_fd = keep;
  stream = f;
  return OpenOutputResult::opened;
}

bool copy_to_target(int from, const std::string& path, int& error) {
  const HANDLE to = CreateFileW(system_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (to == INVALID_HANDLE_VALUE) {
    error = last_error_number();
    return false;
  }
  // Became a regular file since it was opened: not this path's to overwrite.
  if (GetFileType(to) == FILE_TYPE_DISK) {
    CloseHandle(to);
    error = EEXIST;
    return false;
  }
  // The duplicate shares its file position with the stream, which writing has left further on, so
  // the copy must rewind. If the seek fails, `error` keeps the value the caller set, EBADF from
  // commit_output.
  bool ok = _lseeki64(from, 0, SEEK_SET) == 0;
  std::vector<char> block(1 << 16);
  while (ok) {
    const int n = _read(from, block.data(), static_cast<unsigned>(block.size()));
    if (n < 0) {
      error = EIO;
      ok = false;
    }
    if (n <= 0) break;
    // A device or pipe may take fewer bytes than offered, so the rest is offered again. A write of
    // zero bytes counts as a failure, or this loop would not end.
    for (DWORD done = 0; ok && done < static_cast<DWORD>(n);) {
      DWORD written = 0;
      if (!WriteFile(to, block.data() + done, static_cast<DWORD>(n) - done, &written, nullptr) || written == 0) {
        error = last_error_number();
        ok = false;
      }
      done += written;
    }
  }
  CloseHandle(to);
  return ok;
}

// Runs `step` with the file pointer of `stream`'s file, putting it back after.
template <typename Step>
bool at_offset(std::FILE* stream, std::uint64_t offset, Step step) {
  const HANDLE h = handle_of(stream);
  LARGE_INTEGER here{}, there{};
  // A larger offset would turn negative in the signed LONGLONG.
  if (offset > static_cast<std::uint64_t>(INT64_MAX) || !SetFilePointerEx(h, LARGE_INTEGER{}, &here, FILE_CURRENT))
    return false;
  there.QuadPart = static_cast<LONGLONG>(offset);
  bool ok = SetFilePointerEx(h, there, nullptr, FILE_BEGIN) && step(h);
  // This works below the stream's own buffer. The pointer is put back even when `step` fails,
  // because the stream's next flush writes wherever the pointer stands.
  if (!SetFilePointerEx(h, here, nullptr, FILE_BEGIN)) ok = false;
  return ok;
}

}  // namespace

OutputTarget::~OutputTarget() { discard_output(*this); }

// std::exchange leaves the source with an empty path, no descriptor and no slot. A plain move need
// not empty a string, and the source's destructor would then delete a file that now belongs to
// this object.
OutputTarget::OutputTarget(OutputTarget&& other) noexcept
    : final_path(std::move(other.final_path)),
      temp_path(std::exchange(other.temp_path, std::string())),
      direct(other.direct),
      replaces(other.replaces),
      anonymous_fd(std::exchange(other.anonymous_fd, -1)),
      cleanup_slot(std::exchange(other.cleanup_slot, -1)),
      dir_fd(std::exchange(other.dir_fd, -1)),
      temp_name(std::exchange(other.temp_name, std::string())),
      final_name(std::exchange(other.final_name, std::string())) {}

OutputTarget& OutputTarget::operator=(OutputTarget&& other) noexcept {
  if (this != &other) {
    // Whatever this object still holds is removed first, or its temporary file would be left
    // behind. The self-assignment test above keeps this from discarding the very output being
    // assigned.
    discard_output(*this);
    final_path = std::move(other.final_path);
    temp_path = std::exchange(other.temp_path, std::string());
    direct = other.direct;
    replaces = other.replaces;
    anonymous_fd = std::exchange(other.anonymous_fd, -1);
    cleanup_slot = std::exchange(other.cleanup_slot, -1);
    dir_fd = std::exchange(other.dir_fd, -1);
    temp_name = std::exchange(other.temp_name, std::string());
    final_name = std::exchange(other.final_name, std::string());
  }
  return *this;
}

// Every name is looked up here: the hint that one is free is not needed.
OpenOutputResult open_output(const std::string& output_path, std::FILE* input, OutputTarget& target, std::FILE*& stream,
                             OpenFailure* why, bool) {
  OpenFailure ignored;
  OpenFailure& failure = why ? *why : ignored;
  failure = OpenFailure{};
  auto fail = [&failure](int error, std::string folder = std::string()) {
    // A failure always carries a nonzero number, so 0 from a host call becomes EIO.
    failure.error = error != 0 ? error : EIO;
    failure.folder = std::move(folder);
    return OpenOutputResult::failed;
  };
  stream = nullptr;
  // Assigning an empty target also discards any uncommitted output that the caller's object still
  // held.
  target = OutputTarget{};
  install_cleanup_handlers();
  const PathKind kind = path_kind(output_path);
  const bool exists = kind != PathKind::missing;
  target.final_path = output_path;
  if (exists && input) {
    const std::optional<FileIdentity> in = identity_of(handle_of(input));
    // Compares file identities, not names, so another spelling of the input's path is caught too.
    // An input without a known identity passes this test.
    if (in && in == identity_of(output_path)) return OpenOutputResult::same_as_input;
  }
  if (kind == PathKind::directory) return fail(EISDIR);
  // Checked before any work is done; put_in_place looks again, since a song may appear while the
  // output is being written.
  if (kind == PathKind::regular && begins_like_a_song(output_path)) return OpenOutputResult::existing_song;
  if (kind == PathKind::regular) {
    const DWORD attributes = GetFileAttributesW(system_path(output_path).c_str());
    // Windows refuses to replace a read-only file by a move, so this reports it now instead of
    // after all the writing.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return fail(EACCES);
  }
  // A device cannot be replaced by renaming a file over it, so its data is collected first and
  // copied at commit.
  if (kind == PathKind::other) {
    int error = 0;
    const OpenOutputResult r = open_anonymous(target, stream, error);
    return r == OpenOutputResult::opened ? r : fail(error);
  }
  const std::string prefix = folder_prefix(output_path);
  target.final_name = output_path.substr(prefix.size());
  // A path that ends in a separator names no file, and is reported as a folder.
  if (target.final_name.empty()) return fail(EISDIR);
  // A name longer than a folder entry holds (255 UTF-16 units on NTFS and
  // FAT) would only fail when the finished file is put in place.
  if (widen(target.final_name).size() > 255) return fail(ENAMETOOLONG);
  std::string temp;
  int error = 0;
  // Made in the output's own folder, so that the final move stays a rename within that folder.
  const HANDLE h = create_registered_temp(prefix, temp, target.cleanup_slot, error);
  if (h == INVALID_HANDLE_VALUE) {
    // These two mean the process ran short of something, so the folder is not blamed for them.
    if (error == EMFILE || error == ENOMEM) return fail(error);
    const std::optional<int> cause = folder_error(prefix);
    // Called only to fill in `failure`. A cause found by looking at the folder replaces the number
    // from the failed creation; `host_text` is set when none was found.
    fail(cause.value_or(error), folder_name(prefix));
    failure.host_text = !cause;
    return OpenOutputResult::failed;
  }
  // The target must name the temporary file before the stream is made, because discard_output
  // deletes only what the target records.
  target.temp_path = prefix + temp;
  target.temp_name = temp;
  target.replaces = exists;
  stream = stream_over(h, true);
  if (!stream) {
    discard_output(target);
    return fail(EMFILE);
  }
  return OpenOutputResult::opened;
}

bool write_at(std::FILE* stream, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  return at_offset(stream, offset, [&](HANDLE h) {
    for (std::size_t done = 0; done < size;) {
      DWORD written = 0;
      // WriteFile takes a 32-bit count, so each part is at most 2^30 bytes; 3 GiB goes out in at
      // least three writes.
      const DWORD part = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
      if (!WriteFile(h, data + done, part, &written, nullptr) || written == 0) return false;
      done += written;
    }
    return true;
  });
}

bool set_file_size(std::FILE* stream, std::uint64_t size) {
  // SetEndOfFile cuts or extends the file at the current pointer, which at_offset has just moved
  // to `size`.
  return at_offset(stream, size, [](HANDLE h) { return SetEndOfFile(h) != 0; });
}

namespace {

// Moves the temporary file to the final name, unless a song has come to be
// there since the output was opened: then EEXIST. Where nothing was, the
// name is taken only if it is still free.
bool put_in_place(const OutputTarget& target, int& error) {
  const std::wstring from = system_path(target.temp_path), to = system_path(target.final_path);
  if (!target.replaces) {
    // Without MOVEFILE_REPLACE_EXISTING the move itself fails if the name exists, so no separate
    // check can be overtaken by another program.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) {
      error = error_number(code);
      return false;
    }
    // Taken meanwhile: as for a replaced file.
  }
  if (path_kind(target.final_path) == PathKind::regular && begins_like_a_song(target.final_path)) {
    error = EEXIST;
    return false;
  }
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  error = last_error_number();
  return false;
}

}  // namespace

bool commit_output(OutputTarget& target, int* error) {
  int ignored = 0;
  int& e = error ? *error : ignored;
  if (target.direct) {
    // The answer when the target has no descriptor; copy_to_target overwrites it with the reason
    // for most other failures.
    e = EBADF;
    const bool ok = target.anonymous_fd >= 0 && copy_to_target(target.anonymous_fd, target.final_path, e);
    discard_output(target);
    return ok;
  }
  // Nothing is pending, as after an earlier commit or discard, so there is nothing to do.
  if (target.temp_path.empty()) return true;
  bool ok;
  {
    // The file is either in place or removed, whatever control event comes.
    CleanupHeld held;
    ok = put_in_place(target, e);
    // A failed commit does not keep the temporary file, so it cannot be retried; the output has to
    // be opened and written again.
    if (!ok) DeleteFileW(system_path(target.temp_path).c_str());
    unregister_cleanup_path(target.cleanup_slot);
  }
  target.cleanup_slot = -1;
  // With the path cleared, the destructor's discard_output finds no file to delete.
  target.temp_path.clear();
  target.temp_name.clear();
  return ok;
}

// Gives up an output that was not committed. Each field is reset once its resource is released, so
// a later call, such as the destructor's, does not close or delete anything twice.
void discard_output(OutputTarget& target) {
  if (target.anonymous_fd >= 0) _close(target.anonymous_fd);
  target.anonymous_fd = -1;
  if (!target.temp_path.empty()) DeleteFileW(system_path(target.temp_path).c_str());
  target.temp_path.clear();
  target.temp_name.clear();
  // Comes after the deletion, so the file stays registered for cleanup until it has been dealt
  // with here.
  unregister_cleanup_path(target.cleanup_slot);
  target.cleanup_slot = -1;
}


}  // namespace sqrp::platform
