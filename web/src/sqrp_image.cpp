// The page's one door to the disk image reader: which names are images, an
// image's songs (with the rhythm table of each song's folder) as JSON, and
// the bytes of one entry, through the library's image interface. The formats
// come from the reader's one table, so new ones reach the page alone. A
// floppy is handed over whole; a hard disk stays a File of the page's, read
// piece by piece as the reader asks (the worker's sqrpReadImageAt).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <emscripten.h>

#include "sqrp/image.h"
#include "sqrp/text.h"

// Fills `size` bytes at `out` with those at `offset` of the hard-disk image
// the worker holds open; 1 when they could all be read.
EM_JS(int, sqrp_js_read_image_at, (double offset, std::uint8_t* out, std::size_t size),
      { return self.sqrpReadImageAt(offset, out, size); });

namespace {

// The extensions of the hard disks' formats or the floppies' (lower case),
// separated by spaces.
std::string extensions_of_kind(bool hard_disk) {
  std::string out;
  for (const sqrp::image::FormatNames& f : sqrp::image::format_names()) {
    if (f.hard_disk != hard_disk) continue;
    for (std::string_view e : f.extensions) {
      if (!out.empty()) out += ' ';
      out += e;
    }
  }
  return out;
}

// A hard-disk image read through the worker, never held whole.
class PageFileSource final : public sqrp::image::ByteSource {
 public:
  explicit PageFileSource(std::uint64_t size) : size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size_ || size_ - offset < out.size()) return false;
    if (out.empty()) return true;
    // A double holds every offset of a file below 8 PB exactly.
    return sqrp_js_read_image_at(static_cast<double>(offset), out.data(), out.size()) == 1;
  }

 private:
  std::uint64_t size_;
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool ends_with(std::string_view path, std::string_view ext) {
  return path.size() >= ext.size() && equal_ignoring_case(path.substr(path.size() - ext.size()), ext);
}

// An RCP-family song: .RCP, .R36 or .G36.
bool is_rcp_family(std::string_view path) {
  return ends_with(path, ".rcp") || ends_with(path, ".r36") || ends_with(path, ".g36");
}

// A file of a song's folder larger than this is never a control file.
constexpr std::uint64_t kControlFileLimit = std::uint64_t{1} << 20;

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += ch;
    }
  }
  out += '"';
}

// An error as text for people: its path converted from code page 932.
std::string describe_utf8(const sqrp::image::Error& e) {
  return sqrp::text::cp932_to_utf8(sqrp::image::describe(e));
}

struct Image {
  std::unique_ptr<const sqrp::image::ImageFiles> files;
  sqrp::image::Listing listing;
  std::string json;
  std::vector<std::uint8_t> file;  // the entry read last, or the reason it could not be
};

// An entry's path as the command line names its outputs: each part its long
// name, or its 8.3 name converted from code page 932 to UTF-8.
std::string host_path(const sqrp::image::Listing& listing, const sqrp::image::Entry& entry) {
  std::string path;
  for (const sqrp::image::Entry* e = &entry;;) {
    const std::string part = e->long_name.empty() ? sqrp::text::cp932_to_utf8(e->name) : e->long_name;
    path = path.empty() ? part : part + "/" + path;
    // Parents come before what they hold, so the walk up ends.
    if (e->parent == sqrp::image::kRootDirectory || e->parent >= listing.entries.size()) break;
    e = &listing.entries[e->parent];
  }
  return path;
}

// The listing as JSON: the songs (names ending in .SEQ, and RCP-family songs
// ending in .RCP, .R36 or .G36, in byte order of their paths), each with the
// entry of the rhythm table of its folder (-1 for none) and, for an RCP-family
// song, the other files of its folder that may be its control files (entry
// and name); how many files are no songs, and what is damaged.
std::string listing_json(const Image& im) {
  const auto& entries = im.listing.entries;
  struct Song {
    std::string path;
    std::size_t entry;
  };
  std::vector<Song> songs;
  std::size_t others = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].directory) continue;
    std::string path = host_path(im.listing, entries[i]);
    if (ends_with(path, ".seq") || is_rcp_family(path))
      songs.push_back({std::move(path), i});
    else
      ++others;
  }
  std::sort(songs.begin(), songs.end(), [](const Song& a, const Song& b) { return a.path < b.path; });
  auto table_of = [&](std::size_t parent) -> long long {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const sqrp::image::Entry& e = entries[i];
      if (e.directory || e.parent != parent) continue;
      if (equal_ignoring_case(e.name, "rhythm.tbl") || equal_ignoring_case(e.long_name, "rhythm.tbl"))
        return static_cast<long long>(i);
    }
    return -1;
  };
  std::string out = "{\"songs\":[";
  for (std::size_t k = 0; k < songs.size(); ++k) {
    const sqrp::image::Entry& e = entries[songs[k].entry];
    if (k) out += ',';
    out += "{\"entry\":" + std::to_string(songs[k].entry) + ",\"path\":";
    append_json_string(out, songs[k].path);
    const long long table = table_of(e.parent);
    out += ",\"table\":" + std::to_string(table);
    if (table >= 0) {
      out += ",\"table_path\":";
      append_json_string(out, host_path(im.listing, entries[static_cast<std::size_t>(table)]));
    }
    if (is_rcp_family(songs[k].path)) {
      out += ",\"siblings\":[";
      bool first = true;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const sqrp::image::Entry& x = entries[i];
        if (x.directory || x.parent != e.parent || i == songs[k].entry || x.size > kControlFileLimit) continue;
        if (!first) out += ',';
        first = false;
        out += "{\"entry\":" + std::to_string(i) + ",\"name\":";
        append_json_string(out, x.long_name.empty() ? sqrp::text::cp932_to_utf8(x.name) : x.long_name);
        out += ",\"short\":";
        append_json_string(out, sqrp::text::cp932_to_utf8(x.name));
        out += '}';
      }
      out += ']';
    }
    out += ",\"size\":" + std::to_string(e.size) + '}';
  }
  out += "],\"others\":" + std::to_string(others) + ",\"problems\":[";
  for (std::size_t k = 0; k < im.listing.problems.size(); ++k) {
    if (k) out += ',';
    append_json_string(out, describe_utf8(im.listing.problems[k]));
  }
  out += "]}";
  return out;
}

}  // namespace

