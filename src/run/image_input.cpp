#include "run/image_input.h"

#include <algorithm>
#include <cstdio>

#include "host/name_lookup.h"
#include "run/open_failure.h"
#include "text/cp932.h"

namespace sqrp {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

std::string describe_problem(const image::Error& problem) {
  // The image's 8.3 names are code page 932; what is shown is UTF-8.
  return problem.path.empty() ? problem.detail : text::cp932_to_utf8(problem.path) + ": " + problem.detail;
}

bool has_image_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return false;
  std::string ext;
  for (char c : name.substr(dot + 1)) ext += ascii_lower(c);
  for (const char* known : {"hdm", "tfd", "xdf", "dup", "2hd", "d88", "d98", "88d", "fdi"})
    if (ext == known) return true;
  return false;
}

std::optional<ImagePath> split_image_path(std::string_view name) {
  const std::size_t at = name.find("::");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  ImagePath p{std::string(name.substr(0, at)), std::string(name.substr(at + 2))};
  if (!has_image_extension(p.image)) return std::nullopt;
  return p;
}

std::shared_ptr<const ImageVolume> ImageVolume::from_bytes(const std::string& image_name,
                                                           std::vector<std::uint8_t> bytes, Report& report) {
  auto v = std::make_shared<ImageVolume>(Key{}, image_name, std::move(bytes));
  auto volume = image::open_volume(image_name, v->bytes_);
  if (!volume) {
    report.error(msg::kImageUnreadable, {name(image_name), name(describe_problem(volume.error()))});
    return nullptr;
  }
  v->volume_.emplace(std::move(volume).value());
  auto listing = image::list_files(*v->volume_);
  if (!listing) {
    report.error(msg::kImageUnreadable, {name(image_name), name(describe_problem(listing.error()))});
    return nullptr;
  }
  v->listing_ = std::move(listing).value();
  return v;
}

std::shared_ptr<const ImageVolume> ImageVolume::load(const std::string& path, Report& report) {
  int error = 0;
  std::FILE* f = platform::open_regular_input(path, &error, true);
  if (!f) {
    if (error == platform::kNotImageFile)
      report.error(msg::kImageUnreadable, {name(path), name("not a regular file or a block device")});
    else
      report_open_failure(report, path, error);
    return nullptr;
  }
  std::vector<std::uint8_t> bytes;
  const bool read = platform::read_stream(f, kImageSizeLimit + 1, bytes, &error);
  std::fclose(f);
  if (!read) {
    report.error(msg::kImageUnreadable, {name(path), name(platform::error_text(error))});
    return nullptr;
  }
  if (bytes.size() > kImageSizeLimit) {
    report.error(msg::kImageUnreadable, {name(path), name("larger than any disk image read here")});
    return nullptr;
  }
  if (bytes.empty()) {
    report.error(msg::kImageUnreadable, {name(path), name("the file is empty")});
    return nullptr;
  }
  return from_bytes(path, std::move(bytes), report);
}

std::optional<std::vector<std::uint8_t>> ImageVolume::read(const std::string& inner, Report& report) const {
  // A name typed on this host is UTF-8; the image's 8.3 names are code page 932.
  const image::Entry* entry = image::find(listing_, inner);
  if (!entry) entry = image::find(listing_, text::utf8_to_cp932(inner).bytes);
  if (!entry || entry->directory) {
    report.error(msg::kImageFileNotFound, {name(inner), name(name_)});
    return std::nullopt;
  }
  return read(*entry, report);
}

std::optional<std::vector<std::uint8_t>> ImageVolume::read(const image::Entry& entry, Report& report) const {
  auto bytes = image::read_file(*volume_, entry);
  if (!bytes) {
    report.error(msg::kImageFileDamaged, {name(name_), name(describe_problem(bytes.error()))});
    return std::nullopt;
  }
  return std::move(bytes).value();
}

const image::Entry* ImageVolume::sibling(const image::Entry& entry, std::string_view wanted) const {
  for (const image::Entry& e : listing_.entries) {
    if (e.parent != entry.parent || e.directory) continue;
    if (same_ignoring_case(e.name, wanted) || same_ignoring_case(e.long_name, wanted)) return &e;
  }
  return nullptr;
}

std::string ImageVolume::host_path(const image::Entry& entry) const {
  std::string path;
  for (const image::Entry* e = &entry;;) {
    const std::string part = e->long_name.empty() ? text::cp932_to_utf8(e->name) : e->long_name;
    path = path.empty() ? part : part + "/" + path;
    // Parents come before what they hold, so the walk up ends.
    if (e->parent == image::kRootDirectory || e->parent >= listing_.entries.size()) break;
    e = &listing_.entries[e->parent];
  }
  return path;
}

std::optional<std::vector<std::uint8_t>> read_from_image(const ImagePath& path, Report& report) {
  const std::shared_ptr<const ImageVolume> v = ImageVolume::load(path.image, report);
  if (!v) return std::nullopt;
  return v->read(path.inner, report);
}

namespace {

int list_volume(const ImageVolume& v, Report& report) {
  for (const image::Entry& e : v.listing().entries) {
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", e.modified.year(), e.modified.month(),
                  e.modified.day(), e.modified.hour(), e.modified.minute());
    const std::string path = v.host_path(e) + (e.directory ? "/" : "");
    report.always(msg::kImageListEntry, {num(e.size), name(when), name(path)});
  }
  for (const image::Error& problem : v.listing().problems)
    report.error(msg::kImageFileDamaged, {name(v.image_name()), name(describe_problem(problem))});
  // As ls does: what could not be listed makes the status 1.
  return v.listing().problems.empty() ? 0 : 1;
}

}  // namespace

int list_image_file(const std::string& path, Report& report) {
  const std::shared_ptr<const ImageVolume> v = ImageVolume::load(path, report);
  return v ? list_volume(*v, report) : 1;
}

int list_image(const std::string& image_name, std::span<const std::uint8_t> bytes, Report& report) {
  const std::shared_ptr<const ImageVolume> v =
      ImageVolume::from_bytes(image_name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), report);
  return v ? list_volume(*v, report) : 1;
}

}  // namespace sqrp
