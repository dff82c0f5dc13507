// Read-only floppy disk images as sector devices: raw images known by their
// size, D88 images and Anex86 FDI images. Nothing is copied: a Disk points
// into the caller's bytes, which must outlive it and every Volume made from
// it. Every offset and count comes from the image and is checked against its
// size; no function throws.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sqrp::image {

enum class ErrorCode {
  kUnknownFormat,     // an extension or a raw image size that names no format
  kBadHeader,         // a D88 or FDI header that fails its checks
  kMissingSector,     // a sector the image does not hold
  kSectorSize,        // a sector whose data size is not the disk's sector size
  kNoFileSystem,      // neither a usable boot sector nor a known standard layout
  kClusterOutOfRange, // a cluster number past the end of the volume (or 0, 1)
  kChainLoop,         // a cluster chain that comes back to itself
  kCrossLinked,       // a cluster that two files or directories claim
  kChainTooShort,     // a chain that ends before the file size is covered
  kDirectoryLoop,     // a directory that contains itself or one of its ancestors
  kTooDeep,           // directories nested past what DOS can name
  kBadName,           // an 8.3 name no DOS writes: a control byte, a separator, no name at all
  kNotFound,          // no entry of that path
  kIsDirectory,       // a directory given where a file is needed
};

struct Error {
  ErrorCode code = ErrorCode::kUnknownFormat;
  std::string path;    // the file or directory concerned, CP932 8.3 names joined by '/'; empty for the disk
  std::string detail;  // what is wrong, in ASCII
};
// "path: detail", or the detail alone for the disk.
std::string describe(const Error& error);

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

enum class ImageFormat { kRaw, kD88, kFdi };

// Logical sector n (LBA) is cylinder n / (heads * sectors_per_track), head
// (n / sectors_per_track) % heads, sector number R = n % sectors_per_track + 1.
struct Geometry {
  std::uint32_t cylinders = 0, heads = 0, sectors_per_track = 0, sector_size = 0;
  std::uint32_t sector_count() const { return cylinders * heads * sectors_per_track; }
};

struct Sector {
  std::span<const std::uint8_t> data;  // sector_size bytes
  bool deleted_mark = false;           // D88: written with a deleted-data mark; the data is still the sector's
  std::uint8_t status = 0;             // D88: the drive's status when the sector was read, 0 when clean
};

class Disk {
 public:
  ImageFormat format() const { return format_; }
  const Geometry& geometry() const { return geometry_; }
  // The media byte a D88 header gives (0x00 2D, 0x10 2DD, 0x20 2HD), else nullopt.
  std::optional<std::uint8_t> d88_media() const { return d88_media_; }
  // Things worth knowing that are no error: truncation, deleted or damaged sectors, ignored bytes.
  const std::vector<std::string>& notes() const { return notes_; }
  // kMissingSector past the geometry or for a sector the image does not
  // hold; kSectorSize for a D88 sector whose data is of another size.
  Result<Sector> read_sector(std::uint32_t lba) const;

 private:
  struct Located {
    std::uint32_t lba;
    std::size_t offset;
    std::uint16_t size;
    bool deleted;
    std::uint8_t status;
  };
  friend Result<Disk> open_raw(std::span<const std::uint8_t> bytes);
  friend Result<Disk> open_d88(std::span<const std::uint8_t> bytes);
  friend Result<Disk> open_fdi(std::span<const std::uint8_t> bytes);
  Disk(ImageFormat format, std::span<const std::uint8_t> bytes, Geometry geometry)
      : format_(format), bytes_(bytes), geometry_(geometry) {}

  ImageFormat format_;
  std::span<const std::uint8_t> bytes_;
  Geometry geometry_;
  std::size_t data_offset_ = 0;            // raw and FDI: where sector 0 starts
  std::vector<Located> sectors_;           // D88: the sectors found, by LBA
  std::optional<std::uint8_t> d88_media_;
  std::vector<std::string> notes_;
};

// A raw image, by its size: 1,261,568 (PC-98 2HD: 77 x 2 x 8 x 1,024),
// 1,474,560 (80 x 2 x 18 x 512), 1,228,800 (2HC: 80 x 2 x 15 x 512),
// 737,280 (80 x 2 x 9 x 512), 655,360 (PC-98 2DD: 80 x 2 x 8 x 512).
Result<Disk> open_raw(std::span<const std::uint8_t> bytes);
// The first disk of a D88 image. Sectors are found by their R number on the
// track that holds them (track t: cylinder t / 2, head t % 2), those whose C
// and H say so first; the sectors per track and the sector size are those of
// most tracks.
Result<Disk> open_d88(std::span<const std::uint8_t> bytes);
// An Anex86 FDI image. An image cut short is taken, with a note; the
// sectors it lacks are missing.
Result<Disk> open_fdi(std::span<const std::uint8_t> bytes);

// The reader that the extension of `name_or_extension` names (".hdm",
// "SONGS.D88", "fdi"; ASCII case ignored): .hdm .tfd .xdf .dup .2hd raw,
// .d88 .d98 .88d D88, .fdi FDI. An unknown extension is kUnknownFormat; an
// image that fails its reader's checks is that reader's error.
Result<Disk> open_image(std::string_view name_or_extension, std::span<const std::uint8_t> bytes);

}  // namespace sqrp::image
