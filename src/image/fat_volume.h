// A read-only FAT12/FAT16/FAT32 file system on a disk image: the layout from the
// boot sector, or the standard PC-98/DOS layout of the disk's geometry when
// the boot sector has none; the directory tree; the files' bytes. Names are
// kept as the raw CP932 bytes of the 8.3 entries (VFAT long names in UTF-8
// beside them). Every walk is bounded by the volume's own cluster and entry
// counts: a damaged chain or directory is an error value naming its path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/disk_image.h"

namespace sqrp::image {

enum class FatType { kFat12, kFat16, kFat32 };

struct Layout {
  std::uint32_t bytes_per_sector = 0, sectors_per_cluster = 0, reserved_sectors = 0, fat_count = 0,
                sectors_per_fat = 0, root_entries = 0, total_sectors = 0;
  std::uint8_t media = 0;
  FatType fat_type = FatType::kFat12;
  std::uint32_t root_start = 0;     // first sector of the root directory (FAT12/16)
  std::uint32_t root_cluster = 0;   // first cluster of the root directory (FAT32)
  std::uint32_t data_start = 0;     // first sector of cluster 2
  std::uint32_t cluster_count = 0;  // clusters 2 .. cluster_count + 1 exist
  bool from_boot_sector = false;    // false: the standard layout of the geometry
};

class Volume {
 public:
  const Disk& disk() const { return disk_; }
  const Layout& layout() const { return layout_; }
  // Why the boot sector was not used, and the disk's own notes.
  const std::vector<std::string>& notes() const { return notes_; }
  // The FAT entry of cluster n (2 .. cluster_count + 1).
  std::uint32_t fat_entry(std::uint32_t n) const;
  bool is_end_of_chain(std::uint32_t value) const;

 private:
  friend Result<Volume> open_volume(Disk disk);
  Volume(Disk disk, Layout layout) : disk_(std::move(disk)), layout_(layout) {}
  Disk disk_;
  Layout layout_;
  std::vector<std::uint8_t> fat_;  // the first copy (sectors it lacks taken from the second)
  std::vector<std::string> notes_;
};

// The file system on `disk`: kNoFileSystem when the boot sector holds no
// valid BPB and the geometry's standard layout does not match the FAT's
// media byte; kMissingSector or kSectorSize when the FAT cannot be read.
Result<Volume> open_volume(Disk disk);
// open_image, then open_volume.
Result<Volume> open_volume(std::string_view name_or_extension, std::span<const std::uint8_t> bytes);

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
  std::optional<Error> damage;  // what the listing found wrong with its chain; read_file gives it back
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

// The tree. Fails only when the root directory cannot be read; whatever
// else is damaged is listed in `problems` (and, for a file, in its entry).
Result<Listing> list_files(const Volume& volume);
// The bytes of a file: exactly `size` of them, from its chain.
Result<std::vector<std::uint8_t>> read_file(const Volume& volume, const Entry& entry);

// The entry whose path matches `path`, components separated by '/' or '\',
// each matching the entry's 8.3 name (CP932 bytes) or its long name (UTF-8):
// the first that matches exactly, else the first that matches with ASCII
// letters in either case. Null when none does. A '\' that is the second byte
// of a CP932 character (as in 表, 95 5C) is part of its name.
const Entry* find(const Listing& listing, std::string_view path);
// list_files, then find; kNotFound when no entry matches.
Result<Entry> find(const Volume& volume, std::string_view path);

}  // namespace sqrp::image
