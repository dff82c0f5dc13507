// Songs and tables inside PC-98 disk images: names of the form IMAGE::PATH,
// an image read once and shared by the songs that come from it, and its
// listing. The image is only read, and read whole: never mapped, so a file
// that changes while it is read gives other bytes, never a signal.
#pragma once
#include <cstdint>
#include <memory>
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

// What is wrong with a part of an image, its path in UTF-8.
std::string describe_problem(const image::Error& problem);

// An image's bytes and file system, read once; read only, so the songs of a
// batch share it from any thread.
class ImageVolume {
 public:
  // Reads the image file `path` (a regular file or a block device, opened
  // without waiting) and its file system; null, with the message naming
  // the image, when it cannot.
  static std::shared_ptr<const ImageVolume> load(const std::string& path, Report& report);
  // The same from bytes in memory, named `image_name` in messages.
  static std::shared_ptr<const ImageVolume> from_bytes(const std::string& image_name, std::vector<std::uint8_t> bytes,
                                                       Report& report);
  ImageVolume(const ImageVolume&) = delete;
  ImageVolume& operator=(const ImageVolume&) = delete;

  const std::string& image_name() const { return name_; }
  const image::Listing& listing() const { return listing_; }
  // The file at `inner` (its names as the user wrote them, in UTF-8, or as
  // the image holds them); none, with the message, when it is not there or
  // cannot be read.
  std::optional<std::vector<std::uint8_t>> read(const std::string& inner, Report& report) const;
  // The bytes of an entry of the listing; none, with the message, when its
  // chain is damaged.
  std::optional<std::vector<std::uint8_t>> read(const image::Entry& entry, Report& report) const;
  // The entry of the folder holding `entry` whose name is `name` in any
  // ASCII case (8.3 or long name); null when there is none.
  const image::Entry* sibling(const image::Entry& entry, std::string_view name) const;
  // An entry's path as this host names files: each part its long name, or
  // its 8.3 name converted from code page 932 to UTF-8. Entries of the
  // listing never hold a name that could leave a folder.
  std::string host_path(const image::Entry& entry) const;

 private:
  struct Key {};

 public:
  ImageVolume(Key, std::string name, std::vector<std::uint8_t> bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {}

 private:
  std::string name_;
  std::vector<std::uint8_t> bytes_;  // what volume_ reads from
  std::optional<image::Volume> volume_;
  image::Listing listing_;
};

// The bytes of IMAGE::PATH, the image read from this host's file `image`:
// none, with the message, when the image or the file in it cannot be read.
std::optional<std::vector<std::uint8_t>> read_from_image(const ImagePath& path, Report& report);

// --list IMAGE: every folder and file the image holds, with sizes and dates,
// then what is damaged. The exit status: 0 when everything could be listed,
// 1 when the image or a part of it could not.
int list_image(const std::string& image_name, std::span<const std::uint8_t> bytes, Report& report);
// The same for the image file `path` on this host.
int list_image_file(const std::string& path, Report& report);

}  // namespace sqrp
