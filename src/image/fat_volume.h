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

// The tree. Fails only when the root directory cannot be read; whatever
// else is damaged is listed in `problems` (and, for a file, in its entry).
Result<Listing> list_files(const Volume& volume);
// The bytes of a file: exactly `size` of them, from its chain.
Result<std::vector<std::uint8_t>> read_file(const Volume& volume, const Entry& entry);

// list_files, then find; kNotFound when no entry matches.
Result<Entry> find(const Volume& volume, std::string_view path);

}  // namespace sqrp::image
