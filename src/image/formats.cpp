/*
 * Works out which disk image format a source holds, opens the volumes inside it and joins their
 * directory trees into one listing. mount_image settles the format from the bytes and the name,
 * then mount_image_as has open_parts split the container into disks, each of which goes through
 * open_volume and list_files. Extension lookups and the choice between the floppy and hard disk
 * paths rest on one constant table. The volume index stored in an entry while merging is what
 * later leads read_file back to the right volume.
 */
#include "image/formats.h"

#include <algorithm>
#include <array>

#include "image/container_records.h"
#include "image/hard_disk.h"
#include "image/image_records.h"

namespace sqrp::image {

namespace {

#define SQRP_IMAGE_FORMAT(format, name, kind, extensions) {ImageFormat::format, name, ImageKind::kind, extensions},
// The .def file expands to one row per format through the macro above. Row order matters: the
// first row is the fallback of format_info, and the earlier row wins if two share an extension.
constexpr FormatInfo kFormats[] = {
#include "image/format_table.def"
};
#undef SQRP_IMAGE_FORMAT

// The extensions of a format, one by one.
std::vector<std::string_view> split_extensions(std::string_view list) {
  // The pieces are views into `list`, so the text must outlive them. "d88 d98" gives "d88" (space
  // at 3, four characters dropped), then "d98", where no space is found and the rest is taken. An
  // empty list gives no piece, so a name without an extension matches nothing.
  std::vector<std::string_view> out;
  while (!list.empty()) {
    const std::size_t space = list.find(' ');
    out.push_back(list.substr(0, space));
    list.remove_prefix(space == std::string_view::npos ? list.size() : space + 1);
  }
  return out;
}

std::string lower_extension(std::string_view name) {
  // The folders are cut off first so that a dot in one is not taken for the extension:
  // "a.d88/disk" gives an empty string, "x.tar.D88" gives "d88".
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string out(name.substr(dot + 1));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An FDI or HDI header (the two share it) whose numbers fit together and the
// file; which of the two by its geometry: a floppy has at most two heads.
std::optional<ImageFormat> probe_fdi_header(const ByteSource& source) {
  FdiHeader h;
  if (!source.read_at(0, h.bytes) || h.at(FdiHeader::kReserved) != 0) return std::nullopt;
  // Widened to 64 bits so that neither the product of the four geometry numbers nor header + data
  // can wrap; within the limits below the product stays under 2^45.
  const std::uint64_t header = h.at(FdiHeader::kHeaderSize), data = h.at(FdiHeader::kDataSize);
  const std::uint64_t size = h.at(FdiHeader::kSectorSize), spt = h.at(FdiHeader::kSectorsPerTrack);
  const std::uint64_t heads = h.at(FdiHeader::kHeads), cylinders = h.at(FdiHeader::kCylinders);
  if (header < FdiHeader::kSize || header > source.size() || size < 128 || size > 8192 || (size & (size - 1)) != 0 ||
      spt < 1 || spt > 255 || heads < 1 || heads > 255 || cylinders < 1 || cylinders > 65535) {
    return std::nullopt;
  }
  // One agreement is enough: the data size equals the geometry's product (1,024 x 8 x 2 x 77 =
  // 1,261,568), or header and data together fill the file exactly.
  if (data != size * spt * heads * cylinders && header + data != source.size()) return std::nullopt;
  return heads <= 2 && cylinders <= 255 ? ImageFormat::kFdi : ImageFormat::kHdi;
}

// With no magic to look for, several weak signs must all hold: a known media byte, a NUL within
// the name field, and sizes and offsets that lie inside the file.
bool probe_d88(const ByteSource& source) {
  D88Header h;
  if (!source.read_at(0, h.bytes)) return false;
  const std::uint8_t media = h.media();
  if (media != 0x00 && media != 0x10 && media != 0x20 && media != 0x30 && media != 0x40) return false;
  if (std::find(h.bytes.begin(), h.bytes.begin() + D88Header::kNameSize, 0) == h.bytes.begin() + D88Header::kNameSize) {
    return false;
  }
  const std::uint32_t disk_size = h.disk_size();
  // 0x2A0 is 0x20 plus 160 track offsets of 4 bytes, so a header with a table shorter than the
  // record's 164 entries passes too. The disk may be smaller than the file because more disks can
  // follow it.
  if (disk_size < 0x2A0 || disk_size > source.size()) return false;
  const std::uint32_t first = h.track_offset(0);
  return first == 0 || (first >= 0x2A0 && first < disk_size);
}

// The buffer limits a magic to 16 bytes; a longer one never matches. Bytes are compared unsigned
// because char may be signed.
bool has_magic(const ByteSource& source, std::uint64_t offset, std::string_view magic) {
  std::array<std::uint8_t, 16> head{};
  if (magic.size() > head.size()) return false;
  const std::span<std::uint8_t> part(head.data(), magic.size());
  return source.read_at(offset, part) && std::equal(magic.begin(), magic.end(), part.begin(), [](char c, std::uint8_t b) {
           return static_cast<std::uint8_t>(c) == b;
         });
}

// What the image's volumes are made of: one disk, or several labelled ones.
struct Part {
  // Empty when the image has a single part. mount_image_as takes that as the sign to put the files
  // at the top and to let a fault end the mount.
  std::string label;
  // Must be set whenever `fault` is not, since mount_image_as then dereferences it unchecked.
  std::optional<Disk> disk;
  std::optional<Error> fault;
  bool cut_short = false;  // a volume that fails here fails for want of the sectors the file lacks
};

// A partition's name as a folder name: bytes that could split or hide a
// name are made '_'; a Shift-JIS character's second byte is kept as it is.
std::string partition_label(const Partition& p) {
  std::string name = p.name;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // A lead byte takes the next byte with it, so 0x83 0x5C survives although 0x5C alone is a
    // backslash. A lead byte at the very end has no partner and becomes '_' below.
    if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < name.size()) {
      ++i;
    } else if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c >= 0x80) {
      name[i] = '_';
    }
  }
  // The number in front keeps labels distinct when partitions share a name or have none, and keeps
  // them from being empty.
  return std::to_string(p.number) + (name.empty() ? "" : " " + name);
}

