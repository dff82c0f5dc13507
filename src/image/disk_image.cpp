/*
 * Recognises a floppy image held in memory and maps logical sector numbers to the bytes that hold
 * them. open_image picks an opener by extension, and the opener checks the image's sizes and
 * offsets before it hands out a Disk. Raw and FDI images lie in sector order, so read_sector
 * computes an offset; for D88, open_d88 walks the tracks once and leaves a table that read_sector
 * searches. Oddities that do not stop an FDI or D88 image from being read become notes on the
 * Disk.
 */
#include "image/disk_image.h"

#include <algorithm>
#include <array>
#include <map>

#include "image/image_records.h"

namespace sqrp::image {

namespace {

Error disk_error(ErrorCode code, std::string detail) { return Error{code, {}, std::move(detail)}; }

std::string number(std::uint64_t n) { return std::to_string(n); }

struct RawFormat {
  std::size_t size;
  Geometry geometry;
};
// Each size is the product of its geometry (77 x 2 x 8 x 1,024 = 1,261,568) and no two are equal,
// so the byte count alone picks the row.
constexpr std::array<RawFormat, 5> kRawFormats = {{
    {1'261'568, {77, 2, 8, 1024}},
    {1'474'560, {80, 2, 18, 512}},
    {1'228'800, {80, 2, 15, 512}},
    {737'280, {80, 2, 9, 512}},
    {655'360, {80, 2, 8, 512}},
}};

// Directories go first, so that a dot in a folder's name is not taken for the extension's:
// "a.b/SONGS.D88" gives "d88". A name without a dot comes back whole, which lets a bare "fdi"
// work.
std::string lower_extension(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
  std::string out(ext);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// One sector header walked in a D88 track.
struct D88Found {
  D88SectorHeader header;
  // Counted from the start of the image and past the sector's header, so it goes into Located
  // unchanged.
  std::size_t data_offset;
};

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
  if (format_ != ImageFormat::kD88) {
    std::size_t offset = data_offset_ + std::size_t{lba} * size;
    // The first test keeps the subtraction from wrapping. open_fdi accepts an image cut short, so
    // the sectors it lacks are refused here.
    if (offset > bytes_.size() || bytes_.size() - offset < size) {
      return disk_error(ErrorCode::kMissingSector, "sector " + number(lba) + " lies past the end of the image");
    }
    return Sector{bytes_.subspan(offset, size), false, 0};
  }
  // The binary search relies on sectors_ being in rising LBA order, which open_d88 ensures by the
  // order in which it appends.
  auto it = std::lower_bound(sectors_.begin(), sectors_.end(), lba,
                             [](const Located& s, std::uint32_t n) { return s.lba < n; });
  // D88 geometry has two heads in every case. With 8 sectors per track, LBA 19 is track 2:
  // cylinder 1, head 0, R 4.
  const std::uint32_t track = lba / geometry_.sectors_per_track;
  const std::string where = "sector " + number(lba) + " (cylinder " + number(track / 2) + ", head " +
                            number(track % 2) + ", R " + number(lba % geometry_.sectors_per_track + 1) + ")";
  if (it == sectors_.end() || it->lba != lba) {
    return disk_error(ErrorCode::kMissingSector, where + " is not in the image");
  }
  if (it->size != size) {
    return disk_error(ErrorCode::kSectorSize, where + " holds " + number(it->size) + " bytes, not " + number(size));
  }
  return Sector{bytes_.subspan(it->offset, size), it->deleted, it->status};
}

// Only an exact size matches, so a raw image that is cut short or has extra bytes is refused,
// where open_fdi would add a note.
Result<Disk> open_raw(std::span<const std::uint8_t> bytes) {
  for (const RawFormat& f : kRawFormats) {
    if (f.size == bytes.size()) return Disk(ImageFormat::kRaw, bytes, f.geometry);
  }
  return disk_error(ErrorCode::kUnknownFormat, "a raw image of " + number(bytes.size()) + " bytes is no known floppy");
}

Result<Disk> open_fdi(std::span<const std::uint8_t> bytes) {
  std::optional<FdiHeader> h = read_record<FdiHeader>(bytes, 0);
  if (!h) return disk_error(ErrorCode::kBadHeader, "the FDI header is cut short");
  const std::uint32_t header_size = h->at(FdiHeader::kHeaderSize), data_size = h->at(FdiHeader::kDataSize);
  const std::uint32_t sector_size = h->at(FdiHeader::kSectorSize), spt = h->at(FdiHeader::kSectorsPerTrack);
  const std::uint32_t heads = h->at(FdiHeader::kHeads), cylinders = h->at(FdiHeader::kCylinders);
  // The upper bound also keeps the later subtraction of header_size from wrapping.
  if (header_size < FdiHeader::kSize || header_size > bytes.size()) {
    return disk_error(ErrorCode::kBadHeader, "the FDI header size " + number(header_size) + " does not fit the image");
  }
  // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999 is
  // 992. The limits here and below keep the sector count at 255 x 2 x 255 = 130,050 or less, well
  // within 32 bits.
  const bool size_ok = sector_size >= 128 && sector_size <= 8192 && (sector_size & (sector_size - 1)) == 0;
  if (!size_ok || spt < 1 || spt > 255 || heads < 1 || heads > 2 || cylinders < 1 || cylinders > 255) {
    return disk_error(ErrorCode::kBadHeader, "the FDI geometry " + number(cylinders) + " x " + number(heads) + " x " +
                                                 number(spt) + " x " + number(sector_size) + " is no floppy");
  }
  Disk disk(ImageFormat::kFdi, bytes, Geometry{cylinders, heads, spt, sector_size});
  // The header states the data size twice, directly and through its geometry, and the two must
  // agree. The bytes really held are compared separately and may differ.
  const std::uint64_t expected = std::uint64_t{disk.geometry_.sector_count()} * sector_size;
  if (data_size != expected) {
    return disk_error(ErrorCode::kBadHeader, "the FDI data size " + number(data_size) + " is not the geometry's " +
                                                 number(expected));
  }
  disk.data_offset_ = header_size;
  const std::size_t held = bytes.size() - header_size;
  if (held < expected) {
    // The division rounds down, so a sector held only in part is not counted.
    disk.notes_.push_back("the image is cut short: it holds " + number(held / sector_size) + " of " +
                          number(disk.geometry_.sector_count()) + " sectors");
  } else if (held > expected) {
    disk.notes_.push_back(number(held - expected) + " bytes after the last sector are ignored");
  }
  return disk;
}

// Works in passes: finds where the track table ends, walks the listed tracks while checking bounds
// and overlap, takes the commonest track shape as the geometry, then gives each sector its LBA. No
// sector is placed until the whole walk has passed.
Result<Disk> open_d88(std::span<const std::uint8_t> bytes) {
  std::optional<D88Header> h = read_record<D88Header>(bytes, 0);
  if (!h) return disk_error(ErrorCode::kBadHeader, "the D88 header is cut short");
  const std::uint8_t media = h->media();
  if (media != 0x00 && media != 0x10 && media != 0x20 && media != 0x30 && media != 0x40) {
    return disk_error(ErrorCode::kBadHeader, "the D88 media byte " + number(media) + " names no disk type");
  }
  const std::uint32_t disk_size = h->disk_size();
  if (disk_size > bytes.size()) {
    return disk_error(ErrorCode::kBadHeader, "the D88 disk size " + number(disk_size) + " is past the image's " +
                                                 number(bytes.size()) + " bytes");
  }
  // Some writers keep 160 track offsets and start the first track at 0x2A0:
  // the table ends where the first track begins.
  std::size_t table_end = D88Header::kSize;
  for (std::size_t t = 0; t < D88Header::kTrackCount; ++t) {
    std::uint32_t offset = h->track_offset(t);
    // An offset moves the end only if it lies past its own entry. Once the end has moved, the loop
    // may read track data as offsets, but these cannot move it again: they would have to lie below
    // the end and above an entry that is itself beyond it.
    if (offset != 0 && offset < table_end && offset >= D88Header::kTracks + 4 * t + 4) table_end = offset;
  }
  // Without this check, the subtraction that sets bytes_left could wrap.
  if (disk_size < table_end) {
    return disk_error(ErrorCode::kBadHeader, "the D88 disk size " + number(disk_size) + " leaves no room for its header");
  }
  const std::span<const std::uint8_t> disk_bytes = bytes.first(disk_size);
  const std::size_t tracks = (table_end - D88Header::kTracks) / 4;

  // Walk each track's sectors; every header and its data must lie inside the disk.
  std::vector<std::vector<D88Found>> found(tracks);
  std::map<std::pair<std::size_t, std::uint8_t>, std::size_t> shapes;  // (sector count, N) -> tracks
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
    // One sector is assumed until the first header has been read; that header's count then holds
    // for the whole track. A count of 0 still keeps the first sector.
    std::size_t count = 1;
    for (std::size_t k = 0; k < count; ++k) {
      std::optional<D88SectorHeader> s = read_record<D88SectorHeader>(disk_bytes, at);
      // The missing header is tested first, because the room left for data is worked out only
      // behind a header that was read.
      if (!s || disk_size - at - D88SectorHeader::kSize < s->data_size()) {
        return disk_error(ErrorCode::kBadHeader, "sector " + number(k) + " of track " + number(t) +
                                                     " runs past the end of the disk");
      }
      const std::size_t taken = D88SectorHeader::kSize + s->data_size();
      if (taken > bytes_left) return disk_error(ErrorCode::kBadHeader, "the D88 tracks overlap");
      bytes_left -= taken;
      if (k == 0) count = s->sector_count();
      found[t].push_back({*s, at + D88SectorHeader::kSize});
      at += taken;
    }
    spans.emplace_back(offset, at);
    if (found[t].empty()) continue;
    ++shapes[std::make_pair(found[t].size(), found[t][0].header.n())];
  }
  if (shapes.empty()) return disk_error(ErrorCode::kBadHeader, "the D88 image holds no sector");
  // The byte budget misses an overlap when the disk has bytes to spare: tracks at 1000-1300 and
  // 1200-1500 spend only 600. Once sorted by start, any overlap shows between two neighbours.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) {
      return disk_error(ErrorCode::kBadHeader, "two D88 tracks share the bytes at " + number(spans[i].first));
    }
  }

