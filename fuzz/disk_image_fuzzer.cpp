// The disk image readers on arbitrary bytes: the reader of every format of
// the table (raw, D88, FDI, NFD, DIM, HDI, NHD) opens the bytes, the FAT
// reader lists each volume's tree and reads every file; the content probe
// runs on them too. Nothing may crash, hang or read outside the bytes, and
// a file read must be exactly its listed size. No two entries of a volume
// share a directory slot and no two files that read share a cluster, so the
// listing and the files read are each no larger than the image (a multi-
// disk D88 or a hard disk adds one top folder per disk or partition). The
// seeds in fuzz/corpus/disk_image/ are small images of each container made
// by testkit/disk_images.cpp and testkit/container_images.cpp; to write
// them anew (needs mkfs.fat and mtools):
//   SQRP_DISK_IMAGE_SEEDS=fuzz/corpus/disk_image build/tests/sqrp_tests \
//     --gtest_also_run_disabled_tests --gtest_filter='*Seeds.*'
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "image/disk_image.h"
#include "image/fat_volume.h"
#include "image/formats.h"

using namespace sqrp::image;

namespace {

// Partitions of a hostile table may overlap, each read as a volume of its
// own: the bounds hold for each volume, so `volumes` times for the image.
void check_listing(const Listing& listing, std::size_t size, const MountedImage* image, const Volume* volume) {
  const std::size_t volumes = image ? std::max<std::size_t>(1, image->volumes.size()) : 1;
  const std::vector<Entry>& entries = listing.entries;
  if (entries.size() * 32 > volumes * (size + 32)) std::abort();
  std::size_t read = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.parent != kRootDirectory && (e.parent >= i || !entries[e.parent].directory)) std::abort();
    // No entry holds a name that could leave a folder or hide what it is.
    if (!e.long_name.empty() && name_fault(e.long_name) != nullptr) std::abort();
    if (e.name.empty() || e.name == "." || e.name == "..") std::abort();
    // Every entry is found by its own path (perhaps an earlier one of the same name).
    if (i < 16 && find(listing, e.path) == nullptr) std::abort();
    if (e.directory) continue;
    Result<std::vector<std::uint8_t>> file = image ? read_file(*image, e) : read_file(*volume, e);
    if (file.ok() && file->size() != e.size) std::abort();
    if (file.ok()) read += file->size();
  }
  if (read > volumes * size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (const char* extension : {"d88", "fdi", "hdm", "nfd", "dim"}) {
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
    if (listing.ok()) check_listing(listing.value(), size, nullptr, &volume.value());
  }
  const auto source = std::make_shared<MemorySource>(bytes);
  (void)probe_format(*source);
  for (const FormatInfo& format : image_formats()) {
    Result<MountedImage> image = mount_image_as(format.format, source);
    if (image.ok()) check_listing(image->listing, size, &image.value(), nullptr);
  }
  return 0;
}
