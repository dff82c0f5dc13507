// The public face of the image reader: an image mounted from the caller's
// bytes, its entries with host-safe paths, and their bytes on request.
#include <memory>

#include "sqrp/image.h"
#include "image/formats.h"
#include "sqrp/sqrp.h"
#include "sqrp/text.h"

namespace sqrp::api {

namespace {

bool ends_with_any_case(std::string_view name, std::string_view ext) {
  if (name.size() < ext.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = name[name.size() - ext.size() + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != ext[i]) return false;
  }
  return true;
}

std::string problem_text(const image::Error& e) {
  return e.path.empty() ? e.detail : text::cp932_to_utf8(e.path) + ": " + e.detail;
}

class MountedDisk final : public DiskImage {
 public:
  explicit MountedDisk(image::MountedImage image) : image_(std::move(image)) {
    const std::vector<image::Entry>& all = image_.listing.entries;
    entries_.reserve(all.size());
    for (const image::Entry& e : all) {
      DiskEntry d;
      d.path = part(e);
      for (std::size_t p = e.parent; p != image::kRootDirectory && p < all.size(); p = all[p].parent)
        d.path = part(all[p]) + "/" + d.path;
      d.path_bytes = e.path;
      d.size = e.size;
      d.directory = e.directory;
      d.song = !e.directory && ends_with_any_case(d.path, ".SEQ");
      d.rcp_family = !e.directory && (ends_with_any_case(d.path, ".RCP") || ends_with_any_case(d.path, ".R36") ||
                                      ends_with_any_case(d.path, ".G36"));
      if (e.damage) d.damage = problem_text(*e.damage);
      entries_.push_back(std::move(d));
    }
    for (const image::Error& problem : image_.listing.problems) problems_.push_back(problem_text(problem));
  }
  const std::vector<DiskEntry>& entries() const noexcept override { return entries_; }
  const std::vector<std::string>& problems() const noexcept override { return problems_; }
  std::optional<std::vector<std::uint8_t>> read(std::size_t index, std::string* why) const noexcept override {
    try {
      if (index >= entries_.size() || entries_[index].directory) {
        if (why) *why = index >= entries_.size() ? "no such entry" : "a folder";
        return std::nullopt;
      }
      auto bytes = image::read_file(image_, image_.listing.entries[index]);
      if (!bytes) {
        if (why) *why = problem_text(bytes.error());
        return std::nullopt;
      }
      return std::move(bytes).value();
    } catch (...) {
      if (why) *why = "out of memory";
      return std::nullopt;
    }
  }

 private:
  static std::string part(const image::Entry& e) {
    return e.long_name.empty() ? text::cp932_to_utf8(e.name) : e.long_name;
  }
  image::MountedImage image_;
  std::vector<DiskEntry> entries_;
  std::vector<std::string> problems_;
};

}  // namespace

std::unique_ptr<DiskImage> DiskImage::open(std::span<const std::uint8_t> bytes, std::string_view name,
                                           std::string* why) noexcept {
  try {
    auto mounted = image::mount_image(std::make_shared<image::MemorySource>(bytes), name);
    if (!mounted) {
      if (why) *why = problem_text(mounted.error());
      return nullptr;
    }
    return std::make_unique<MountedDisk>(std::move(mounted).value());
  } catch (...) {
    if (why) *why = "out of memory";
    return nullptr;
  }
}

}  // namespace sqrp::api
