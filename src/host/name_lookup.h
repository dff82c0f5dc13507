// Opening songs and tables by their names, or by names that differ only
// in ASCII case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sqrp::platform {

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
// case; a directory is not a file. On failure `error`, when given, receives
// the host's error number (EISDIR for a directory).
std::FILE* open_binary_input(const std::string& path, int* error = nullptr);
std::FILE* open_binary_input(const std::string& path, NameLookup& names, int* error = nullptr);
// The same for a regular file only, opened without waiting: a FIFO or a
// device is refused with kNotRegularFile (a batch never waits for a writer).
// With `block_devices`, a block device (a floppy drive) is taken too, and
// anything else is refused with kNotImageFile.
inline constexpr int kNotRegularFile = -2;
inline constexpr int kNotImageFile = -3;
std::FILE* open_regular_input(const std::string& path, int* error = nullptr, bool block_devices = false);

// Reads the rest of the file a stream reads into `out`, at most `max_size`
// bytes. False, with the host's error number in `error`, when a read fails:
// a file that shrinks while it is read only ends sooner.
bool read_stream(std::FILE* stream, std::size_t max_size, std::vector<std::uint8_t>& out, int* error = nullptr);

// The first bytes of a table file: enough for a reading as text (CR LF as
// one character, Ctrl-Z as the end) of at most `max_chars` characters. Found
// like open_binary_input; none when it cannot be opened or is a directory,
// with the error number in `error` as there.
std::optional<std::string> read_table_bytes(const std::string& path, std::size_t max_chars, int* error = nullptr);
std::optional<std::string> read_table_bytes(const std::string& path, std::size_t max_chars, NameLookup& names,
                                            int* error = nullptr);

// The host's text for an error number, as strerror gives it (safe in threads).
std::string error_text(int error);

}  // namespace sqrp::platform
