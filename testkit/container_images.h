// Disk image containers for the tests, written by a few lines each from the
// sector data of a FAT volume made with mkfs.fat and mtools: NFD r0 and r1,
// DIM, and PC-98 hard disks (a partition table, HDI and NHD headers).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "disk_images.h"

namespace testkit {

// `raw` (an image of `format`) as an NFD r0 image: the sector table slots of
// each track in reverse R order, so a reader must find sectors by R.
ImageBytes to_nfd_r0(const ImageBytes& raw, const FloppyFormat& format);
// The same as NFD r1. Track 0 also holds a retry copy of its first sector
// and a special read of 7 bytes, which a reader must step over.
ImageBytes to_nfd_r1(const ImageBytes& raw, const FloppyFormat& format);
// `raw` as a DIM image of media type `media` (0: 2HD 8 x 1,024; 2: 2HC; 9: 2HQ).
ImageBytes to_dim(const ImageBytes& raw, const FloppyFormat& format, std::uint8_t media);

// A PC-98 hard disk: 8 heads, 17 sectors of 512 bytes a track, as real ones
// have (the fuzz seeds use a smaller geometry).
struct HardDisk {
  static constexpr std::uint32_t kHeads = 8, kSectorsPerTrack = 17, kSectorSize = 512;
  static constexpr std::uint32_t kCylinderBytes = kHeads * kSectorsPerTrack * kSectorSize;
  std::uint32_t heads = kHeads, sectors_per_track = kSectorsPerTrack;
  std::uint32_t cylinder_bytes() const { return heads * sectors_per_track * kSectorSize; }
  struct Partition {
    std::string name;          // up to 16 bytes, blank-padded in the table
    std::uint32_t start_cylinder = 0, cylinders = 0;
    ImageBytes volume;         // its sectors, as mkfs.fat made them
  };
  std::uint32_t cylinders = 0;
  std::vector<Partition> partitions;
  // The disk's sectors: the IPL, the partition table, the partitions.
  ImageBytes sectors() const;
};
// Makes the volume of a partition of `cylinders` cylinders starting at
// `start_cylinder` with mkfs.fat (FAT `fat_bits`, 1 sector a cluster, its
// hidden sectors the partition's start) and fills it as make_fat_image
// does. Empty when it worked, else what failed.
std::string make_partition(const std::string& path, std::uint32_t start_cylinder, std::uint32_t cylinders,
                           int fat_bits, const std::vector<std::string>& directories,
                           const std::vector<ImageFile>& files, ImageBytes& volume,
                           std::uint32_t heads = HardDisk::kHeads,
                           std::uint32_t sectors_per_track = HardDisk::kSectorsPerTrack);

// Writes small seeds of each container for the disk image fuzz target into
// `dir`, most of them cut short: NFD r0 and r1, DIM, HDI and NHD. The names written.
std::vector<std::string> write_container_seeds(const std::string& dir, std::string& failure);
ImageBytes to_hdi(const HardDisk& disk);
ImageBytes to_nhd(const HardDisk& disk);

// What mtools lists in the FAT volume `image_path`: every folder ("MUSIC/")
// and file ("MUSIC/SONG.SEQ") from `mdir -/ -b`, in its order.
std::vector<std::string> mtools_paths(const std::string& image_path, std::string& failure);
// A file's bytes as mtools reads them (mtype).
std::string mtools_bytes(const std::string& image_path, const std::string& path, std::string& failure);

}  // namespace testkit
