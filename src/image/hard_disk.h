// PC-98 hard disk images (HDI, NHD) and the partition table inside them.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/disk_image.h"

namespace sqrp::image {

// The whole disk of an HDI or NHD image, its sectors read through `source`.
Result<Disk> open_hard_disk(ImageFormat format, std::shared_ptr<const ByteSource> source);

// A used entry of the partition table.
struct Partition {
  int number = 0;             // 1-16, its place in the table
  std::string name;           // Shift-JIS, without the blanks that pad it
  std::optional<Disk> disk;   // its sectors from the first, when it lies on the disk
  std::optional<Error> fault; // kBadPartition when it does not
  bool cut_short = false;     // the file ends before the partition does
};
// The partitions of the table in the disk's second sector.
Result<std::vector<Partition>> read_partitions(const Disk& disk);

}  // namespace sqrp::image
