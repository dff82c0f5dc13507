// The public face of the image reader: an image mounted from the caller's
// bytes, its entries with host-safe paths, and their bytes on request; each
// reason also as the command line's message in both languages.
#include <memory>

#include "sqrp/image.h"
#include "sqrp/report.h"
#include "sqrp/sqrp.h"
#include "sqrp/text.h"

namespace sqrp::api {

namespace {

// Turns a caller's bytes into a browsable disk. DiskImage::open mounts them through
// image::open_image_files and wraps the result in MountedDisk, whose constructor copies the whole
// listing once into public entries and problems. After that only read goes back to the mounted
// files, using an entry's index as the key, so the public list must keep the order and length of
// the underlying listing. Failures come back as a short English text and as an ImageReason, each
// written only if the caller passed a pointer for it.
bool ends_with_any_case(std::string_view name, std::string_view ext) {
  if (name.size() < ext.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = name[name.size() - ext.size() + i];
    // Only the name is folded to upper case, so ext must be given in capitals: "song.seq" matches
    // ".SEQ", but an ext of ".seq" would match nothing.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != ext[i]) return false;
  }
  return true;
}

// Formats the same arguments twice, once with each language's format, so both texts carry the same
// names.
ImageReason reason_of(const sqrp::Message& m, MsgArgs args) {
  ImageReason r;
  r.id = m.id;
  append_formatted(r.text_ja, m.ja, args, FieldStyle{});
  append_formatted(r.text_en, m.en, args, FieldStyle{});
  return r;
}

// A damaged part of the image `image_name`, as listings and reads say it.
ImageReason damage_reason(const std::string& image_name, const std::string& shown) {
  return reason_of(msg::kImageFileDamaged, {name(image_name), name(shown)});
}

class MountedDisk final : public DiskImage {
 public:
  MountedDisk(std::unique_ptr<const image::ImageFiles> files, std::string name)
      : files_(std::move(files)), name_(std::move(name)) {
    const std::vector<image::Entry>& all = files_->listing().entries;
    entries_.reserve(all.size());
    for (const image::Entry& e : all) {
      DiskEntry d;
      d.path = part(e);
      // Climbs from the entry to the root, putting each folder in front: a file A.SEQ whose parent
      // is the folder GAME becomes "GAME/A.SEQ". A parent index past the list ends the climb like
      // the root does.
      for (std::size_t p = e.parent; p != image::kRootDirectory && p < all.size(); p = all[p].parent)
        d.path = part(all[p]) + "/" + d.path;
      // The path as the listing holds it, kept beside the one built above from long or converted
      // names.
      d.path_bytes = e.path;
      d.size = e.size;
      d.directory = e.directory;
      // A folder is never a song, even if its name ends in .SEQ.
      d.song = !e.directory && ends_with_any_case(d.path, ".SEQ");
      d.rcp_family = !e.directory && (ends_with_any_case(d.path, ".RCP") || ends_with_any_case(d.path, ".R36") ||
                                      ends_with_any_case(d.path, ".G36"));
      if (e.damage) {
        d.damage = image::shown_problem(*e.damage);
        d.damage_reason = damage_reason(name_, d.damage);
      }
      entries_.push_back(std::move(d));
    }
    for (const image::Error& problem : files_->listing().problems) {
      // Both lists grow together, so a problem and its reason share one index.
      problems_.push_back(image::shown_problem(problem));
      problem_reasons_.push_back(damage_reason(name_, problems_.back()));
    }
  }
  const std::vector<DiskEntry>& entries() const noexcept override { return entries_; }
  const std::vector<std::string>& problems() const noexcept override { return problems_; }
  const std::vector<ImageReason>& problem_reasons() const noexcept override { return problem_reasons_; }
  std::optional<std::vector<std::uint8_t>> read(std::size_t index, std::string* why,
                                                ImageReason* reason) const noexcept override {
    try {
      // The range check comes first, since the directory flag can be looked up only for a valid
      // index.
      if (index >= entries_.size() || entries_[index].directory) {
        if (why) *why = index >= entries_.size() ? "no such entry" : "a folder";
        if (reason) {
          // An index past the entries is named by its number.
          std::string shown = index >= entries_.size() ? std::to_string(index) : entries_[index].path;
          // Index 12 in a list of ten entries is shown as "#12".
          if (index >= entries_.size()) shown.insert(shown.begin(), '#');
          *reason = reason_of(msg::kImageFileNotFound, {name(shown), name(name_)});
        }
        return std::nullopt;
      }
      std::vector<std::uint8_t> bytes;
      image::Error error;
      // The same index selects the reader's own entry, which is why the constructor may not skip
      // or reorder any.
      if (!files_->read(files_->listing().entries[index], bytes, error)) {
        if (why) *why = image::shown_problem(error);
        if (reason) *reason = damage_reason(name_, image::shown_problem(error));
        return std::nullopt;
      }
      return bytes;
    } catch (...) {
      if (why) *why = "out of memory";
      if (reason) *reason = out_of_memory();
      return std::nullopt;
    }
  }

  // Kept without taking more memory where none is left.
  static ImageReason out_of_memory() noexcept {
    ImageReason r;
    r.id = msg::kOutOfMemory.id;
    // The id is already set, so if copying a text throws, the caller still gets the id, with one
    // or both texts empty.
    try {
      r.text_ja = msg::kOutOfMemory.ja;
      r.text_en = msg::kOutOfMemory.en;
    } catch (...) {
    }
    return r;
  }

 private:
  // The long name wins where there is one; otherwise the short name is converted from code page
  // 932.
  static std::string part(const image::Entry& e) {
    return e.long_name.empty() ? text::cp932_to_utf8(e.name) : e.long_name;
  }
  std::unique_ptr<const image::ImageFiles> files_;
  std::string name_;
  std::vector<DiskEntry> entries_;
  std::vector<std::string> problems_;
  std::vector<ImageReason> problem_reasons_;
};

}  // namespace

std::unique_ptr<DiskImage> DiskImage::open(std::span<const std::uint8_t> bytes, std::string_view name,
                                           std::string* why, ImageReason* reason) noexcept {
  try {
    const std::string image_name(name);
    image::Error error;
    std::unique_ptr<const image::ImageFiles> files;
    // Empty input is never mounted. It leaves files null with error untouched, so the branch below
    // must test bytes.empty() before using error.
    if (!bytes.empty()) files = image::open_image_files(std::make_shared<image::MemorySource>(bytes), name, error);
    if (!files) {
      if (why) *why = bytes.empty() ? "an empty file" : image::shown_problem(error);
      if (reason) {
        // The parameter name hides the function of the same name here, hence the qualified
        // sqrp::name.
        if (bytes.empty()) {
          *reason = reason_of(msg::kImageEmpty, {sqrp::name(image_name)});
        } else {
          const image::ErrorMessage m = image::error_message(error);
          *reason = m.has_detail ? reason_of(*m.message, {sqrp::name(image_name), sqrp::name(m.detail)})
                                 : reason_of(*m.message, {sqrp::name(image_name)});
        }
      }
      return nullptr;
    }
    // An exception while the listing is copied also ends in the handler below, so the caller gets
    // either a complete disk or null.
    return std::make_unique<MountedDisk>(std::move(files), image_name);
  } catch (...) {
    if (why) *why = "out of memory";
    if (reason) *reason = MountedDisk::out_of_memory();
    return nullptr;
  }
}

}  // namespace sqrp::api
