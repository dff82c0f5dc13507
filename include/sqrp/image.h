// Disk images as the command line reads them: where an image's bytes come
// from, the tree of files its FAT file systems hold, their bytes, and why
// what cannot be read cannot (src/image, opened through src/api).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sqrp/messages.h"

namespace sqrp::image {

// Where an image's bytes come from: memory, or (for hard disks, too large to
// hold) a file the host reads piece by piece. Read only; a source may be
// shared by the songs of a batch, from any thread.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the bytes at `offset`; false when they cannot all be
  // read (past the end, or the file shrank or failed).
  virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// Bytes in memory: its own, or the caller's, which must then outlive it.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit MemorySource(std::vector<std::uint8_t> owned) : owned_(std::move(owned)), bytes_(owned_) {}
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > bytes_.size() || bytes_.size() - offset < out.size()) return false;
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
  }

 private:
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> bytes_;
};

enum class ErrorCode {
  kUnknownFormat,     // an extension or a raw image size that names no format
  kBadHeader,         // a container's header that fails its checks
  kTooLarge,          // larger than any image of its kind
  kReadFailed,        // the bytes could not be read (the file shrank, a read error)
  kBadPartition,      // a partition that lies outside its disk
  kMissingSector,     // a sector the image does not hold
  kSectorSize,        // a sector whose data size is not the disk's sector size
  kNoFileSystem,      // neither a usable boot sector nor a known standard layout
  kClusterOutOfRange, // a cluster number past the end of the volume (or 0, 1)
  kChainLoop,         // a cluster chain that comes back to itself
  kCrossLinked,       // a cluster that two files or directories claim
  kChainTooShort,     // a chain that ends before the file size is covered
  kDirectoryLoop,     // a directory that contains itself or one of its ancestors
  kTooDeep,           // directories nested past what DOS can name
  kBadName,           // an 8.3 name no DOS writes: a control byte, a separator, no name at all
  kNotFound,          // no entry of that path
  kIsDirectory,       // a directory given where a file is needed
};

struct Error {
  ErrorCode code = ErrorCode::kUnknownFormat;
  std::string path;    // the file or directory concerned, CP932 8.3 names joined by '/'; empty for the disk
  std::string detail;  // what is wrong, in ASCII, for logs and tests
  std::string_view format{};  // the container's name ("D88") when its reader failed
};
// "path: detail", or the detail alone for the disk.
std::string describe(const Error& error);

// A date and time as DOS stores them.
struct DosDateTime {
  std::uint16_t date = 0, time = 0;
  int year() const { return 1980 + (date >> 9); }
  int month() const { return (date >> 5) & 0x0F; }
  int day() const { return date & 0x1F; }
  int hour() const { return time >> 11; }
  int minute() const { return (time >> 5) & 0x3F; }
  int second() const { return (time & 0x1F) * 2; }
};

inline constexpr std::size_t kRootDirectory = static_cast<std::size_t>(-1);

struct Entry {
  std::string path;       // the 8.3 names from the root down, CP932 bytes joined by '/': "MUSIC/SONG.SEQ"
  std::string name;       // this entry's 8.3 name, CP932 bytes: "SONG.SEQ" (a stored 0x05 reads as 0xE5);
                          // in lower case where Windows NT's flags (byte 12) say so and there is no long name
  std::string long_name;  // its VFAT long name in UTF-8; empty when it has none or its checksum fails
  std::size_t parent = kRootDirectory;  // index in the listing of the directory that holds it
  bool directory = false;
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;  // 0 for a directory
  DosDateTime modified;
  std::uint32_t first_cluster = 0;
  std::optional<Error> damage;  // what the listing found wrong with its chain; a read gives it back
  std::size_t volume = 0;       // which volume of a mounted image holds it
};

struct Listing {
  std::vector<Entry> entries;   // the whole tree, each directory before what it holds, in directory order
  std::vector<Error> problems;  // damaged files and directories (whose contents are left out)
};

// Why a name (UTF-8) cannot be a file name on a host: empty, "." or "..", a
// path separator, a character no FAT file system stores (: * ? " < > |), a
// C0 or C1 control or DEL, a bidirectional control (U+202A-U+202E,
// U+2066-U+2069), a trailing dot or space, or a device's name (CON, NUL,
// COM1, ...); null when it can. Entries whose long name
// is refused are left out of the listing, as are those whose 8.3 name is
// none DOS writes, each named in its problems.
const char* name_fault(std::string_view utf8);

// The entry whose path matches `path`, components separated by '/' or '\',
// each matching the entry's 8.3 name (CP932 bytes) or its long name (UTF-8):
// the first that matches exactly, else the first that matches with ASCII
// letters in either case. Null when none does. A '\' that is the second byte
// of a CP932 character (as in 表, 95 5C) is part of its name.
const Entry* find(const Listing& listing, std::string_view path);

// A floppy container holds a few disks at most; a larger file is no floppy image.
inline constexpr std::uint64_t kFloppyImageLimit = std::uint64_t{16} << 20;

// True when the extension of `name` is one of a format's (ASCII case ignored).
bool has_image_extension(std::string_view name);
// True when the bytes show one of the formats (a magic, a header whose
// numbers fit together, a raw floppy's size).
bool is_image(const ByteSource& source);

// The formats read, in the order of the table: "D88" and its extensions,
// lower case without the dot ("d88", "d98", "88d"); hard disks (too large
// to hold, read in pieces) apart from floppies.
struct FormatNames {
  std::string_view name;
  std::vector<std::string_view> extensions;
  bool hard_disk = false;
};
std::vector<FormatNames> format_names();

// A damaged part as messages show it: its path decoded to UTF-8, ": " and
// what is wrong; what is wrong alone for the disk.
std::string shown_problem(const Error& error);

// The message that tells why an image could not be opened (an error of
// open_image_files): its arguments are the image's name, then `detail` when
// `has_detail` (the container's name, or what is wrong).
struct ErrorMessage {
  const Message* message = nullptr;
  bool has_detail = false;
  std::string detail;
};
ErrorMessage error_message(const Error& error);

// An image opened: the tree of every volume, and the bytes of its files.
// Read only; the songs of a batch share it from any thread.
class ImageFiles {
 public:
  virtual ~ImageFiles() = default;
  // Each directory before what it holds. With one volume its files are at
  // the top; with several (the disks of a D88 file, the partitions of a
  // hard disk) each is a top folder.
  virtual const Listing& listing() const = 0;
  // The bytes of an entry of the listing, exactly its size; the error when
  // its chain is damaged or the source fails.
  virtual bool read(const Entry& entry, std::vector<std::uint8_t>& bytes, Error& why) const = 0;
};

// Probes the source (the name's extension serves when the bytes show no
// format), opens it and lists its tree; null, with the reason in `why`:
// kUnknownFormat (no format fits), kTooLarge (a floppy format larger than
// kFloppyImageLimit), the container's kBadHeader (`format` names it),
// kNoFileSystem, kBadPartition, or what stopped the root directory being read.
std::unique_ptr<const ImageFiles> open_image_files(std::shared_ptr<const ByteSource> source, std::string_view name,
                                                   Error& why);

}  // namespace sqrp::image