Result<std::vector<Part>> open_parts(ImageFormat format, std::shared_ptr<const ByteSource> source) {
  const FormatInfo& info = format_info(format);
  std::vector<Part> parts;
  if (info.kind == ImageKind::kHardDisk) {
    Result<Disk> disk = open_hard_disk(format, source);
    if (!disk.ok()) return disk.error();
    Result<std::vector<Partition>> table = read_partitions(disk.value());
    if (!table.ok()) return table.error();
    if (table->empty()) return Error{ErrorCode::kNoFileSystem, {}, "the partition table holds no partition"};
    for (Partition& p : table.value()) {
      // The count is of table entries, not of readable partitions: with two entries of which one
      // is faulty, both still get a label.
      parts.push_back({table->size() == 1 ? std::string() : partition_label(p), std::move(p.disk), std::move(p.fault),
                       p.cut_short});
      // The whole-disk object is dropped on return, so its notes are handed to each partition's
      // disk, from which open_volume passes them on.
      if (parts.back().disk) {
        for (const std::string& note : disk->notes()) parts.back().disk->add_note(note);
      }
    }
    return parts;
  }
  // A floppy is read whole: its containers are walked track by track.
  std::shared_ptr<const MemorySource> memory = std::dynamic_pointer_cast<const MemorySource>(source);
  // A source already in memory is used without a copy. Any other has its size checked before the
  // buffer is allocated, so an oversized file costs no memory.
  if (!memory) {
    if (source->size() > kFloppyImageLimit) {
      return Error{ErrorCode::kTooLarge, {}, std::to_string(source->size()) + " bytes, more than any floppy image"};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(source->size()));
    if (!source->read_at(0, bytes)) return Error{ErrorCode::kReadFailed, {}, "the image could not be read whole"};
    memory = std::make_shared<MemorySource>(std::move(bytes));
  } else if (memory->size() > kFloppyImageLimit) {
    return Error{ErrorCode::kTooLarge, {}, std::to_string(memory->size()) + " bytes, more than any floppy image"};
  }
  if (format == ImageFormat::kD88) {
    Result<std::vector<Disk>> disks = open_d88_disks(memory);
    if (!disks.ok()) return disks.error();
    for (std::size_t i = 0; i < disks->size(); ++i) {
      parts.push_back({disks->size() == 1 ? std::string() : "DISK" + std::to_string(i + 1),
                       std::move(disks.value()[i]), std::nullopt, false});
    }
    return parts;
  }
  // The last branch takes whatever floppy format is left, so a new floppy row in the table needs
  // its own case here.
  Result<Disk> disk = format == ImageFormat::kRaw   ? open_raw(memory)
                      : format == ImageFormat::kFdi ? open_fdi(memory)
                      : format == ImageFormat::kNfd ? open_nfd(memory)
                                                    : open_dim(memory);
  if (!disk.ok()) return disk.error();
  parts.push_back({std::string(), std::move(disk).value(), std::nullopt, false});
  return parts;
}

}  // namespace