  // The shape of most tracks, the first one met on a tie.
  std::pair<std::size_t, std::uint8_t> shape{};
  std::size_t best = 0, best_first = tracks;
  // The map runs in key order, not track order, so a tie needs each shape's first track. If track
  // 0 has 9 sectors and track 1 has 8, with the same N, the 8 comes up first but the 9 replaces it
  // because track 0 is earlier.
  for (const auto& [key, n] : shapes) {
    std::size_t first = tracks;
    for (std::size_t t = 0; t < tracks && first == tracks; ++t) {
      if (!found[t].empty() && found[t].size() == key.first && found[t][0].header.n() == key.second) first = t;
    }
    if (n > best || (n == best && first < best_first)) {
      shape = key;
      best = n;
      best_first = first;
    }
  }
  // Size code 6 gives 128 << 6 = 8,192 bytes, the largest size open_fdi takes too. R is a single
  // byte counted from 1, so it can number no more than 255 sectors.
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
  const std::uint32_t standard_cylinders = media == 0x20 ? 77 : media == 0x10 || media == 0x40 ? 80 : 40;
  // Tracks past the standard count extend the disk: a last track of 163 gives 82 cylinders even
  // where the type has 80. A 2HD image that stops at track 9 still gets 77.
  const std::uint32_t cylinders = std::max(static_cast<std::uint32_t>(last_track / 2 + 1), standard_cylinders);
  Disk disk(ImageFormat::kD88, bytes, Geometry{cylinders, 2, spt, 128u << shape.second});
  disk.d88_media_ = media;

