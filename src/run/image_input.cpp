/*
 * Reads songs and listings out of disk image files. with_image_file() maps the host file and lends
 * its bytes to a callback, which opens an ImageVolume on them and reads, collects or lists
 * entries. The bytes last only as long as the callback, so results are copied into vectors and
 * strings of their own. Failures are told through the Report passed down; image_songs() puts in a
 * Report of its own to turn the first failure into a string.
 */
#include "run/image_input.h"

#include <algorithm>
#include <cstdio>

#include "host/name_lookup.h"
#include "run/open_failure.h"
#include "text/cp932.h"

namespace sqrp {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

bool has_image_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A '/' after the last dot means the dot belongs to a folder: "disks.d88/SONG" has no image
  // extension.
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return false;
  std::string ext;
  for (char c : name.substr(dot + 1)) ext += ascii_lower(c);
  for (const char* known : {"hdm", "tfd", "xdf", "dup", "2hd", "d88", "d98", "88d", "fdi"})
    if (ext == known) return true;
  return false;
}

std::optional<ImagePath> split_image_path(std::string_view name) {
  const std::size_t at = name.find("::");
  // A name that begins with "::" has no image part, and one whose left part lacks an image
  // extension stays an ordinary host name. The split is at the first "::", so a later one remains
  // in the inner path.
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  ImagePath p{std::string(name.substr(0, at)), std::string(name.substr(at + 2))};
  if (!has_image_extension(p.image)) return std::nullopt;
  return p;
}

std::optional<ImageVolume> ImageVolume::open(const std::string& image_name, std::span<const std::uint8_t> bytes,
                                             Report& report) {
  auto volume = image::open_volume(image_name, bytes);
  if (!volume) {
    report.error(msg::kImageUnreadable, {name(image_name), name(image::describe(volume.error()))});
    return std::nullopt;
  }
  auto listing = image::list_files(volume.value());
  if (!listing) {
    report.error(msg::kImageUnreadable, {name(image_name), name(image::describe(listing.error()))});
    return std::nullopt;
  }
  return ImageVolume(image_name, std::move(volume).value(), std::move(listing).value());
}

std::optional<std::vector<std::uint8_t>> ImageVolume::read(const std::string& inner, Report& report) const {
  // A name typed on this host is UTF-8; the image's 8.3 names are code page 932.
  const image::Entry* entry = image::find(listing_, inner);
  if (!entry) entry = image::find(listing_, text::utf8_to_cp932(inner).bytes);
  // A folder has no bytes to give, so it is reported like a name that is not there.
  if (!entry || entry->directory) {
    report.error(msg::kImageFileNotFound, {name(inner), name(name_)});
    return std::nullopt;
  }
  return read(*entry, report);
}

std::optional<std::vector<std::uint8_t>> ImageVolume::read(const image::Entry& entry, Report& report) const {
  auto bytes = image::read_file(volume_, entry);
  if (!bytes) {
    report.error(msg::kImageFileDamaged, {name(name_), name(image::describe(bytes.error()))});
    return std::nullopt;
  }
  return std::move(bytes).value();
}

std::string ImageVolume::host_path(const image::Entry& entry) const {
  std::string path;
  // Builds the path from the entry up to the root, putting each parent in front: "OPENING.SEQ",
  // then "MUSIC/OPENING.SEQ". A parent index outside the listing ends the walk as the root does,
  // so the indexing below stays in range.
  for (const image::Entry* e = &entry;;) {
    const std::string part = e->long_name.empty() ? text::cp932_to_utf8(e->name) : e->long_name;
    path = path.empty() ? part : part + "/" + path;
    // Parents come before what they hold, so the walk up ends.
    if (e->parent == image::kRootDirectory || e->parent >= listing_.entries.size()) break;
    e = &listing_.entries[e->parent];
  }
  return path;
}

