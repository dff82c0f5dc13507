// The image reader's public face for the command line: a mounted image
// behind ImageFiles, the probe and the names of the formats.
#include <memory>
#include <new>

#include "image/formats.h"
#include "sqrp/image.h"

namespace sqrp::image {

namespace {

class MountedFiles final : public ImageFiles {
 public:
  explicit MountedFiles(MountedImage image) : image_(std::move(image)) {}
  const Listing& listing() const override { return image_.listing; }
  bool read(const Entry& entry, std::vector<std::uint8_t>& bytes, Error& why) const override {
    auto read = read_file(image_, entry);
    if (!read) {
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

bool is_image(const ByteSource& source) { return probe_format(source).has_value(); }

std::vector<FormatNames> format_names() {
  std::vector<FormatNames> names;
  for (const FormatInfo& f : image_formats()) names.push_back({f.name, extensions_of(f)});
  return names;
}

std::unique_ptr<const ImageFiles> open_image_files(std::shared_ptr<const ByteSource> source, std::string_view name,
                                                   Error& why) {
  auto mounted = mount_image(std::move(source), name);
  if (!mounted) {
    why = mounted.error();
    return nullptr;
  }
  return std::make_unique<MountedFiles>(std::move(mounted).value());
}

}  // namespace sqrp::image
