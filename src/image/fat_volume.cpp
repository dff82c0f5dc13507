#include "image/fat_volume.h"

#include <array>

#include "image/container_records.h"
#include "image/image_records.h"

namespace sqrp::image {

namespace {

std::string number(std::uint64_t n) { return std::to_string(n); }

// Derives the layout's computed fields and checks that its numbers fit
// together and fit the disk. Empty when they do, else why not.
std::string complete_layout(Layout& l, const Geometry& g) {
  if (l.bytes_per_sector != 512 && l.bytes_per_sector != 1024) {
    return number(l.bytes_per_sector) + " bytes per sector";
  }
  if (l.bytes_per_sector != g.sector_size) {
    return number(l.bytes_per_sector) + " bytes per sector on a disk of " + number(g.sector_size) + "-byte sectors";
  }
  const std::uint32_t spc = l.sectors_per_cluster;
  if (spc < 1 || spc > 128 || (spc & (spc - 1)) != 0) return number(spc) + " sectors per cluster";
  if (l.reserved_sectors < 1) return "no reserved sector";
  if (l.fat_count < 1 || l.fat_count > 2) return number(l.fat_count) + " FATs";
  if (l.sectors_per_fat < 1) return "no sector per FAT";
  const bool fat32 = l.root_entries == 0;
  if (fat32 && l.root_cluster < 2) return "no root directory";
  if (l.media != 0xF0 && l.media < 0xF8) return "media byte " + number(l.media);
  if (l.total_sectors < 1 || l.total_sectors > g.sector_count()) {
    return number(l.total_sectors) + " sectors on a disk of " + number(g.sector_count());
  }
  const std::uint64_t root_sectors = (std::uint64_t{l.root_entries} * DirEntryRecord::kSize + l.bytes_per_sector - 1) /
                                     l.bytes_per_sector;
  const std::uint64_t root_start = std::uint64_t{l.reserved_sectors} + std::uint64_t{l.fat_count} * l.sectors_per_fat;
  const std::uint64_t data_start = root_start + root_sectors;
  if (data_start + spc > l.total_sectors) return "no room for a data cluster";
  const std::uint64_t clusters = (l.total_sectors - data_start) / spc;
  // FAT32 is known by its root directory being a chain (no root entries), as
  // Linux knows it; FAT12 and FAT16 cannot number more clusters.
  if (!fat32 && clusters >= 65525) return number(clusters) + " clusters with a FAT16 root directory";
  if (clusters > 0x0FFFFFF5) return number(clusters) + " clusters";
  if (fat32 && l.root_cluster > clusters + 1) return "the root directory at cluster " + number(l.root_cluster);
  l.root_start = static_cast<std::uint32_t>(root_start);
  l.data_start = static_cast<std::uint32_t>(data_start);
  l.cluster_count = static_cast<std::uint32_t>(clusters);
  l.fat_type = fat32 ? FatType::kFat32 : clusters < 4085 ? FatType::kFat12 : FatType::kFat16;
  const std::uint64_t bits = l.fat_type == FatType::kFat12 ? 12 : l.fat_type == FatType::kFat16 ? 16 : 32;
  if (std::uint64_t{l.sectors_per_fat} * l.bytes_per_sector * 8 < (clusters + 2) * bits) {
    return "a FAT of " + number(l.sectors_per_fat) + " sectors for " + number(clusters) + " clusters";
  }
  return {};
}

Layout layout_of_boot_sector(const BootSectorHead& b, std::span<const std::uint8_t> sector) {
  Layout l;
  l.bytes_per_sector = b.u16(BootSectorHead::kBytesPerSector);
  l.sectors_per_cluster = b.u8(BootSectorHead::kSectorsPerCluster);
  l.reserved_sectors = b.u16(BootSectorHead::kReservedSectors);
  l.fat_count = b.u8(BootSectorHead::kFatCount);
  l.root_entries = b.u16(BootSectorHead::kRootEntries);
  l.total_sectors = b.u16(BootSectorHead::kTotalSectors16);
  if (l.total_sectors == 0) l.total_sectors = b.u32(BootSectorHead::kTotalSectors32);
  l.media = b.u8(BootSectorHead::kMedia);
  l.sectors_per_fat = b.u16(BootSectorHead::kSectorsPerFat);
  // FAT32 keeps no root directory entries and the FAT's size in 32 bits after the BPB.
  if (l.root_entries == 0 && l.sectors_per_fat == 0) {
    if (std::optional<Fat32BootTail> tail = read_record<Fat32BootTail>(sector, Fat32BootTail::kOffset)) {
      l.sectors_per_fat = tail->u32(Fat32BootTail::kSectorsPerFat);
      l.root_cluster = tail->u32(Fat32BootTail::kRootCluster);
    }
  }
  l.from_boot_sector = true;
  return l;
}

// The layouts DOS gives a floppy of each geometry when it formats it; a boot
// sector without a BPB (PC-98 DOS before 3.3 wrote such disks, and some boot
// loaders overwrite it) leaves only the geometry and the media byte at the
// head of the FAT to tell them.
//  - PC-98 2HD, 77 x 2 x 8 x 1,024 (1,232 KB): media 0xFE, 1 sector per
//    cluster, 1 reserved, 2 FATs of 2 sectors, 192 root entries (6 sectors),
//    1,221 clusters.
//  - PC-98 2DD, 80 x 2 x 8 x 512 (640 KB): media 0xFB (0xFF is the 320 KB
//    40-cylinder disk of the same sectors per track), 2 sectors per cluster,
//    1 reserved, 2 FATs of 2 sectors, 112 root entries (7 sectors).
//  - 720 KB, 80 x 2 x 9 x 512: media 0xF9, 2 per cluster, 2 FATs of 3, 112 entries.
//  - 1.2 MB 2HC, 80 x 2 x 15 x 512: media 0xF9, 1 per cluster, 2 FATs of 7, 224 entries.
//  - 1.44 MB, 80 x 2 x 18 x 512: media 0xF0, 1 per cluster, 2 FATs of 9, 224 entries.
struct StandardLayout {
  std::uint32_t sector_size, sectors_per_track, heads;
  std::uint8_t media;
  std::uint32_t sectors_per_cluster, sectors_per_fat, root_entries, total_sectors;
};
//  - 2D, 40 cylinders: 360 KB (9 sectors, 2 heads) media 0xFD, 2 per
//    cluster, FATs of 2, 112 entries; 320 KB (8, 2) 0xFF, FATs of 1; 180 KB
//    (9, 1) 0xFC, 1 per cluster, FATs of 2, 64 entries; 160 KB (8, 1) 0xFE,
//    FATs of 1, 64 entries.
constexpr std::array<StandardLayout, 9> kStandardLayouts = {{
    {1024, 8, 2, 0xFE, 1, 2, 192, 1232},
    {512, 8, 2, 0xFB, 2, 2, 112, 1280},
    {512, 9, 2, 0xF9, 2, 3, 112, 1440},
    {512, 15, 2, 0xF9, 1, 7, 224, 2400},
    {512, 18, 2, 0xF0, 1, 9, 224, 2880},
    {512, 9, 2, 0xFD, 2, 2, 112, 720},
    {512, 8, 2, 0xFF, 2, 1, 112, 640},
    {512, 9, 1, 0xFC, 1, 2, 64, 360},
    {512, 8, 1, 0xFE, 1, 1, 64, 320},
}};

std::optional<Layout> standard_layout(const Geometry& g) {
  // The layout of the disk's exact size, else the largest that fits in it
  // (a D88 or FDI image may hold more cylinders than its disk type).
  const StandardLayout* best = nullptr;
  for (const StandardLayout& s : kStandardLayouts) {
    if (s.sector_size != g.sector_size || s.sectors_per_track != g.sectors_per_track || s.heads != g.heads) continue;
    if (s.total_sectors > g.sector_count()) continue;
    if (!best || s.total_sectors == g.sector_count() ||
        (best->total_sectors != g.sector_count() && s.total_sectors > best->total_sectors)) {
      best = &s;
    }
  }
  if (!best) return std::nullopt;
  const StandardLayout& s = *best;
  Layout l;
  l.bytes_per_sector = s.sector_size;
  l.sectors_per_cluster = s.sectors_per_cluster;
  l.reserved_sectors = 1;
  l.fat_count = 2;
  l.sectors_per_fat = s.sectors_per_fat;
  l.root_entries = s.root_entries;
  l.total_sectors = s.total_sectors;
  l.media = s.media;
  return l;
}

}  // namespace

std::uint32_t Volume::fat_entry(std::uint32_t n) const {
  if (layout_.fat_type == FatType::kFat32) {
    const std::size_t at = std::size_t{n} * 4;
    if (at + 3 >= fat_.size()) return 0;
    return le32(&fat_[at]) & 0x0FFFFFFFu;
  }
  if (layout_.fat_type == FatType::kFat12) {
    const std::size_t at = std::size_t{n} + n / 2;
    if (at + 1 >= fat_.size()) return 0;
    const std::uint16_t pair = le16(&fat_[at]);
    return (n & 1) ? pair >> 4 : pair & 0x0FFFu;
  }
  const std::size_t at = std::size_t{n} * 2;
  if (at + 1 >= fat_.size()) return 0;
  return le16(&fat_[at]);
}

bool Volume::is_end_of_chain(std::uint32_t value) const {
  return value >= (layout_.fat_type == FatType::kFat12   ? 0xFF8u
                   : layout_.fat_type == FatType::kFat16 ? 0xFFF8u
                                                         : 0x0FFFFFF8u);
}

Result<Volume> open_volume(Disk disk) {
  const Geometry g = disk.geometry();
  std::vector<std::string> notes;
  Layout layout;
  std::string why_not;
  Result<Sector> boot = disk.read_sector(0);
  if (!boot.ok()) {
    why_not = "the boot sector is unreadable (" + boot.error().detail + ")";
  } else {
    std::optional<BootSectorHead> head = read_record<BootSectorHead>(boot->data, 0);
    if (!head) {
      why_not = "the boot sector is too short for a BPB";
    } else {
      layout = layout_of_boot_sector(*head, boot->data);
      why_not = complete_layout(layout, g);
      if (!why_not.empty()) why_not = "the boot sector's BPB is not valid: " + why_not;
    }
  }
  if (!why_not.empty()) {
    std::optional<Layout> standard = standard_layout(g);
    // A boot sector the image lacks, with no standard layout to stand in, is a fault of the image.
    if (!standard && !boot.ok()) return Error{boot.error().code, {}, why_not};
    if (!standard) {
      return Error{ErrorCode::kNoFileSystem, {}, why_not + ", and a disk of this geometry has no standard layout"};
    }
    layout = *standard;
    std::string standard_why = complete_layout(layout, g);
    if (!standard_why.empty()) {
      return Error{ErrorCode::kNoFileSystem, {}, why_not + ", and the standard layout does not fit: " + standard_why};
    }
    Result<Sector> fat_head = disk.read_sector(layout.reserved_sectors);
    if (!fat_head.ok() || fat_head->data[0] != layout.media || fat_head->data[1] != 0xFF ||
        fat_head->data[2] != 0xFF) {
      return Error{ErrorCode::kNoFileSystem, {},
                   why_not + ", and the FAT does not begin with the standard media byte " + number(layout.media)};
    }
    notes.push_back(why_not + "; the standard layout of media " + number(layout.media) + " is used");
  }

  Volume volume(std::move(disk), layout);
  volume.notes_ = std::move(notes);
  for (const std::string& n : volume.disk_.notes()) volume.notes_.push_back(n);
  // Grown sector by sector: the FAT's size is the boot sector's word, its bytes come from the image.
  for (std::uint32_t i = 0; i < layout.sectors_per_fat; ++i) {
    Result<Sector> s = volume.disk_.read_sector(layout.reserved_sectors + i);
    if (!s.ok() && layout.fat_count > 1) {
      Result<Sector> copy = volume.disk_.read_sector(layout.reserved_sectors + layout.sectors_per_fat + i);
      if (copy.ok()) {
        volume.notes_.push_back("FAT sector " + number(i) + " is taken from the second FAT");
        s = copy;
      }
    }
    if (!s.ok()) return Error{s.error().code, {}, "the FAT cannot be read: " + s.error().detail};
    volume.fat_.insert(volume.fat_.end(), s->data.begin(), s->data.end());
  }
  return volume;
}

Result<Volume> open_volume(std::string_view name_or_extension, std::span<const std::uint8_t> bytes) {
  Result<Disk> disk = open_image(name_or_extension, bytes);
  if (!disk.ok()) return disk.error();
  return open_volume(std::move(disk).value());
}

}  // namespace sqrp::image
