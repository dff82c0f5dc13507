// Songs and tables inside PC-98 disk images: names of the form IMAGE::PATH,
// an image opened once and shared by the songs that come from it, and its
// listing. The image is only read, never mapped, so a file that changes
// while it is read gives other bytes or a read error, never a signal. A
// floppy is read whole; a hard disk sector by sector as its files need.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cstdio>

#include "sqrp/image.h"
#include "sqrp/report.h"

namespace sqrp {

// "GAME.D88::MUSIC/OPENING.SEQ": the image and the path inside it, when the
// part before the first "::" names a disk image: by an extension of the
// table of formats, or by its content (a file that is one, whatever its name).
struct ImagePath {
  std::string image;
  std::string inner;
};
std::optional<ImagePath> split_image_path(std::string_view name);
// True when the name's extension is one of the table of image formats (in any case).
bool has_image_extension(std::string_view name);
// True when the host file `path` is a disk image: by its extension, else by
// what its first bytes and size show (never for a name of a song, table or
// output: .SEQ .RCP .R36 .G36 .MID .TBL).
bool is_image_file(const std::string& path);
// The most bytes of an image read whole into memory: one more than any
// floppy. Bytes of exactly this size given to from_bytes were cut by that
// limit: the image (a hard disk) is opened again by its name and read
// sector by sector, which has no limit.
inline constexpr std::size_t kImageSizeLimit = static_cast<std::size_t>(image::kFloppyImageLimit) + 1;
// The formats of the table, for the help texts: "raw (.hdm .img ...), D88
// (.d88 ...), ...", broken into lines of at most `width` columns after the
// first, which has `first` columns left; each further line starts with
// `indent` blanks.
std::string image_format_list(std::size_t first = 1000, std::size_t width = 1000, std::size_t indent = 0);
// Reports why an image cannot be read, in the owner's words.
void report_image_error(Report& report, const std::string& image_name, const image::Error& error);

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
  // The same from bytes in memory, named `image_name` in messages (see
  // kImageSizeLimit for bytes cut at that size).
  static std::shared_ptr<const ImageVolume> from_bytes(const std::string& image_name, std::vector<std::uint8_t> bytes,
                                                       Report& report);
  // The same from an open stream, which must stay open as long as the volume.
  static std::shared_ptr<const ImageVolume> from_stream(const std::string& image_name, std::FILE* stream,
                                                        Report& report);
  ImageVolume(const ImageVolume&) = delete;
  ImageVolume& operator=(const ImageVolume&) = delete;

  const std::string& image_name() const { return name_; }
  const image::Listing& listing() const { return files_->listing(); }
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
  static std::shared_ptr<const ImageVolume> mount(const std::string& image_name,
                                                  std::shared_ptr<const image::ByteSource> source, Report& report);

 public:
  ImageVolume(Key, std::string name, std::unique_ptr<const image::ImageFiles> files)
      : name_(std::move(name)), files_(std::move(files)) {}

 private:
  std::string name_;
  std::unique_ptr<const image::ImageFiles> files_;  // never null; holds the source it reads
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
