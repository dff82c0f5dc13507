// The NFD, DIM, HDI and NHD containers and the PC-98 partition table.
#include <algorithm>

#include "image/container_records.h"
#include "image/disk_image.h"
#include "image/hard_disk.h"

namespace sqrp::image {

namespace {

Error header_error(std::string detail) { return Error{ErrorCode::kBadHeader, {}, std::move(detail)}; }
std::string number(std::uint64_t n) { return std::to_string(n); }

// Sectors whose data lies past the end of the image are left out (they read
// as missing); how many is said.
void note_cut(Disk& disk, std::size_t cut) {
  if (cut) disk.add_note("the image is cut short: " + number(cut) + " sectors lie past its end");
}

// The r0 records hold no data offsets, so a sector's place is worked out: data starts at the
// header size and runs on in table order, with `at` adding up the sizes so far. Skipping a slot
// that owns data would shift every sector after it.
Result<Disk> open_nfd_r0(const std::shared_ptr<const MemorySource>& source, const NfdHead& head) {
  const std::span<const std::uint8_t> bytes = source->bytes();
  const std::uint64_t table_end = kNfdR0Table + kNfdR0Tracks * kNfdR0Slots * NfdSectorRecord::kSize;
  if (bytes.size() < table_end) return header_error("the NFD r0 sector table is cut short");
  std::uint64_t at = head.header_size();
  if (at < table_end || at > bytes.size()) {
    return header_error("the NFD header size " + number(at) + " does not fit the image");
  }
  std::vector<std::vector<FoundSector>> found(kNfdR0Tracks);
  std::size_t cut = 0;
  for (std::size_t t = 0; t < kNfdR0Tracks; ++t) {
    for (std::size_t k = 0; k < kNfdR0Slots; ++k) {
      const NfdSectorRecord r =
          *read_record<NfdSectorRecord>(bytes, kNfdR0Table + (t * kNfdR0Slots + k) * NfdSectorRecord::kSize);
      // A C of 0xFF marks a slot without a sector. It owns no data either, so `at` stays where it
      // is.
      if (r.at(NfdSectorRecord::kC) == 0xFF) continue;
      // The size code comes from the image and becomes a shift count, so it is bounded first: 0 to
      // 6 gives 128 to 8,192 bytes, for instance 128 << 3 = 1,024.
      if (r.at(NfdSectorRecord::kN) > 6) {
        return header_error("sector " + number(k) + " of track " + number(t) + " has size code " +
                            number(r.at(NfdSectorRecord::kN)));
      }
      const std::uint32_t size = 128u << r.at(NfdSectorRecord::kN);
      if (bytes.size() - at >= size) {
        found[t].push_back({r.at(NfdSectorRecord::kC), r.at(NfdSectorRecord::kH), r.at(NfdSectorRecord::kR),
                            r.at(NfdSectorRecord::kN), at, size, r.at(NfdSectorRecord::kDdam) != 0,
                            r.at(NfdSectorRecord::kStatus)});
      } else {
        ++cut;
      }
      at += size;
    }
  }
  Result<Disk> disk = place_tracks(ImageFormat::kNfd, source, found, 0);
  if (disk.ok()) note_cut(disk.value(), cut);
  return disk;
}

// The track table leads to record lists inside the header, while `at` moves through the data area
// strictly in track number order. So a record that owns data has to move `at` even when it yields
// no sector.
Result<Disk> open_nfd_r1(const std::shared_ptr<const MemorySource>& source, const NfdHead& head) {
  const std::span<const std::uint8_t> bytes = source->bytes();
  const std::optional<NfdR1Tracks> table = read_record<NfdR1Tracks>(bytes, NfdHead::kSize);
  if (!table) return header_error("the NFD r1 track table is cut short");
  std::uint64_t at = head.header_size();
  if (at < NfdHead::kSize + NfdR1Tracks::kSize || at > bytes.size()) {
    return header_error("the NFD header size " + number(at) + " does not fit the image");
  }
  std::vector<std::vector<FoundSector>> found(NfdR1Tracks::kTrackCount);
  std::size_t cut = 0;
  for (std::size_t t = 0; t < NfdR1Tracks::kTrackCount; ++t) {
    const std::uint32_t offset = table->track_offset(t);
    // An offset of 0 means the track has no records; its list in `found` stays empty and it takes
    // up no data.
    if (offset == 0) continue;
    const std::optional<NfdR1TrackHead> track = read_record<NfdR1TrackHead>(bytes, offset);
    if (!track || offset >= head.header_size()) {
      return header_error("track " + number(t) + " of the NFD r1 image starts at " + number(offset) +
                          ", outside its header");
    }
    // Each entry is 16 bytes of the header, so the counts are bounded by it.
    const std::size_t entries = std::size_t{track->sectors()} + track->special_reads();
    if (head.header_size() - offset - NfdR1TrackHead::kSize < entries * NfdSectorRecord::kSize) {
      return header_error("track " + number(t) + " of the NFD r1 image runs past its header");
    }
    std::size_t entry = offset + NfdR1TrackHead::kSize;
    for (std::size_t k = 0; k < track->sectors(); ++k, entry += NfdSectorRecord::kSize) {
      const NfdSectorRecord r = *read_record<NfdSectorRecord>(bytes, entry);
      if (r.at(NfdSectorRecord::kN) > 6) {
        return header_error("sector " + number(k) + " of track " + number(t) + " has size code " +
                            number(r.at(NfdSectorRecord::kN)));
      }
      const std::uint32_t size = 128u << r.at(NfdSectorRecord::kN);
      // `at` may already be past the end after an earlier cut sector, and the unsigned subtraction
      // would then wrap to a huge number, so the order of the two tests matters.
      if (at <= bytes.size() && bytes.size() - at >= size) {
        found[t].push_back({r.at(NfdSectorRecord::kC), r.at(NfdSectorRecord::kH), r.at(NfdSectorRecord::kR),
                            r.at(NfdSectorRecord::kN), at, size, r.at(NfdSectorRecord::kDdam) != 0,
                            r.at(NfdSectorRecord::kStatus)});
      } else {
        ++cut;
      }
      // The sector's data, then its retry copies.
      at += std::uint64_t{size} * (1u + r.at(NfdSectorRecord::kRetries));
    }
    // Special reads make no sector on the disk, but their data lies between this track's sectors
    // and the next track's. A record of 1,024 bytes with 2 retries moves `at` by 1,024 * 3 =
    // 3,072.
    for (std::size_t k = 0; k < track->special_reads(); ++k, entry += NfdSectorRecord::kSize) {
      const NfdR1SpecialRecord r = *read_record<NfdR1SpecialRecord>(bytes, entry);
      at += std::uint64_t{r.data_size()} * (1u + r.retries());
    }
  }
  Result<Disk> disk = place_tracks(ImageFormat::kNfd, source, found, 0);
  if (disk.ok()) note_cut(disk.value(), cut);
  return disk;
}

// What a media type fixes for the whole disk; open_dim builds its sector list from such a row
// instead of from sector records.
struct DimMedia {
  std::uint8_t type;
  std::uint32_t sectors_per_track, sector_size, cylinders;
};
constexpr DimMedia kDimMedia[] = {
    {0, 8, 1024, 77}, {1, 9, 1024, 80}, {2, 15, 512, 80}, {3, 9, 1024, 80}, {9, 18, 512, 80}, {17, 26, 256, 77},
};

}  // namespace

Result<Disk> open_nfd(std::shared_ptr<const MemorySource> source) {
  const std::optional<NfdHead> head = read_record<NfdHead>(source->bytes(), 0);
  if (!head) return header_error("the NFD header is cut short");
  if (head->magic() == "T98FDDIMAGE.R0") return open_nfd_r0(source, *head);
  if (head->magic() == "T98FDDIMAGE.R1") return open_nfd_r1(source, *head);
  return header_error("no NFD magic");
}

// Stored tracks are packed behind the header, each of the same length: 15 * 512 = 7,680 bytes for
// type 2. A track not stored takes no bytes, so `at` must not move for it. Sector IDs are made
// from the position: track 5 becomes C 2, H 1, with R counting from 1.
Result<Disk> open_dim(std::shared_ptr<const MemorySource> source) {
  const std::span<const std::uint8_t> bytes = source->bytes();
  const std::optional<DimHeader> head = read_record<DimHeader>(bytes, 0);
  if (!head) return header_error("the DIM header is cut short");
  const DimMedia* media = nullptr;
  for (const DimMedia& m : kDimMedia) {
    if (m.type == head->media()) media = &m;
  }
  if (!media) return header_error("the DIM media type " + number(head->media()) + " names no disk");
  // The size code that place_tracks expects: 512 gives 2, as 128 << 2 = 512, and 1,024 gives 3.
  std::uint8_t n = 0;
  while ((128u << n) < media->sector_size) ++n;
  std::vector<std::vector<FoundSector>> found(DimHeader::kTrackCount);
  std::uint64_t at = DimHeader::kSize;
  std::size_t cut = 0;
  for (std::size_t t = 0; t < DimHeader::kTrackCount; ++t) {
    if (!head->stored(t)) continue;
    for (std::uint32_t r = 1; r <= media->sectors_per_track; ++r) {
      if (at <= bytes.size() && bytes.size() - at >= media->sector_size) {
        found[t].push_back({static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                            static_cast<std::uint8_t>(r), n, at, media->sector_size, false, 0});
      } else {
        ++cut;
      }
      at += media->sector_size;
    }
  }
  Result<Disk> disk = place_tracks(ImageFormat::kDim, source, found, media->cylinders);
  if (disk.ok()) note_cut(disk.value(), cut);
  return disk;
}

// Only the header is read here. The sectors follow it without gaps in LBA order, so one offset and
// the geometry describe the whole disk. A format other than NHD is read with the HDI layout.
Result<Disk> open_hard_disk(ImageFormat format, std::shared_ptr<const ByteSource> source) {
  std::uint64_t header_size = 0, cylinders = 0, heads = 0, spt = 0, sector_size = 0;
  if (format == ImageFormat::kNhd) {
    NhdHeader h;
    if (!source->read_at(0, h.bytes)) return header_error("the NHD header is cut short");
    if (h.magic() != "T98HDDIMAGE.R0") return header_error("no NHD magic");
    header_size = h.u32(NhdHeader::kHeaderSize);
    cylinders = h.u32(NhdHeader::kCylinders);
    heads = h.u16(NhdHeader::kHeads);
    spt = h.u16(NhdHeader::kSectorsPerTrack);
    sector_size = h.u16(NhdHeader::kSectorSize);
  } else {
    FdiHeader h;
    if (!source->read_at(0, h.bytes)) return header_error("the HDI header is cut short");
    header_size = h.at(FdiHeader::kHeaderSize);
    cylinders = h.at(FdiHeader::kCylinders);
    heads = h.at(FdiHeader::kHeads);
    spt = h.at(FdiHeader::kSectorsPerTrack);
    sector_size = h.at(FdiHeader::kSectorSize);
  }
  const char* name = format == ImageFormat::kNhd ? "NHD" : "HDI";
  if (header_size < 32 || header_size > source->size()) {
    return header_error(std::string("the ") + name + " header size " + number(header_size) + " does not fit the image");
  }
  const bool size_ok = sector_size == 256 || sector_size == 512 || sector_size == 1024 || sector_size == 2048;
  // The product is tested last, when each factor is already in range. The ranges alone would allow
  // 65,535 * 255 * 255, about 4.26 billion sectors, so the total needs its own limit of 2^31.
  if (!size_ok || heads < 1 || heads > 255 || spt < 1 || spt > 255 || cylinders < 1 || cylinders > 65535 ||
      cylinders * heads * spt > (std::uint64_t{1} << 31)) {
    return header_error(std::string("the ") + name + " geometry " + number(cylinders) + " x " + number(heads) + " x " +
                        number(spt) + " x " + number(sector_size) + " is no hard disk");
  }
  const Geometry g{static_cast<std::uint32_t>(cylinders), static_cast<std::uint32_t>(heads),
                   static_cast<std::uint32_t>(spt), static_cast<std::uint32_t>(sector_size)};
  Disk disk(format, source, g, header_size);
  // The division drops a part sector: 1,300 bytes of data at 512 each count as 2. A short image
  // still opens, and read_sector refuses just the sectors that are not there.
  const std::uint64_t held = (source->size() - header_size) / sector_size;
  if (held < g.sector_count()) {
    disk.add_note("the image is cut short: it holds " + number(held) + " of " + number(g.sector_count()) + " sectors");
  }
  return disk;
}

// The disk's data must lie in LBA order from data_offset, as open_hard_disk sets it up, because
// the source is read by offset and not through read_sector. A bad entry does not fail the call: it
// comes back with `fault` set and no disk, so callers must look at `fault` before using `disk`.
Result<std::vector<Partition>> read_partitions(const Disk& disk) {
  const Geometry& g = disk.geometry();
  const std::shared_ptr<const ByteSource>& source = disk.source();
  const std::uint64_t data_offset = disk.data_offset();
  // Read by byte offset, since 512 bytes need not be one sector: with 256-byte sectors the table
  // spans LBA 1 and 2, with 1,024-byte sectors it is the first half of LBA 1.
  std::array<std::uint8_t, PartitionRecord::kSize * PartitionRecord::kCount> table{};
  // The table is the 512 bytes from the second sector on.
  if (!source->read_at(data_offset + g.sector_size, table)) {
    return Error{ErrorCode::kMissingSector, {}, "the partition table lies past the end of the image"};
  }
  std::vector<Partition> parts;
  for (std::size_t i = 0; i < PartitionRecord::kCount; ++i) {
    const PartitionRecord r = *read_record<PartitionRecord>(table, i * PartitionRecord::kSize);
    // A 0 marks an unused slot. The partition number follows the slot, not the count so far: slots
    // 0 and 2 in use give partitions 1 and 3.
    if (r.u8(PartitionRecord::kMid) == 0) continue;
    // Cylinder, head and sector count from 0 here. With 8 heads and 17 sectors per track, cylinder
    // 1, head 0, sector 0 is (1 * 8 + 0) * 17 + 0 = LBA 136.
    const std::uint64_t start = (std::uint64_t{r.u16(PartitionRecord::kStartCylinder)} * g.heads +
                                 r.u8(PartitionRecord::kStartHead)) * g.sectors_per_track +
                                r.u8(PartitionRecord::kStartSector);
    Partition p;
    p.number = static_cast<int>(i + 1);
    std::string name(reinterpret_cast<const char*>(&r.bytes[PartitionRecord::kName]), PartitionRecord::kNameSize);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    p.name = std::move(name);
    if (start == 0 || start >= g.sector_count() || r.u16(PartitionRecord::kEndCylinder) >= g.cylinders ||
        r.u16(PartitionRecord::kStartCylinder) > r.u16(PartitionRecord::kEndCylinder)) {
      p.fault = Error{ErrorCode::kBadPartition, {},
                      "partition " + number(i + 1) + " (cylinders " + number(r.u16(PartitionRecord::kStartCylinder)) +
                          "-" + number(r.u16(PartitionRecord::kEndCylinder)) + ") lies outside the disk's " +
                          number(g.cylinders) + " cylinders"};
      parts.push_back(std::move(p));
      continue;
    }
    // The partition runs to the end of its last cylinder; its boot sector says how much of it the volume uses.
    // A file cut short still serves the files it holds (the FAT, read from
    // the file, bounds every count made from it).
    const std::uint64_t held = (source->size() - std::min(source->size(), data_offset)) / g.sector_size;
    // The end cylinder belongs to the partition, hence the + 1: end cylinder 9 with 8 heads and 17
    // sectors gives 10 * 136 = 1,360, the first LBA after it.
    const std::uint64_t end =
        std::min<std::uint64_t>(g.sector_count(), (r.u16(PartitionRecord::kEndCylinder) + 1ull) * g.heads * g.sectors_per_track);
    p.cut_short = end > held;
    // The partition becomes a Disk over the same source, whose LBA 0 is the partition's first
    // sector. A start of 136 with 512-byte sectors lies 69,632 bytes behind data_offset.
    p.disk.emplace(disk.format(), source, Geometry{static_cast<std::uint32_t>(end - start), 1, 1, g.sector_size},
                   data_offset + start * g.sector_size);
    parts.push_back(std::move(p));
  }
  return parts;
}

}  // namespace sqrp::image
