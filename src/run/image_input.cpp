#include "run/image_input.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

#include "host/name_lookup.h"
#include "run/open_failure.h"
#include "sqrp/text.h"

namespace sqrp {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// An image file read piece by piece at the offsets its reader asks for. The
// songs of a batch share it from several threads: each read seeks and reads
// under the lock. A read that comes up short (the file shrank) fails.
class FileSource final : public image::ByteSource {
 public:
  FileSource(std::FILE* stream, bool owned) : stream_(stream), owned_(owned) {
    if (std::fseek(stream_, 0, SEEK_END) == 0) {
      const long end = std::ftell(stream_);
      if (end > 0) size_ = static_cast<std::uint64_t>(end);
    }
  }
  ~FileSource() override {
    if (owned_) std::fclose(stream_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size_ || size_ - offset < out.size()) return false;
    if (out.empty()) return true;
    std::lock_guard<std::mutex> hold(lock_);
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
        std::fseek(stream_, static_cast<long>(offset), SEEK_SET) != 0) {
      return false;
    }
    return std::fread(out.data(), 1, out.size(), stream_) == out.size();
  }

 private:
  std::FILE* stream_;
  bool owned_;
  std::uint64_t size_ = 0;
  mutable std::mutex lock_;
};

}  // namespace

std::string describe_problem(const image::Error& problem) { return image::shown_problem(problem); }

bool has_image_extension(std::string_view name) { return image::has_image_extension(name); }

bool is_image_file(const std::string& path) {
  if (has_image_extension(path)) return true;
  // A song, table or output of this program is never taken for an image,
  // whatever its size (a raw floppy is known by its size alone).
  const std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.find_first_of("/\\", dot) == std::string::npos) {
    std::string ext;
    for (char c : path.substr(dot + 1)) ext += ascii_lower(c);
    for (const char* own : {"seq", "rcp", "r36", "g36", "mid", "tbl"})
      if (ext == own) return false;
  }
  int error = 0;
  std::FILE* f = platform::open_regular_input(path, &error, true);
  if (!f) return false;
  const FileSource source(f, true);
  return image::is_image(source);
}

std::optional<ImagePath> split_image_path(std::string_view name) {
  const std::size_t at = name.find("::");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  ImagePath p{std::string(name.substr(0, at)), std::string(name.substr(at + 2))};
  if (!is_image_file(p.image)) return std::nullopt;
  return p;
}

std::string image_format_list(std::size_t first, std::size_t width, std::size_t indent) {
  std::string out;
  std::size_t room = first;
  const std::vector<image::FormatNames> formats = image::format_names();
  for (const image::FormatNames& f : formats) {
    const std::vector<std::string_view>& extensions = f.extensions;
    std::string item = std::string(f.name) + " (";
    for (std::size_t i = 0; i < extensions.size(); ++i) {
      item += i ? " ." : ".";
      item += extensions[i];
    }
    item += ")";
    const bool last = &f == &formats.back();
    if (!last) item += ",";
    if (!out.empty()) {
      if (item.size() + 1 > room) {
        out += '\n';
        out.append(indent, ' ');
        room = width - indent;
      } else {
        out += " ";
        --room;
      }
    }
    out += item;
    room -= std::min(room, item.size());
  }
  return out;
}

void report_image_error(Report& report, const std::string& image_name, const image::Error& error) {
  const image::ErrorMessage m = image::error_message(error);
  if (m.has_detail)
    report.error(*m.message, {name(image_name), name(m.detail)});
  else
    report.error(*m.message, {name(image_name)});
}

std::shared_ptr<const ImageVolume> ImageVolume::mount(const std::string& image_name,
                                                      std::shared_ptr<const image::ByteSource> source,
                                                      Report& report) {
  if (source->size() == 0) {
    report.error(msg::kImageEmpty, {name(image_name)});
    return nullptr;
  }
  image::Error why;
  std::unique_ptr<const image::ImageFiles> files = image::open_image_files(std::move(source), image_name, why);
  if (!files) {
    report_image_error(report, image_name, why);
    return nullptr;
  }
  return std::make_shared<ImageVolume>(Key{}, image_name, std::move(files));
}

std::shared_ptr<const ImageVolume> ImageVolume::from_bytes(const std::string& image_name,
                                                           std::vector<std::uint8_t> bytes, Report& report) {
  // Bytes read up to the limit are the start of a larger file: read it where it is.
  if (bytes.size() == kImageSizeLimit) return load(image_name, report);
  return mount(image_name, std::make_shared<image::MemorySource>(std::move(bytes)), report);
}

std::shared_ptr<const ImageVolume> ImageVolume::from_stream(const std::string& image_name, std::FILE* stream,
                                                            Report& report) {
  return mount(image_name, std::make_shared<FileSource>(stream, false), report);
}

std::shared_ptr<const ImageVolume> ImageVolume::load(const std::string& path, Report& report) {
  int error = 0;
  std::FILE* f = platform::open_regular_input(path, &error, true);
  if (!f) {
    if (error == platform::kNotImageFile)
      report.error(msg::kImageNotFile, {name(path)});
    else
      report_open_failure(report, path, error);
    return nullptr;
  }
  return mount(path, std::make_shared<FileSource>(f, true), report);
}

std::optional<std::vector<std::uint8_t>> ImageVolume::read(const std::string& inner, Report& report) const {
  // A name typed on this host is UTF-8; the image's 8.3 names are code page 932.
  const image::Entry* entry = image::find(listing(), inner);
  if (!entry) entry = image::find(listing(), text::utf8_to_cp932(inner).bytes);
  if (!entry || entry->directory) {
    report.error(msg::kImageFileNotFound, {name(inner), name(name_)});
    return std::nullopt;
  }
  return read(*entry, report);
}

std::optional<std::vector<std::uint8_t>> ImageVolume::read(const image::Entry& entry, Report& report) const {
  std::vector<std::uint8_t> bytes;
  image::Error why;
  if (!files_->read(entry, bytes, why)) {
    report.error(msg::kImageFileDamaged, {name(name_), name(describe_problem(why))});
    return std::nullopt;
  }
  return bytes;
}

const image::Entry* ImageVolume::sibling(const image::Entry& entry, std::string_view wanted) const {
  for (const image::Entry& e : listing().entries) {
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
    if (e->parent == image::kRootDirectory || e->parent >= listing().entries.size()) break;
    e = &listing().entries[e->parent];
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
