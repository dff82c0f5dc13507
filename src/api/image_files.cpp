// The image reader's public face for the command line: a mounted image
// behind ImageFiles, the probe and the names of the formats.
#include <memory>
#include <new>

#include "image/formats.h"
#include "sqrp/image.h"
#include "sqrp/text.h"

namespace sqrp::image {

namespace {

// Adapts the image reader's value-or-error results to the ImageFiles interface, which reports
// failure by false or null plus an Error filled in for the caller. open_image_files mounts a
// source and moves the mounted image into MountedFiles, which then serves the listing and file
// reads from it. The free functions beside it turn errors into text or messages and answer
// questions about formats without mounting anything.
class MountedFiles final : public ImageFiles {
 public:
  explicit MountedFiles(MountedImage image) : image_(std::move(image)) {}
  const Listing& listing() const override { return image_.listing; }
  bool read(const Entry& entry, std::vector<std::uint8_t>& bytes, Error& why) const override {
    auto read = read_file(image_, entry);
    if (!read) {
      // On failure bytes is left as it was; on success why is.
      why = read.error();
      return false;
    }
    bytes = std::move(read).value();
    return true;
  }

 private:
  MountedImage image_;  // its volumes hold the source they read
};

}  // namespace

// An error with path A.SEQ and detail "cut short" reads "A.SEQ: cut short"; without a path the
// detail stands alone.
std::string shown_problem(const Error& error) {
  // The image's 8.3 names are code page 932; what is shown is UTF-8.
  return error.path.empty() ? error.detail : text::cp932_to_utf8(error.path) + ": " + error.detail;
}

// The flag says whether the message takes a detail as a second argument after the image name;
// callers must check it before passing one.
ErrorMessage error_message(const Error& error) {
  switch (error.code) {
    case ErrorCode::kUnknownFormat: return {&msg::kImageUnknownKind, false, {}};
    case ErrorCode::kNoFileSystem: return {&msg::kImageNoFat, false, {}};
    case ErrorCode::kTooLarge:
      // The format name fills the message, with a general word when the error carries none.
      return {&msg::kImageTooLarge, true, error.format.empty() ? std::string("floppy") : std::string(error.format)};
    case ErrorCode::kBadHeader:
      return {&msg::kImageBadHeader, true, error.format.empty() ? std::string("image") : std::string(error.format)};
    case ErrorCode::kBadPartition: return {&msg::kImagePartitionOutside, false, {}};
    case ErrorCode::kMissingSector:
    case ErrorCode::kSectorSize: return {&msg::kImageCutShort, false, {}};
    case ErrorCode::kReadFailed: return {&msg::kImageReadFailed, false, {}};
    // Codes without a message of their own keep their specifics through the shown text.
    default: return {&msg::kImageUnreadable, true, shown_problem(error)};
  }
}

// Asks the probe alone, so a source accepted here can still fail in open_image_files.
bool is_image(const ByteSource& source) { return probe_format(source).has_value(); }

std::vector<FormatNames> format_names() {
  std::vector<FormatNames> names;
  for (const FormatInfo& f : image_formats()) names.push_back({f.name, extensions_of(f), f.kind == ImageKind::kHardDisk});
  return names;
}

std::unique_ptr<const ImageFiles> open_image_files(std::shared_ptr<const ByteSource> source, std::string_view name,
                                                   Error& why) {
  auto mounted = mount_image(std::move(source), name);
  if (!mounted) {
    // Set only on failure; a successful mount leaves why unchanged.
    why = mounted.error();
    return nullptr;
  }
  return std::make_unique<MountedFiles>(std::move(mounted).value());
}

}  // namespace sqrp::image
