// The one table of disk image formats: each with its extensions, its kind
// (a floppy is read whole into memory, a hard disk sector by sector), a
// probe of its content and its reader. The command line, completion, the
// help texts and the page all take the formats from here.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/disk_image.h"
#include "image/fat_volume.h"

namespace sqrp::image {

enum class ImageKind { kFloppy, kHardDisk };

struct FormatInfo {
  ImageFormat format;
  std::string_view name;  // "D88"
  ImageKind kind;
  std::string_view extensions;  // lower case, without the dot, one space between: "d88 d98 88d"
};
std::span<const FormatInfo> image_formats();
const FormatInfo& format_info(ImageFormat format);
std::vector<std::string_view> extensions_of(const FormatInfo& format);

// The format the extension of `name` names (ASCII case ignored), if any.
std::optional<ImageFormat> format_of_extension(std::string_view name);
// Every extension of the table, in its order, each once: "hdm img ... nhd".
std::vector<std::string_view> all_extensions();
// The format the bytes show (a magic, a header whose numbers fit together,
// a raw floppy's size); nullopt when they show none.
std::optional<ImageFormat> probe_format(const ByteSource& source);

// An image opened: its volumes and the tree of all of them. With one volume
// its files are at the top; with several (the disks of a D88 file, the
// partitions of a hard disk) each is a top folder: DISK1, DISK2, ... or
// "1 NAME", "2 NAME", ... by the partition's number and name.
struct MountedImage {
  ImageFormat format = ImageFormat::kRaw;
  std::vector<Volume> volumes;
  Listing listing;  // entries carry the index of their volume
  std::vector<std::string> notes;
};

// Probes the source (the name's extension serves when the bytes show no
// format), opens it and lists its tree. Errors: kUnknownFormat (no format
// fits), kTooLarge (a floppy format larger than kFloppyImageLimit), the
// container's kBadHeader, kNoFileSystem when no volume has a FAT file
// system, kBadPartition, or what stopped the root directory being read.
// `format` in the error names the container.
Result<MountedImage> mount_image(std::shared_ptr<const ByteSource> source, std::string_view name);
// The same with the reader of `format`, whatever the bytes show.
Result<MountedImage> mount_image_as(ImageFormat format, std::shared_ptr<const ByteSource> source);
Result<std::vector<std::uint8_t>> read_file(const MountedImage& image, const Entry& entry);

}  // namespace sqrp::image
