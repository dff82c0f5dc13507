// Songs and tables inside PC-98 disk images: names of the form IMAGE::PATH,
// the songs an image holds, and its listing. The image is only read.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/fat_volume.h"
#include "report/report.h"

namespace sqrp {

// "GAME.D88::MUSIC/OPENING.SEQ": the image and the path inside it, when the
// part before the first "::" names a disk image by its extension.
struct ImagePath {
  std::string image;
  std::string inner;
};
std::optional<ImagePath> split_image_path(std::string_view name);
// True when the name's extension is one of a disk image (.hdm .tfd .xdf
// .dup .2hd .d88 .d98 .88d .fdi, in any case).
bool has_image_extension(std::string_view name);
// No floppy image comes near this size; a larger file is not read as one.
inline constexpr std::size_t kImageSizeLimit = std::size_t{16} << 20;

// An image's file system, read from the image's bytes (which must outlive it).
class ImageVolume {
 public:
  // The volume and its listing, or the reason none could be read (shown
  // through `report`, naming `image_name`).
  static std::optional<ImageVolume> open(const std::string& image_name, std::span<const std::uint8_t> bytes,
                                         Report& report);

  const image::Listing& listing() const { return listing_; }
  // The file at `inner` (its names as the user wrote them, in UTF-8, or as
  // the image holds them); none, with the message, when it is not there or
  // cannot be read.
  std::optional<std::vector<std::uint8_t>> read(const std::string& inner, Report& report) const;
  // The bytes of an entry of the listing; none, with the message, when its
  // chain is damaged.
  std::optional<std::vector<std::uint8_t>> read(const image::Entry& entry, Report& report) const;
  // An entry's path as this host names files: each part its long name, or
  // its 8.3 name converted from code page 932 to UTF-8.
  std::string host_path(const image::Entry& entry) const;

 private:
  ImageVolume(std::string name, image::Volume volume, image::Listing listing)
      : name_(std::move(name)), volume_(std::move(volume)), listing_(std::move(listing)) {}
  std::string name_;
  image::Volume volume_;
  image::Listing listing_;
};

// The bytes of IMAGE::PATH, the image read from this host's file `image`:
// none, with the message, when the image or the file in it cannot be read.
std::optional<std::vector<std::uint8_t>> read_from_image(const ImagePath& path, Report& report);

// The songs (names ending in .SEQ, in any case) of the image file `image`,
// as this host names them (see host_path), in byte order; none, with `why`
// set, when the image cannot be read.
std::vector<std::string> image_songs(const std::string& image, std::string& why);

// --list IMAGE: every folder and file the image holds, with sizes and dates,
// then what is damaged. The exit status: 0 when the image could be read.
int list_image(const std::string& image_name, std::span<const std::uint8_t> bytes, Report& report);
// The same for the image file `path` on this host.
int list_image_file(const std::string& path, Report& report);

}  // namespace sqrp
