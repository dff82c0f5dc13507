// Read-only disk images as sector devices: raw floppies known by their
// size, D88, FDI, NFD and DIM floppies, HDI and NHD hard disks and their
// partitions. Sectors are read through a ByteSource: bytes in memory (a
// floppy) or a file read piece by piece (a hard disk). Every offset and
// count comes from the image and is checked against its size; no function
// throws.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sqrp/image.h"

namespace sqrp::image {

// A value, or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : error_(std::move(error)) {}
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }
  // Only when !ok().
  const Error& error() const { return error_; }

 private:
  std::optional<T> value_;
  Error error_;
};

enum class ImageFormat { kRaw, kD88, kFdi, kNfd, kDim, kHdi, kNhd };

// Logical sector n (LBA) is cylinder n / (heads * sectors_per_track), head
// (n / sectors_per_track) % heads, sector number R = n % sectors_per_track + 1.
struct Geometry {
  std::uint32_t cylinders = 0, heads = 0, sectors_per_track = 0, sector_size = 0;
  std::uint32_t sector_count() const { return cylinders * heads * sectors_per_track; }
};

struct Sector {
  std::vector<std::uint8_t> data;  // sector_size bytes
  bool deleted_mark = false;       // D88, NFD: written with a deleted-data mark; the data is still the sector's
  std::uint8_t status = 0;         // D88, NFD: the drive's status when the sector was read, 0 when clean
};

// Where a sector of a track-by-track image (D88, NFD, DIM) lies.
struct PlacedSector {
  std::uint32_t lba;
  std::uint64_t offset;
  std::uint32_t size;
  bool deleted;
  std::uint8_t status;
};

class Disk {
 public:
  // Sectors one after another from `offset` of `source`.
  Disk(ImageFormat format, std::shared_ptr<const ByteSource> source, Geometry geometry, std::uint64_t offset)
      : format_(format), source_(std::move(source)), geometry_(geometry), data_offset_(offset) {}
  // Sectors where `sectors` (sorted by LBA) places them.
  Disk(ImageFormat format, std::shared_ptr<const ByteSource> source, Geometry geometry,
       std::vector<PlacedSector> sectors)
      : format_(format), source_(std::move(source)), geometry_(geometry), placed_(true), sectors_(std::move(sectors)) {}

  ImageFormat format() const { return format_; }
  const Geometry& geometry() const { return geometry_; }
  const std::shared_ptr<const ByteSource>& source() const { return source_; }
  // Where sector 0 lies in the source (linear images).
  std::uint64_t data_offset() const { return data_offset_; }
  // The media byte a D88 header gives (0x00 2D, 0x10 2DD, 0x20 2HD), else nullopt.
  std::optional<std::uint8_t> d88_media() const { return d88_media_; }
  void set_d88_media(std::uint8_t media) { d88_media_ = media; }
  // Things worth knowing that are no error: truncation, deleted or damaged sectors, ignored bytes.
  const std::vector<std::string>& notes() const { return notes_; }
  void add_note(std::string note) { notes_.push_back(std::move(note)); }
  // kMissingSector past the geometry or for a sector the image does not
  // hold; kSectorSize for a sector whose data is of another size;
  // kReadFailed when the source cannot give its bytes.
  Result<Sector> read_sector(std::uint32_t lba) const;

 private:
  ImageFormat format_;
  std::shared_ptr<const ByteSource> source_;
  Geometry geometry_;
  std::uint64_t data_offset_ = 0;     // linear images: where sector 0 starts
  bool placed_ = false;               // true: sectors_ says where each sector is
  std::vector<PlacedSector> sectors_;
  std::optional<std::uint8_t> d88_media_;
  std::vector<std::string> notes_;
};

// The readers of each container. Those that take bytes read them in place:
// the bytes must outlive the Disk and every Volume made from it.
//
// A raw floppy, by its size: 1,261,568 (PC-98 2HD: 77 x 2 x 8 x 1,024),
// 1,474,560 (2HQ: 80 x 2 x 18 x 512), 1,228,800 (2HC: 80 x 2 x 15 x 512),
// 737,280 and 655,360 (2DD: 80 x 2 x 9 or 8 x 512), 368,640 and 327,680
// (2D: 40 x 2 x 9 or 8 x 512), 184,320 and 163,840 (40 x 1 x 9 or 8 x 512).
Result<Disk> open_raw(std::span<const std::uint8_t> bytes);
Result<Disk> open_raw(std::shared_ptr<const ByteSource> source);
// The first disk of a D88 image. Sectors are found by their R number on the
// track that holds them (track t: cylinder t / 2, head t % 2), those whose C
// and H say so first; the sectors per track and the sector size are those of
// most tracks.
Result<Disk> open_d88(std::span<const std::uint8_t> bytes);
// Every disk of a D88 file: each begins where the one before it ends.
Result<std::vector<Disk>> open_d88_disks(std::shared_ptr<const MemorySource> source);
// An Anex86 FDI image. An image cut short is taken, with a note; the
// sectors it lacks are missing.
Result<Disk> open_fdi(std::span<const std::uint8_t> bytes);
Result<Disk> open_fdi(std::shared_ptr<const ByteSource> source);
// NFD r0 and r1 images, found by their magic.
Result<Disk> open_nfd(std::shared_ptr<const MemorySource> source);
// A DIM image.
Result<Disk> open_dim(std::shared_ptr<const MemorySource> source);
// Whether `size` is that of a raw floppy of the table above.
bool is_raw_floppy_size(std::uint64_t size);

// The reader that the extension of `name_or_extension` names (".hdm",
// "SONGS.D88", "fdi"; ASCII case ignored), for floppy images: raw, D88
// (its first disk), FDI, NFD, DIM. An unknown extension is kUnknownFormat;
// an image that fails its reader's checks is that reader's error.
Result<Disk> open_image(std::string_view name_or_extension, std::span<const std::uint8_t> bytes);

// What the readers share: a placed-sector table made from the sectors found
// on each track (track t: cylinder t / 2, head t % 2), by R number.
struct FoundSector {
  std::uint8_t c, h, r, n;
  std::uint64_t offset;
  std::uint32_t size;
  bool deleted;
  std::uint8_t status;
};
// `standard_cylinders`: those of the disk's type, whose sectors exist even
// where the image holds no track; 0: 77 for 1,024-byte sectors, else 80.
Result<Disk> place_tracks(ImageFormat format, std::shared_ptr<const ByteSource> source,
                          const std::vector<std::vector<FoundSector>>& tracks, std::uint32_t standard_cylinders);

}  // namespace sqrp::image