std::span<const FormatInfo> image_formats() { return kFormats; }

// A format without a row gets the first one, so the reference is valid for any argument; it points
// into the constant table and does not expire.
const FormatInfo& format_info(ImageFormat format) {
  for (const FormatInfo& f : kFormats) {
    if (f.format == format) return f;
  }
  return kFormats[0];
}

std::vector<std::string_view> extensions_of(const FormatInfo& format) { return split_extensions(format.extensions); }

std::optional<ImageFormat> format_of_extension(std::string_view name) {
  const std::string ext = lower_extension(name);
  for (const FormatInfo& f : kFormats) {
    const std::vector<std::string_view> known = split_extensions(f.extensions);
    if (std::find(known.begin(), known.end(), ext) != known.end()) return f.format;
  }
  return std::nullopt;
}

bool has_image_extension(std::string_view name) { return format_of_extension(name).has_value(); }

std::vector<std::string_view> all_extensions() {
  std::vector<std::string_view> out;
  for (const FormatInfo& f : kFormats) {
    for (std::string_view e : split_extensions(f.extensions)) out.push_back(e);
  }
  return out;
}

// Tests run from the strongest evidence to the weakest. The raw test looks at the size alone and
// would claim any file of a fitting length, so it comes last.
std::optional<ImageFormat> probe_format(const ByteSource& source) {
  if (has_magic(source, 0, "T98FDDIMAGE.R0") || has_magic(source, 0, "T98FDDIMAGE.R1")) return ImageFormat::kNfd;
  if (has_magic(source, 0, "T98HDDIMAGE.R0")) return ImageFormat::kNhd;
  if (has_magic(source, DimHeader::kMagic, "DIFC HEADER  ")) return ImageFormat::kDim;
  if (std::optional<ImageFormat> fdi = probe_fdi_header(source)) return fdi;
  if (probe_d88(source)) return ImageFormat::kD88;
  if (is_raw_floppy_size(source.size())) return ImageFormat::kRaw;
  return std::nullopt;
}

Result<MountedImage> mount_image(std::shared_ptr<const ByteSource> source, std::string_view name) {
  std::optional<ImageFormat> format = probe_format(*source);
  const std::optional<ImageFormat> named = format_of_extension(name);
  // FDI and HDI share their header; a small hard disk looks like a floppy, so the name decides.
  const bool fdi_or_hdi = format == ImageFormat::kFdi || format == ImageFormat::kHdi;
  // An HDI of 2 heads and 200 cylinders probes as FDI, and the name "x.hdi" turns it back. A name
  // of some other format does not override a probed header.
  if (!format || (fdi_or_hdi && (named == ImageFormat::kFdi || named == ImageFormat::kHdi))) format = named;
  if (!format) {
    return Error{ErrorCode::kUnknownFormat, {}, "the bytes show no disk image format, nor does the name"};
  }
  return mount_image_as(*format, std::move(source));
}

