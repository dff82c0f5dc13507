/*
 * Turns the bytes of a floppy image into a Disk whose sectors are read by LBA. Raw and FDI images
 * store sectors in LBA order, so their openers only settle a geometry and a data offset, and
 * read_sector computes where a sector lies. D88 images, like other formats that list sectors by
 * track, go through place_tracks, which settles the geometry and builds a table sorted by LBA for
 * read_sector to search. open_image chooses the opener from the name's extension. What makes an
 * image unusable is returned as an error; lesser flaws become notes on the disk.
 */
#include "image/disk_image.h"

#include <algorithm>
#include <array>
#include <map>

#include "image/formats.h"
#include "image/image_records.h"

namespace sqrp::image {

namespace {

Error disk_error(ErrorCode code, std::string detail) { return Error{code, {}, std::move(detail)}; }

std::string number(std::uint64_t n) { return std::to_string(n); }

struct RawFormat {
  std::size_t size;
  Geometry geometry;
};
// A raw image has nothing but its length to tell its geometry, so no two rows may share a size,
// and each size must be the product of its geometry: 77 * 2 * 8 * 1,024 = 1,261,568.
constexpr std::array<RawFormat, 9> kRawFormats = {{
    {1'261'568, {77, 2, 8, 1024}},
    {1'474'560, {80, 2, 18, 512}},
    {1'228'800, {80, 2, 15, 512}},
    {737'280, {80, 2, 9, 512}},
    {655'360, {80, 2, 8, 512}},
    {368'640, {40, 2, 9, 512}},
    {327'680, {40, 2, 8, 512}},
    {184'320, {40, 1, 9, 512}},
    {163'840, {40, 1, 8, 512}},
}};


}  // namespace

std::string describe(const Error& error) {
  return error.path.empty() ? error.detail : error.path + ": " + error.detail;
}

Result<Sector> Disk::read_sector(std::uint32_t lba) const {
  const std::uint32_t size = geometry_.sector_size;
  if (lba >= geometry_.sector_count()) {
    return disk_error(ErrorCode::kMissingSector,
                      "sector " + number(lba) + " lies past the disk's " + number(geometry_.sector_count()));
  }
  std::uint64_t offset = data_offset_ + std::uint64_t{lba} * size;
  Sector sector;
  if (placed_) {
    // The binary search needs `sectors_` in rising LBA order. It stops at the first entry not
    // below `lba`, which may be a later sector, so the LBA is compared again below.
    auto it = std::lower_bound(sectors_.begin(), sectors_.end(), lba,
                               [](const PlacedSector& s, std::uint32_t n) { return s.lba < n; });
    // Taking the head from track % 2 relies on place_tracks giving its disks two heads. With 8
    // sectors per track, LBA 37 is track 4, so cylinder 2, head 0, and R is 37 % 8 + 1 = 6.
    const std::uint32_t track = lba / geometry_.sectors_per_track;
    const std::string where = "sector " + number(lba) + " (cylinder " + number(track / 2) + ", head " +
                              number(track % 2) + ", R " + number(lba % geometry_.sectors_per_track + 1) + ")";
    if (it == sectors_.end() || it->lba != lba) {
      return disk_error(ErrorCode::kMissingSector, where + " is not in the image");
    }
    if (it->size != size) {
      return disk_error(ErrorCode::kSectorSize, where + " holds " + number(it->size) + " bytes, not " + number(size));
    }
    // The stored offset replaces the computed one. A deleted mark or an error status does not stop
    // the read; both are handed on with the data.
    offset = it->offset;
    sector.deleted_mark = it->deleted;
    sector.status = it->status;
  } else if (offset > source_->size() || source_->size() - offset < size) {
    // The offset is compared with the size before the subtraction, which would otherwise wrap. A
    // last sector that is only partly there is refused whole.
    return disk_error(ErrorCode::kMissingSector, "sector " + number(lba) + " lies past the end of the image");
  }
  sector.data.resize(size);
  if (!source_->read_at(offset, sector.data)) {
    return disk_error(ErrorCode::kReadFailed, "sector " + number(lba) + " could not be read at " + number(offset));
  }
  return sector;
}

Result<Disk> open_raw(std::shared_ptr<const ByteSource> source) {
  for (const RawFormat& f : kRawFormats) {
    // The source is moved only on a match, so the error below can still ask for its size.
    if (f.size == source->size()) return Disk(ImageFormat::kRaw, std::move(source), f.geometry, 0);
  }
  return disk_error(ErrorCode::kUnknownFormat,
                    "a raw image of " + number(source->size()) + " bytes is no known floppy");
}

bool is_raw_floppy_size(std::uint64_t size) {
  return std::any_of(kRawFormats.begin(), kRawFormats.end(), [size](const RawFormat& f) { return f.size == size; });
}

Result<Disk> open_raw(std::span<const std::uint8_t> bytes) { return open_raw(std::make_shared<MemorySource>(bytes)); }

Result<Disk> open_fdi(std::shared_ptr<const ByteSource> source) {
  FdiHeader h;
  if (!source->read_at(0, h.bytes)) return disk_error(ErrorCode::kBadHeader, "the FDI header is cut short");
  const std::uint32_t header_size = h.at(FdiHeader::kHeaderSize), data_size = h.at(FdiHeader::kDataSize);
  const std::uint32_t sector_size = h.at(FdiHeader::kSectorSize), spt = h.at(FdiHeader::kSectorsPerTrack);
  const std::uint32_t heads = h.at(FdiHeader::kHeads), cylinders = h.at(FdiHeader::kCylinders);
  // Taken now because `source` is moved into the disk before the length is needed again.
  const std::uint64_t total = source->size();
  if (header_size < FdiHeader::kSize || header_size > total) {
    return disk_error(ErrorCode::kBadHeader, "the FDI header size " + number(header_size) + " does not fit the image");
  }
  // A power of two has a single bit set, so size & (size - 1) is 0: 512 & 511 = 0, but 768 & 767 =
  // 512.
  const bool size_ok = sector_size >= 128 && sector_size <= 8192 && (sector_size & (sector_size - 1)) == 0;
  if (!size_ok || spt < 1 || spt > 255 || heads < 1 || heads > 2 || cylinders < 1 || cylinders > 255) {
    return disk_error(ErrorCode::kBadHeader, "the FDI geometry " + number(cylinders) + " x " + number(heads) + " x " +
                                                 number(spt) + " x " + number(sector_size) + " is no floppy");
  }
  Disk disk(ImageFormat::kFdi, std::move(source), Geometry{cylinders, heads, spt, sector_size}, header_size);
  const std::uint64_t expected = std::uint64_t{disk.geometry().sector_count()} * sector_size;
  // A header that contradicts itself is an error, since its geometry can't be relied on; a file
  // longer or shorter than the header says only gets a note.
  if (data_size != expected) {
    return disk_error(ErrorCode::kBadHeader, "the FDI data size " + number(data_size) + " is not the geometry's " +
                                                 number(expected));
  }
  const std::uint64_t held = total - header_size;
  if (held < expected) {
    disk.add_note("the image is cut short: it holds " + number(held / sector_size) + " of " +
                  number(disk.geometry().sector_count()) + " sectors");
  } else if (held > expected) {
    disk.add_note(number(held - expected) + " bytes after the last sector are ignored");
  }
  return disk;
}

Result<Disk> open_fdi(std::span<const std::uint8_t> bytes) { return open_fdi(std::make_shared<MemorySource>(bytes)); }

// `found` is indexed by track, which is cylinder * 2 + head. One shape is chosen for the whole
// disk, then sectors are placed by track and R, whatever the shape of their own track. A sector of
// another size is placed too, and read_sector refuses it when it is asked for.
Result<Disk> place_tracks(ImageFormat format, std::shared_ptr<const ByteSource> source,
                          const std::vector<std::vector<FoundSector>>& found, std::uint32_t standard_cylinders) {
  const std::size_t tracks = found.size();
  std::map<std::pair<std::size_t, std::uint8_t>, std::size_t> shapes;  // (sector count, N) -> tracks
  for (const std::vector<FoundSector>& t : found) {
    if (!t.empty()) ++shapes[std::make_pair(t.size(), t[0].n)];
  }
  if (shapes.empty()) return disk_error(ErrorCode::kBadHeader, "the image holds no sector");
  // The shape of most tracks, the first one met on a tie.
  std::pair<std::size_t, std::uint8_t> shape{};
  std::size_t best = 0, best_first = tracks;
  // The map runs in order of shape, not of track, so the first track of each shape has to be
  // looked up to settle a tie. If 8 sectors of N 3 and 9 of N 2 have five tracks each and track 0
  // is of the second kind, that one replaces the first, as 0 is below best_first.
  for (const auto& [key, n] : shapes) {
    std::size_t first = tracks;
    for (std::size_t t = 0; t < tracks && first == tracks; ++t) {
      if (!found[t].empty() && found[t].size() == key.first && found[t][0].n == key.second) first = t;
    }
    if (n > best || (n == best && first < best_first)) {
      shape = key;
      best = n;
      best_first = first;
    }
  }
  // D88 size codes arrive here unchecked, and a larger one would spoil the shift that gives the
  // sector size. R is one byte, so more than 255 sectors could not be numbered from 1.
  if (shape.second > 6 || shape.first > 255) {
    return disk_error(ErrorCode::kBadHeader, "most tracks hold " + number(shape.first) + " sectors of size code " +
                                                 number(shape.second) + ", no floppy format");
  }
  const std::uint32_t spt = static_cast<std::uint32_t>(shape.first);
  std::size_t last_track = 0;
  for (std::size_t t = 0; t < tracks; ++t) {
    if (!found[t].empty()) last_track = t;
  }
  // Tracks never formatted are left out of an image; the disk still has the
  // cylinders of its type (2HD 77, 2DD 80, 2D 40), whose sectors are missing.
  // Without a disk type, 1,024-byte sectors make a 2HD disk of 77 cylinders, others one of 80.
  if (standard_cylinders == 0) standard_cylinders = shape.second == 3 ? 77 : 80;
  // The image may go beyond the usual count: a last track of 163 gives 163 / 2 + 1 = 82 cylinders
  // even where 80 are standard.
  const std::uint32_t cylinders = std::max(static_cast<std::uint32_t>(last_track / 2 + 1), standard_cylinders);
  std::vector<PlacedSector> placed;
  std::size_t deleted = 0, damaged = 0, unplaced = 0;
  for (std::size_t t = 0; t <= last_track; ++t) {
    // R number -> the sector taken for it; one whose C and H match the track wins.
    std::map<std::uint8_t, const FoundSector*> by_r;
    for (const FoundSector& f : found[t]) {
      // An R beyond the track would land on another track's LBA: on a disk of 9 sectors per track,
      // R 10 is the next track's R 1.
      if (f.r < 1 || f.r > spt) {
        ++unplaced;
        continue;
      }
      const bool matches = f.c == t / 2 && f.h == t % 2;
      // emplace keeps the sector already held for this R. Whether or not the newcomer takes over,
      // one of the two is left without a place, so `unplaced` rises once. A sector with the wrong
      // C or H is still used when no better one turns up.
      auto [it, fresh] = by_r.emplace(f.r, &f);
      if (!fresh) {
        const bool held_matches = it->second->c == t / 2 && it->second->h == t % 2;
        if (matches && !held_matches) it->second = &f;
        ++unplaced;
      }
    }
    for (const auto& [r, f] : by_r) {
      // Tracks rise, and `by_r` gives R in rising order, so `placed` comes out sorted without
      // repeats, as read_sector's search needs. With 8 sectors per track, track 3, R 2 is 3 * 8 +
      // 1 = 25.
      const std::uint32_t lba = static_cast<std::uint32_t>(t) * spt + (r - 1u);
      placed.push_back({lba, f->offset, f->size, f->deleted, f->status});
      if (f->deleted) ++deleted;
      if (f->status != 0 && f->status != 0x10) ++damaged;
    }
  }
  // Two heads even for a one-sided image, since the LBAs above count both sides; the other side's
  // sectors read as missing.
  Disk disk(format, std::move(source), Geometry{cylinders, 2, spt, 128u << shape.second}, std::move(placed));
  auto sectors = [](std::size_t n) { return n == 1 ? std::string("1 sector") : number(n) + " sectors"; };
  if (deleted) disk.add_note(sectors(deleted) + " with a deleted-data mark, data read as stored");
  if (damaged) disk.add_note(sectors(damaged) + " read with an error status when the image was made");
  if (unplaced) disk.add_note(sectors(unplaced) + " with no place on the disk (R number or repeat), ignored");
  return disk;
}

namespace {

// The D88 disk whose header is at `base` of `all`; `disk_size` is set to its size.
Result<Disk> d88_disk_at(const std::shared_ptr<const MemorySource>& source, std::size_t base, std::size_t& disk_size) {
  const std::span<const std::uint8_t> all = source->bytes();
  std::optional<D88Header> h = read_record<D88Header>(all, base);
  if (!h) return disk_error(ErrorCode::kBadHeader, "the D88 header is cut short");
  const std::uint8_t media = h->media();
  if (media != 0x00 && media != 0x10 && media != 0x20 && media != 0x30 && media != 0x40) {
    return disk_error(ErrorCode::kBadHeader, "the D88 media byte " + number(media) + " names no disk type");
  }
  disk_size = h->disk_size();
  if (disk_size > all.size() - base) {
    return disk_error(ErrorCode::kBadHeader, "the D88 disk size " + number(disk_size) + " is past the image's " +
                                                 number(all.size() - base) + " bytes");
  }
  // Some writers keep 160 track offsets and start the first track at 0x2A0:
  // the table ends where the first track begins.
  std::size_t table_end = D88Header::kSize;
  // An offset may lower the end only if it lies behind its own table entry. With a first track at
  // 0x2A0 the end drops to 672, leaving 160 entries. Later entries are then track data, but entry
  // 160 would need an offset of at least 676, so such bytes can't lower the end again.
  for (std::size_t t = 0; t < D88Header::kTrackCount; ++t) {
    std::uint32_t offset = h->track_offset(t);
    if (offset != 0 && offset < table_end && offset >= D88Header::kTracks + 4 * t + 4) table_end = offset;
  }
  if (disk_size < table_end) {
    return disk_error(ErrorCode::kBadHeader, "the D88 disk size " + number(disk_size) + " leaves no room for its header");
  }
  const std::span<const std::uint8_t> disk_bytes = all.subspan(base, disk_size);
  const std::size_t tracks = (table_end - D88Header::kTracks) / 4;

  // Walk each track's sectors; every header and its data must lie inside the disk.
  std::vector<std::vector<FoundSector>> found(tracks);
  // Tracks that do not overlap hold no more bytes than the disk; more means
  // tracks that share bytes, which would be read again and again.
  std::size_t bytes_left = disk_size - table_end;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // where each track's bytes begin and end
  for (std::size_t t = 0; t < tracks; ++t) {
    std::uint32_t offset = h->track_offset(t);
    if (offset == 0) continue;
    if (offset < table_end || offset >= disk_size) {
      return disk_error(ErrorCode::kBadHeader, "track " + number(t) + " starts at " + number(offset) +
                                                   ", outside the disk's " + number(disk_size) + " bytes");
    }
    std::size_t at = offset;
    // The first sector's header tells how many sectors the track has, so the count starts at 1 to
    // get that header read. The counts in later headers are not used, and a count of 0 still
    // leaves the one sector.
    std::size_t count = 1;
    for (std::size_t k = 0; k < count; ++k) {
      std::optional<D88SectorHeader> s = read_record<D88SectorHeader>(disk_bytes, at);
      if (!s || disk_size - at - D88SectorHeader::kSize < s->data_size()) {
        return disk_error(ErrorCode::kBadHeader, "sector " + number(k) + " of track " + number(t) +
                                                     " runs past the end of the disk");
      }
      const std::size_t taken = D88SectorHeader::kSize + s->data_size();
      // This budget stops a track list that repeats the same bytes while it is being walked.
      // Tracks that share bytes but fit the budget are found by the comparison of spans below.
      if (taken > bytes_left) return disk_error(ErrorCode::kBadHeader, "the D88 tracks overlap");
      bytes_left -= taken;
      if (k == 0) count = s->sector_count();
      found[t].push_back({s->c(), s->h(), s->r(), s->n(), base + at + D88SectorHeader::kSize, s->data_size(),
                          s->deleted(), s->status()});
      at += taken;
    }
    spans.emplace_back(offset, at);
  }
  std::sort(spans.begin(), spans.end());
  // Tracks may be stored in any order. Once sorted by start, comparing neighbours is enough: if
  // each track starts no earlier than the one before it ends, no two overlap.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) {
      return disk_error(ErrorCode::kBadHeader, "two D88 tracks share the bytes at " + number(spans[i].first));
    }
  }
  const std::uint32_t standard_cylinders = media == 0x20 ? 77 : media == 0x10 || media == 0x40 ? 80 : 40;
  Result<Disk> disk = place_tracks(ImageFormat::kD88, source, found, standard_cylinders);
  if (!disk.ok()) {
    Error e = disk.error();
    // This compares the message text, so a change of wording in place_tracks has to be made here
    // too.
    if (e.detail == "the image holds no sector") e.detail = "the D88 image holds no sector";
    return e;
  }
  disk->set_d88_media(media);
  return disk;
}

}  // namespace

// Disks follow one another, each starting where the last one's size ends. A fault in the first
// disk fails the call; a later one ends the walk, as the next start is then unknown, and becomes a
// note on the last good disk. An empty source gives an empty list, not an error.
Result<std::vector<Disk>> open_d88_disks(std::shared_ptr<const MemorySource> source) {
  std::vector<Disk> disks;
  std::size_t base = 0;
  // Each disk holds at least its header, so the walk ends.
  while (base < source->size()) {
    std::size_t disk_size = 0;
    Result<Disk> disk = d88_disk_at(source, base, disk_size);
    if (!disk.ok()) {
      if (disks.empty()) return disk.error();
      // Bytes after the last disk that make no disk are said, not read.
      disks.back().add_note(number(source->size() - base) + " bytes after disk " + number(disks.size()) +
                            " are no D88 disk (" + disk.error().detail + "), ignored");
      break;
    }
    disks.push_back(std::move(disk).value());
    base += disk_size;
  }
  return disks;
}

Result<Disk> open_d88(std::span<const std::uint8_t> bytes) {
  std::size_t disk_size = 0;
  Result<Disk> disk = d88_disk_at(std::make_shared<MemorySource>(bytes), 0, disk_size);
  if (disk.ok() && disk_size < bytes.size()) {
    disk->add_note(number(bytes.size() - disk_size) + " bytes after the first disk are ignored");
  }
  return disk;
}

Result<Disk> open_image(std::string_view name_or_extension, std::span<const std::uint8_t> bytes) {
  // A bare extension ("fdi") is a name of that extension.
  std::string name;
  if (name_or_extension.find('.') == std::string_view::npos) name = ".";
  name += name_or_extension;
  const std::optional<ImageFormat> format = format_of_extension(name);
  // Hard disk formats are known names as well, but they are refused here.
  if (!format || format_info(*format).kind != ImageKind::kFloppy) {
    return disk_error(ErrorCode::kUnknownFormat, "the name \"" + name + "\" names no floppy image format");
  }
  const auto source = std::make_shared<MemorySource>(bytes);
  switch (*format) {
    case ImageFormat::kD88: return open_d88(bytes);
    case ImageFormat::kFdi: return open_fdi(source);
    case ImageFormat::kNfd: return open_nfd(source);
    case ImageFormat::kDim: return open_dim(source);
    // Any other floppy extension is taken as a raw image, which open_raw then judges by its length
    // alone.
    default: return open_raw(source);
  }
}

}  // namespace sqrp::image