extern "C" {

// The image extensions (floppies first), separated by spaces; and those of
// hard disks alone, which are read in pieces.
const char* sqrp_page_image_extensions() {
  static const std::string all = extensions_of_kind(false) + ' ' + extensions_of_kind(true);
  return all.c_str();
}
const char* sqrp_page_image_hard_disk_extensions() {
  static const std::string hard = extensions_of_kind(true);
  return hard.c_str();
}

namespace {

Image* open_image(std::shared_ptr<const sqrp::image::ByteSource> source, const char* name, std::size_t name_size) {
  Image* im = new (std::nothrow) Image;
  if (!im) return nullptr;
  try {
    const std::string image_name = name && name_size ? std::string(name, name_size) : std::string();
    sqrp::image::Error why;
    im->files = sqrp::image::open_image_files(std::move(source), image_name, why);
    if (!im->files) {
      im->json = "{\"error\":";
      append_json_string(im->json, describe_utf8(why));
      im->json += '}';
      return im;
    }
    im->listing = im->files->listing();
    im->json = listing_json(*im);
  } catch (const std::bad_alloc&) {
    im->files.reset();
    im->json = "{\"error\":\"out of memory\"}";
  }
  return im;
}

}  // namespace

// Opens the image `bytes` (copied), read by the format its bytes show, else
// the one its name's extension names. The JSON says what it holds, or
// {"error": why}. Null only when not even the handle could be made.
Image* sqrp_page_image_open(const std::uint8_t* bytes, std::size_t size, const char* name, std::size_t name_size) {
  std::shared_ptr<const sqrp::image::ByteSource> source;
  try {
    std::vector<std::uint8_t> copy;
    if (bytes && size) copy.assign(bytes, bytes + size);
    source = std::make_shared<sqrp::image::MemorySource>(std::move(copy));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return open_image(std::move(source), name, name_size);
}

// The same for an image of `size` bytes that the worker reads in pieces.
Image* sqrp_page_image_open_file(double size, const char* name, std::size_t name_size) {
  if (!(size >= 0) || size > 9007199254740992.0) return nullptr;
  std::shared_ptr<const sqrp::image::ByteSource> source;
  try {
    source = std::make_shared<PageFileSource>(static_cast<std::uint64_t>(size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return open_image(std::move(source), name, name_size);
}

const char* sqrp_page_image_json(const Image* im) { return im->json.data(); }
std::size_t sqrp_page_image_json_size(const Image* im) { return im->json.size(); }

// Reads entry `index` of the listing: 0 with its bytes in sqrp_page_image_file,
// 1 with the reason (UTF-8) there instead.
int sqrp_page_image_read(Image* im, std::size_t index) {
  try {
    im->file.clear();
    std::string why;
    if (!im->files || index >= im->listing.entries.size() || im->listing.entries[index].directory) {
      why = "no such file";
    } else {
      sqrp::image::Error error;
      if (im->files->read(im->listing.entries[index], im->file, error)) return 0;
      why = describe_utf8(error);
    }
    im->file.assign(why.begin(), why.end());
  } catch (const std::bad_alloc&) {
    const std::string_view why = "out of memory";
    im->file.assign(why.begin(), why.end());
  }
  return 1;
}

const std::uint8_t* sqrp_page_image_file(const Image* im) { return im->file.data(); }
std::size_t sqrp_page_image_file_size(const Image* im) { return im->file.size(); }
void sqrp_page_image_free(Image* im) { delete im; }

}  // extern "C"