  std::size_t deleted = 0, damaged = 0, unplaced = 0;
  for (std::size_t t = 0; t <= last_track; ++t) {
    // R number -> the sector taken for it; one whose C and H match the track wins.
    std::map<std::uint8_t, const D88Found*> by_r;
    for (const D88Found& f : found[t]) {
      const std::uint8_t r = f.header.r();
      // Such an R would land in another track's range: with 8 sectors per track, R 9 on track 0
      // would become LBA 8, which is R 1 of track 1.
      if (r < 1 || r > spt) {
        ++unplaced;
        continue;
      }
      const bool matches = f.header.c() == t / 2 && f.header.h() == t % 2;
      auto [it, fresh] = by_r.emplace(r, &f);
      // The sector met first keeps the place unless only the later one has the track's own C and
      // H. Either way one of the two is dropped, so the count rises by one.
      if (!fresh) {
        const bool held_matches = it->second->header.c() == t / 2 && it->second->header.h() == t % 2;
        if (matches && !held_matches) it->second = &f;
        ++unplaced;
      }
    }
    // by_r runs in rising R and the tracks in rising t, which gives sectors_ the order read_sector
    // needs. Its pointers stay valid because found no longer changes after the walk.
    for (const auto& [r, f] : by_r) {
      // Track 3 with 8 sectors per track and R 5 gives 3 x 8 + 4 = 28.
      const std::uint32_t lba = static_cast<std::uint32_t>(t) * spt + (r - 1u);
      disk.sectors_.push_back({lba, f->data_offset, f->header.data_size(), f->header.deleted(), f->header.status()});
      if (f->header.deleted()) ++deleted;
      // Status 0x10 is not counted as damage, but it is stored and reaches the caller of
      // read_sector like any other.
      if (f->header.status() != 0 && f->header.status() != 0x10) ++damaged;
    }
  }
  auto sectors = [](std::size_t n) { return n == 1 ? std::string("1 sector") : number(n) + " sectors"; };
  if (deleted) disk.notes_.push_back(sectors(deleted) + " with a deleted-data mark, data read as stored");
  if (damaged) disk.notes_.push_back(sectors(damaged) + " read with an error status when the image was made");
  if (unplaced) disk.notes_.push_back(sectors(unplaced) + " with no place on the disk (R number or repeat), ignored");
  if (disk_size < bytes.size()) {
    disk.notes_.push_back(number(bytes.size() - disk_size) + " bytes after the first disk are ignored");
  }
  return disk;
}

// The contents play no part in the choice: a D88 image named .hdm goes to open_raw and is judged
// by its size alone.
Result<Disk> open_image(std::string_view name_or_extension, std::span<const std::uint8_t> bytes) {
  const std::string ext = lower_extension(name_or_extension);
  if (ext == "hdm" || ext == "tfd" || ext == "xdf" || ext == "dup" || ext == "2hd") return open_raw(bytes);
  if (ext == "d88" || ext == "d98" || ext == "88d") return open_d88(bytes);
  if (ext == "fdi") return open_fdi(bytes);
  return disk_error(ErrorCode::kUnknownFormat, "the extension \"" + ext + "\" names no disk image format");
}

}  // namespace sqrp::image
