// Everything that depends on the host: path separators, PATH splitting, the
// console's character set and key wait, text-mode reading of tables, the
// lookup of names that differ in case, file queries for batch runs, and safe
// replacement of the output.
// A port to another host replaces platform_posix.cpp only.
//
// Threads: every function may be called from several threads at once, each
// conversion with its own objects; NameLookup and Transcoder objects are not
// shared between threads without the caller's own locking.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <functional>
#include <thread>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sqrp::platform {

// Makes sure standard input, output and error are open (on /dev/null when
// the caller closed them), so no file the program opens takes their place.
// Also takes the process's file creation mask while the program is still a
// single thread.
void open_standard_streams();

// A byte that separates directory components in a file name.
bool is_separator(char c);
// The separator the program puts between a directory and a name.
char directory_separator();
// The separator between the pieces of PATH.
char path_list_separator();

std::optional<std::string> environment(const char* name);

// What a name refers to, following symbolic links; a dangling link is missing.
enum class PathKind { missing, regular, directory, other };
PathKind path_kind(const std::string& path);

// Finds names that differ from the one asked for only in ASCII case. Each
// directory is listed once, on the first look-up that needs it, and the
// listing is kept for the object's life: one object per conversion or run.
class NameLookup {
 public:
  // The name under which `path` exists: the name itself when it exists,
  // else the first entry of its directory (in byte order) that equals it
  // ignoring ASCII case, else `path` unchanged.
  std::string existing_name(const std::string& path);

 private:
  // Per directory: its entries' names as read, each ended by a zero byte.
  std::map<std::string, std::string> listings_;
};
// The same with a listing read for this call only.
std::string existing_name(const std::string& path);

// Opens a song for binary reading, by its exact name or one differing in
// case; a directory is not a file.
std::FILE* open_binary_input(const std::string& path);
std::FILE* open_binary_input(const std::string& path, NameLookup& names);

// A whole table read as text: CR LF reads as LF, Ctrl-Z ends the file; at
// most `max_chars` characters are read. Found like open_binary_input; none
// when it cannot be opened or is a directory.
std::optional<std::string> read_text_file(const std::string& path, std::size_t max_chars);
std::optional<std::string> read_text_file(const std::string& path, std::size_t max_chars, NameLookup& names);

// Batch runs.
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

// Has the system provide the pages within [data, data + size) now, so that
// writing them later costs no page faults (Linux 5.14 and later); does
// nothing where it cannot. The memory may be written meanwhile.
void prepare_memory(void* data, std::size_t size);

// A thread running `body` that starts on another CPU than the calling
// thread's, then may run wherever the process may: a new thread can
// otherwise be queued behind its busy creator for milliseconds.
std::thread start_thread_elsewhere(std::function<void()> body);
// Creates `dir` and any missing parents. True when it exists as a directory.
bool make_directories(const std::string& dir);
// The program's own file, for finding data installed beside it.
std::optional<std::string> executable_path();

// Console.
bool is_terminal(std::FILE* stream);
// True when `path` names (through links) a regular file that begins with "SEQ".
bool is_existing_song(const std::string& path);
// True when standard input is a terminal (asked once).
bool input_is_terminal();
// True once a key wait has found standard input at its end.
bool input_ended();
// True when both streams write to the same file or terminal (not to a
// device such as /dev/null that keeps nothing).
bool same_stream_file(std::FILE* a, std::FILE* b);
// True when `path` is the file that standard output writes to.
bool names_standard_output(const std::string& path);
bool locale_is_utf8();

// Converts between code page 932 (Shift-JIS) and UTF-8. A converter for a
// direction is opened on its first use and kept. A byte that cannot be
// converted becomes "?" (to code page 932) or U+FFFD (to UTF-8); when the
// host has no converter, text passes unchanged.
class Transcoder {
 public:
  Transcoder();
  ~Transcoder();
  Transcoder(Transcoder&&) noexcept;
  Transcoder& operator=(Transcoder&&) noexcept;
  Transcoder(const Transcoder&) = delete;
  Transcoder& operator=(const Transcoder&) = delete;

  std::string utf8_to_cp932(std::string_view text);
  std::string cp932_to_utf8(std::string_view text);

 private:
  struct Converters;
  std::unique_ptr<Converters> converters_;
};
// The same with a converter opened for this call only.
std::string utf8_to_cp932(std::string_view text);
std::string cp932_to_utf8(std::string_view text);

// Waits for one key without echo on a terminal. Unless `prompt_shown` says
// that the person at the terminal has seen the prompt on standard output
// (and standard output is that terminal), `prompt` (bytes ready for the
// terminal) is written to the terminal first. A key that sends several bytes
// at once (an arrow key) is consumed whole. Without a terminal: consumes one
// byte of standard input and returns at once at end of input.
void wait_for_key(bool prompt_shown, std::string_view prompt);

// The output file. A regular file (or a new one) is written to a temporary
// file beside its final place and moved there only when the conversion has
// succeeded. Any other existing file (a device, a FIFO, a terminal) is built
// in an anonymous temporary file and copied to it whole at the end.
struct OutputTarget {
  std::string final_path;   // where the finished file goes: the end of a link
                            // chain, or the name as given for a direct output
  std::string temp_path;    // the temporary file beside it; empty when direct
  bool direct = false;      // an existing file that is not a regular file
  // Host layer only: the anonymous file of a direct output, and the entry of
  // the temporary file among the files removed when a signal ends the program.
  int anonymous_fd = -1;
  int cleanup_slot = -1;

  OutputTarget() = default;
  // A target that was neither committed nor discarded is discarded.
  ~OutputTarget();
  OutputTarget(OutputTarget&& other) noexcept;
  OutputTarget& operator=(OutputTarget&& other) noexcept;
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
};
enum class OpenOutputResult { opened, failed, same_as_input, existing_song };
// Opens the output for `output_path`, following a chain of symbolic links to
// its end (creating the file a dangling link names). Refuses it when it is
// the file that `input` reads, and when it is an existing song (a regular
// file beginning with "SEQ"); nothing is created or written then.
OpenOutputResult open_output(const std::string& output_path, std::FILE* input, OutputTarget& target,
                             std::FILE*& stream);
// Writes `size` bytes at `offset` of a stream that open_output gave,
// leaving its position where it is. The stream must have nothing buffered.
bool write_at(std::FILE* stream, std::uint64_t offset, const std::uint8_t* data, std::size_t size);
// Cuts or extends the file of such a stream to `size` bytes.
bool set_file_size(std::FILE* stream, std::uint64_t size);
// Puts the finished file in its place, after its stream has been closed:
// renames the temporary file, or copies a direct output to its target.
// False on failure (a failed or short copy included).
bool commit_output(OutputTarget& target);
// Commits the targets in order, stopping at the first that fails (the rest
// stay uncommitted). With `release_together`, the file each target but the
// last replaces is let go on another thread while the rest are committed:
// on a file system that discards blocks as they are freed, freeing a
// replaced file takes about a millisecond per megabyte.
bool commit_outputs(std::span<OutputTarget* const> targets, bool release_together);
// Removes the temporary file, leaving whatever was at the final path.
void discard_output(OutputTarget& target);

// The files that are removed when SIGINT, SIGTERM, SIGHUP or SIGPIPE ends
// the program. Registering returns the slot to unregister with, or -1 when
// every slot is taken. Safe from any thread.
int register_cleanup_path(const std::string& path);
void unregister_cleanup_path(int slot);

}  // namespace sqrp::platform