namespace {

// Calls `use` with the bytes of the image file `path`; false, with the
// message, when it cannot be opened or is not a regular file.
template <class Use>
bool with_image_file(const std::string& path, Report& report, Use use) {
  int error = 0;
  std::FILE* f = platform::open_binary_input(path, &error);
  if (!f) {
    report_open_failure(report, path, error);
    return false;
  }
  bool ok = false;
  {
    // The inner scope destroys the mapping before the file is closed, and nothing that `use` keeps
    // may point into these bytes.
    const platform::MappedFile bytes(f, kImageSizeLimit);
    if (!bytes.mapped()) {
      report.error(msg::kImageUnreadable, {name(path), name("empty, or not a regular file")});
    } else {
      ok = use(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    }
  }
  std::fclose(f);
  return ok;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_from_image(const ImagePath& path, Report& report) {
  std::optional<std::vector<std::uint8_t>> out;
  // The result of the call is not needed: `out` stays empty on every failure, and the message has
  // already gone to `report`.
  with_image_file(path.image, report, [&](std::span<const std::uint8_t> bytes) {
    if (auto v = ImageVolume::open(path.image, bytes, report)) out = v->read(path.inner, report);
    return out.has_value();
  });
  return out;
}

// `why` must be empty on entry: it is not cleared here, the sink writes only into an empty string,
// and expand_image() takes any text in it as a failure.
std::vector<std::string> image_songs(const std::string& image, std::string& why) {
  std::vector<std::string> songs;
  // The reasons are kept, not shown: the batch shows them in the song's block.
  ReportSink keep;
  keep.write = [&why](Stream, const Message& m, MsgArgs args) {
    if (why.empty()) why = api::format_message(m.en, std::span<const api::Argument>(args.begin(), args.size()));
  };
  Report quiet(keep);
  const bool ok = with_image_file(image, quiet, [&](std::span<const std::uint8_t> bytes) {
    const std::optional<ImageVolume> v = ImageVolume::open(image, bytes, quiet);
    if (!v) return false;
    for (const image::Entry& e : v->listing().entries) {
      if (e.directory) continue;
      std::string path = v->host_path(e);
      const std::size_t n = path.size();
      auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
      // The host path is tested, so an entry's long name, when it has one, decides rather than its
      // 8.3 name. The length check keeps the indexes from wrapping.
      if (n >= 4 && path[n - 4] == '.' && upper(path[n - 3]) == 'S' && upper(path[n - 2]) == 'E' && upper(path[n - 1]) == 'Q')
        songs.push_back(std::move(path));
    }
    return true;
  });
  if (!ok) {
    // Makes sure a failure leaves a reason, since an empty list with an empty `why` means a
    // readable image without songs.
    if (why.empty()) why = "the disk image cannot be read";
    return {};
  }
  // SongSource hands these out as they stand and merges them with other streams by input path, so
  // they have to be sorted.
  std::sort(songs.begin(), songs.end());
  return songs;
}

int list_image_file(const std::string& path, Report& report) {
  const bool ok = with_image_file(path, report, [&](std::span<const std::uint8_t> bytes) {
    return list_image(path, bytes, report) == 0;
  });
  return ok ? 0 : 1;
}

int list_image(const std::string& image_name, std::span<const std::uint8_t> bytes, Report& report) {
  const std::optional<ImageVolume> v = ImageVolume::open(image_name, bytes, report);
  if (!v) return 1;
  for (const image::Entry& e : v->listing().entries) {
    char when[32];
    // A date such as "1992-03-07 09:05" takes 16 characters and the terminator; snprintf cuts
    // anything longer than the buffer.
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", e.modified.year(), e.modified.month(),
                  e.modified.day(), e.modified.hour(), e.modified.minute());
    const std::string path = v->host_path(e) + (e.directory ? "/" : "");
    report.always(msg::kImageListEntry, {num(e.size), name(when), name(path)});
  }
  // Damage found while listing is reported after the entries that could be listed, and does not
  // change the exit status.
  for (const image::Error& problem : v->listing().problems)
    report.error(msg::kImageFileDamaged, {name(image_name), name(image::describe(problem))});
  return 0;
}

}  // namespace sqrp