Result<MountedImage> mount_image_as(ImageFormat format, std::shared_ptr<const ByteSource> source) {
  const std::string_view format_name = format_info(format).name;
  Result<std::vector<Part>> parts = open_parts(format, std::move(source));
  if (!parts.ok()) {
    Error e = parts.error();
    e.format = format_name;
    return e;
  }
  MountedImage image;
  image.format = format;
  std::optional<Error> first_fault;
  for (Part& part : parts.value()) {
    const std::string prefix = part.label.empty() ? std::string() : part.label + "/";
    std::optional<Error> fault = std::move(part.fault);
    std::optional<Volume> volume;
    if (!fault) {
      Result<Volume> opened = open_volume(std::move(*part.disk));
      if (opened.ok()) {
        volume.emplace(std::move(opened).value());
      } else {
        fault = opened.error();
        // In a file that ends early, the missing file system is put down to the absent sectors.
        // Other error codes are kept.
        if (part.cut_short && fault->code == ErrorCode::kNoFileSystem) fault->code = ErrorCode::kMissingSector;
      }
    }
    std::optional<Listing> listing;
    if (volume) {
      Result<Listing> listed = list_files(*volume);
      if (listed.ok()) {
        listing.emplace(std::move(listed).value());
      } else {
        fault = listed.error();
      }
    }
    if (fault) {
      // With one volume its fault is the image's; with several, the others are still read.
      if (part.label.empty()) {
        fault->format = format_name;
        return *fault;
      }
      // Copied before the label is put in front of the detail, so if no volume opens, the final
      // error carries the plain reason.
      if (!first_fault) first_fault = fault;
      fault->detail = part.label + ": " + fault->detail;
      image.listing.problems.push_back(*fault);
      continue;
    }
    // Counts opened volumes, not parts: if DISK1 fails, the entries of DISK2 carry index 0.
    const std::size_t index = image.volumes.size();
    for (const std::string& note : volume->notes()) image.notes.push_back(prefix + note);
    image.volumes.push_back(std::move(*volume));
    std::size_t folder = kRootDirectory;
    if (!part.label.empty()) {
      folder = image.listing.entries.size();
      Entry top;
      top.path = top.name = part.label;
      top.directory = true;
      top.volume = index;
      image.listing.entries.push_back(std::move(top));
    }
    // Taken after the folder entry is added, because parents are indexes into the merged list. If
    // a first volume fills entries 0-3, the second folder is 4 and base is 5: a root entry gets
    // parent 4, and parent 2 becomes 7. A single unlabelled volume has base 0 and keeps its
    // parents.
    const std::size_t base = image.listing.entries.size();
    for (Entry& e : listing->entries) {
      e.path = prefix + e.path;
      e.parent = e.parent == kRootDirectory ? folder : e.parent + base;
      e.volume = index;
      if (e.damage) e.damage->path = prefix + e.damage->path;
      image.listing.entries.push_back(std::move(e));
    }
    for (Error& problem : listing->problems) {
      problem.path = prefix + problem.path;
      image.listing.problems.push_back(std::move(problem));
    }
  }
  // One readable volume is enough for success; the faults of the others then stay in the listing's
  // problems.
  if (image.volumes.empty()) {
    // No volume could be read: the image fails with the first one's reason.
    Error e = first_fault ? *first_fault : Error{ErrorCode::kNoFileSystem, {}, "no volume"};
    e.format = format_name;
    return e;
  }
  return image;
}

Result<std::vector<std::uint8_t>> read_file(const MountedImage& image, const Entry& entry) {
  // The index only has meaning for the image whose listing produced the entry. This check stops an
  // index out of range, not an entry from another image.
  if (entry.volume >= image.volumes.size()) {
    return Error{ErrorCode::kNotFound, entry.path, "the entry is of no volume of the image"};
  }
  return read_file(image.volumes[entry.volume], entry);
}

}  // namespace sqrp::image
