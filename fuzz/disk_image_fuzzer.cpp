// The disk image readers on arbitrary bytes: each of the D88, FDI and raw
// readers opens the image, the FAT reader lists the tree and reads every
// file. Nothing may crash, hang or read outside the bytes, and a file read
// must be exactly its listed size. No two entries share a directory slot and
// no two files that read share a cluster, so the listing and the files read
// are each no larger than the image. The seeds in fuzz/corpus/disk_image/ are
// small D88 and FDI images made by testkit/disk_images.cpp; to write them
// anew (needs mkfs.fat and mtools):
//   SQRP_DISK_IMAGE_SEEDS=fuzz/corpus/disk_image build/tests/sqrp_tests \
//     --gtest_also_run_disabled_tests --gtest_filter='DiskImageSeeds.*'
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/disk_image.h"
#include "image/fat_volume.h"

using namespace sqrp::image;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (const char* extension : {"d88", "fdi", "hdm"}) {
    Result<Disk> disk = open_image(extension, bytes);
    if (!disk.ok()) continue;
    const std::uint32_t sectors = disk->geometry().sector_count();
    for (std::uint32_t lba : {0u, sectors / 2, sectors - 1, sectors}) {
      Result<Sector> s = disk->read_sector(lba);
      if (s.ok() && s->data.size() != disk->geometry().sector_size) std::abort();
    }
    Result<Volume> volume = open_volume(std::move(disk).value());
    if (!volume.ok()) continue;
    Result<Listing> listing = list_files(volume.value());
    if (!listing.ok()) continue;
    const std::vector<Entry>& entries = listing->entries;
    if (entries.size() * 32 > size) std::abort();
    std::size_t read = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (e.parent != kRootDirectory && (e.parent >= i || !entries[e.parent].directory)) std::abort();
      // No entry holds a name that could leave a folder or hide what it is.
      if (!e.long_name.empty() && name_fault(e.long_name) != nullptr) std::abort();
      if (e.name.empty() || e.name == "." || e.name == "..") std::abort();
      // Every entry is found by its own path (perhaps an earlier one of the same name).
      if (i < 16 && find(listing.value(), e.path) == nullptr) std::abort();
      if (e.directory) continue;
      Result<std::vector<std::uint8_t>> file = read_file(volume.value(), e);
      if (file.ok() && file->size() != e.size) std::abort();
      if (file.ok()) read += file->size();
    }
    if (read > size) std::abort();
  }
  return 0;
}
