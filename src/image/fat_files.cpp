// The directory tree, the files' chains and bytes, and path look-up.
#include <algorithm>
#include <cstring>

#include "image/fat_volume.h"
#include "image/image_records.h"
#include "sqrp/text.h"

namespace sqrp::image {

namespace {

// The owner of the clusters of a FAT32 root directory.
constexpr std::uint32_t kRootOwner = 0xFFFFFFFF;

// DOS paths hold at most 64 bytes, so no more levels than this can be named.
constexpr std::size_t kMaxDepth = 32;

std::string number(std::uint64_t n) { return std::to_string(n); }

std::uint32_t cluster_bytes(const Layout& l) { return l.sectors_per_cluster * l.bytes_per_sector; }

// Follows the chain that starts at `first`: `need` clusters of it, or (need
// 0) up to its end mark. `claim(c)` takes each cluster before it is used and
// returns the error when it may not be. At most cluster_count clusters are
// visited, each once.
template <class Claim>
std::optional<Error> walk_chain(const Volume& v, const std::string& path, std::uint32_t first, std::uint64_t need,
                                std::vector<std::uint32_t>& out, Claim claim) {
  const Layout& l = v.layout();
  const std::uint32_t last = l.cluster_count + 1;
  if (need > l.cluster_count) {
    return Error{ErrorCode::kChainTooShort, path,
                 "needs " + number(need) + " clusters, the volume has " + number(l.cluster_count)};
  }
  std::uint32_t c = first;
  for (std::uint64_t i = 0; need == 0 || i < need; ++i) {
    if (c < 2 || c > last) {
      std::string what = i == 0 ? "starts at cluster " : "leads to cluster ";
      const std::uint32_t bad = l.fat_type == FatType::kFat12   ? 0xFF7
                                : l.fat_type == FatType::kFat16 ? 0xFFF7
                                                                : 0x0FFFFFF7;
      std::string why = c == 0 ? " (a free one)" : c == 1 ? " (reserved)" : c == bad ? " (marked bad)" : "";
      if (c > last && why.empty()) why = ", past the last cluster " + number(last);
      return Error{ErrorCode::kClusterOutOfRange, path, "the chain " + what + number(c) + why};
    }
    if (std::optional<Error> refused = claim(c)) return refused;
    out.push_back(c);
    const std::uint32_t next = v.fat_entry(c);
    if (v.is_end_of_chain(next)) {
      if (need != 0 && i + 1 < need) {
        return Error{ErrorCode::kChainTooShort, path,
                     "the chain ends after " + number(i + 1) + " clusters, the size needs " + number(need)};
      }
      return std::nullopt;
    }
    c = next;
  }
  return std::nullopt;
}

std::uint64_t clusters_for(const Layout& l, std::uint32_t size) {
  return (std::uint64_t{size} + cluster_bytes(l) - 1) / cluster_bytes(l);
}

// Appends the first `limit` bytes of the clusters' sectors to `out`.
std::optional<Error> read_clusters(const Volume& v, const std::string& path, const std::vector<std::uint32_t>& clusters,
                                   std::uint64_t limit, std::vector<std::uint8_t>& out) {
  const Layout& l = v.layout();
  for (std::uint32_t c : clusters) {
    for (std::uint32_t k = 0; k < l.sectors_per_cluster && limit > 0; ++k) {
      Result<Sector> s = v.disk().read_sector(l.data_start + (c - 2) * l.sectors_per_cluster + k);
      if (!s.ok()) return Error{s.error().code, path, "cluster " + number(c) + ": " + s.error().detail};
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(limit, s->data.size()));
      out.insert(out.end(), s->data.begin(), s->data.begin() + static_cast<std::ptrdiff_t>(take));
      limit -= take;
    }
  }
  return std::nullopt;
}

// One 8.3 entry of a directory, with the long name before it.
struct Item {
  DirEntryRecord record;
  std::string name, long_name;
  bool dos_name;
  const char* long_name_fault;  // why the long name cannot be a host name; null when it can
};

bool is_cp932_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool is_cp932_trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Windows NT keeps a name such as "readme.txt" as "README  TXT" with the
// flags of byte 12 saying which part is lower case.
constexpr std::uint8_t kLowerBase = 0x08, kLowerExtension = 0x10;

// ASCII letters to lower case, the second byte of a double-byte character kept.
void lower_ascii(std::string& part) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(part[i]);
    if (is_cp932_lead(c)) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      part[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
}

std::string short_name(const DirEntryRecord& r, bool nt_case) {
  std::string base(reinterpret_cast<const char*>(&r.bytes[DirEntryRecord::kName]), DirEntryRecord::kNameSize);
  std::string ext(reinterpret_cast<const char*>(&r.bytes[DirEntryRecord::kExt]), DirEntryRecord::kExtSize);
  if (!base.empty() && base[0] == '\x05') base[0] = '\xE5';
  if (nt_case && (r.bytes[DirEntryRecord::kCase] & kLowerBase)) lower_ascii(base);
  if (nt_case && (r.bytes[DirEntryRecord::kCase] & kLowerExtension)) lower_ascii(ext);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

// Whether DOS could have written this 8.3 name: a first character that is no
// space, no control byte, no '/' or '\' of its own, each double-byte
// character whole within the name or the extension. Other entries are what
// is left of a damaged directory, and would break the paths made of them.
// Whether `name` (up to its first dot, trailing spaces aside, any case) is
// one of the devices DOS and Windows open in place of a file: CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9.
bool is_device_name(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9';
}

// The characters no FAT file system stores in a name (beside the
// separators and controls): a Windows host would take them for a drive, a
// stream or a wildcard.
bool is_forbidden_in_names(unsigned char c) { return std::string_view(":*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos; }

bool is_dos_name(const DirEntryRecord& r) {
  if (r.bytes[0] == ' ') return false;
  if (is_device_name(std::string_view(reinterpret_cast<const char*>(r.bytes.data()), DirEntryRecord::kNameSize))) return false;
  for (const auto& [from, size] : {std::pair{DirEntryRecord::kName, DirEntryRecord::kNameSize},
                                   std::pair{DirEntryRecord::kExt, DirEntryRecord::kExtSize}}) {
    for (std::size_t i = from; i < from + size; ++i) {
      const unsigned char c = i == 0 && r.bytes[0] == 0x05 ? 0xE5 : r.bytes[i];
      if (is_cp932_lead(c)) {
        if (i + 1 >= from + size || !is_cp932_trail(r.bytes[i + 1])) return false;
        ++i;
      } else if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || is_forbidden_in_names(c)) {
        return false;
      }
    }
  }
  return true;
}

std::uint8_t short_name_checksum(const DirEntryRecord& r) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < DirEntryRecord::kNameSize + DirEntryRecord::kExtSize; ++i) {
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + r.bytes[i]);
  }
  return sum;
}

// The UTF-8 of a long name's UTF-16 units, up to a 0 unit, or why no host
// may take it as a name: an unpaired surrogate, a control character, a
// separator, a bidirectional control, or a name that is "." or "..".
struct LongName {
  std::string utf8;
  const char* fault = nullptr;
};

LongName long_name_utf8(const std::vector<std::uint16_t>& units) {
  LongName out;
  for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
    std::uint32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000) {
        out.fault = "its long name holds half of a UTF-16 pair";
        return out;
      }
      u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00u);
    } else if (u >= 0xDC00 && u < 0xE000) {
      out.fault = "its long name holds half of a UTF-16 pair";
      return out;
    }
    text::append_utf8(out.utf8, u);
  }
  if (!out.fault) out.fault = name_fault(out.utf8);
  return out;
}

// The entries of a directory's bytes, up to the end mark; deleted entries,
// volume labels, "." and ".." are left out.
std::vector<Item> parse_directory(std::span<const std::uint8_t> bytes) {
  std::vector<Item> items;
  std::vector<std::uint16_t> units;  // the long name being gathered
  std::size_t expected = 0;          // the piece it needs next; 0: none is being gathered
  std::uint8_t checksum = 0;
  bool complete = false;
  for (std::size_t at = 0; at + DirEntryRecord::kSize <= bytes.size(); at += DirEntryRecord::kSize) {
    const DirEntryRecord r = *read_record<DirEntryRecord>(bytes, at);
    const std::uint8_t first = r.bytes[0];
    if (first == 0x00) break;
    if (first == 0xE5) {
      expected = 0;
      complete = false;
      continue;
    }
    if (r.attributes() == DirEntryRecord::kLongNameAttributes) {
      const LongNameRecord piece = *read_record<LongNameRecord>(bytes, at);
      const std::size_t order = piece.order() & 0x3F;
      if (piece.order() & LongNameRecord::kLastPiece) {
        complete = false;
        expected = order >= 1 && order <= 20 ? order : 0;
        units.assign(expected * LongNameRecord::kUnits, 0xFFFF);
        checksum = piece.checksum();
      } else if (expected == 0 || order != expected || piece.checksum() != checksum) {
        expected = 0;
        complete = false;
        continue;
      }
      if (expected == 0) continue;
      for (std::size_t i = 0; i < LongNameRecord::kUnits; ++i) {
        units[(order - 1) * LongNameRecord::kUnits + i] = piece.unit(i);
      }
      complete = --expected == 0;
      continue;
    }
    const bool had_long = complete && checksum == short_name_checksum(r);
    expected = 0;
    complete = false;
    if (r.attributes() & DirEntryRecord::kVolumeLabel) continue;
    if (std::memcmp(r.bytes.data(), ".          ", 11) == 0 || std::memcmp(r.bytes.data(), "..         ", 11) == 0) {
      continue;
    }
    LongName long_name = had_long ? long_name_utf8(units) : LongName{};
    items.push_back({r, short_name(r, !had_long), std::move(long_name.utf8), is_dos_name(r), long_name.fault});
  }
  return items;
}

struct Walker {
  const Volume& volume;
  Listing listing;
  std::vector<std::uint32_t> owner;  // cluster -> index + 1 of the entry whose chain holds it

  // The claim of entry `index` on each cluster of its chain.
  auto claimer(std::size_t index) {
    return [this, index](std::uint32_t c) -> std::optional<Error> {
      const Entry& self = listing.entries[index];
      if (owner[c] == index + 1) {
        return Error{ErrorCode::kChainLoop, self.path, "the chain comes back to cluster " + number(c)};
      }
      if (owner[c] == kRootOwner) {
        return Error{ErrorCode::kCrossLinked, self.path, "cluster " + number(c) + " is also in the root directory"};
      }
      if (owner[c] != 0) {
        Entry& other = listing.entries[owner[c] - 1];
        if (!other.directory && !other.damage) {
          other.damage = Error{ErrorCode::kCrossLinked, other.path, "cluster " + number(c) + " is also in " + self.path};
          listing.problems.push_back(*other.damage);
        }
        return Error{ErrorCode::kCrossLinked, self.path, "cluster " + number(c) + " is also in " + other.path};
      }
      owner[c] = static_cast<std::uint32_t>(index + 1);
      return std::nullopt;
    };
  }

  void damage(std::size_t index, Error e) {
    listing.problems.push_back(e);
    listing.entries[index].damage = std::move(e);
  }

  // The entries of directory `index`, read from its chain; what could be
  // read before a fault when there is one.
  std::vector<Item> read_directory(std::size_t index) {
    const Entry& dir = listing.entries[index];
    std::vector<std::uint32_t> clusters;
    std::optional<Error> fault = walk_chain(volume, dir.path, dir.first_cluster, 0, clusters, claimer(index));
    std::vector<std::uint8_t> bytes;
    std::optional<Error> unread =
        read_clusters(volume, dir.path, clusters, std::uint64_t{clusters.size()} * cluster_bytes(volume.layout()), bytes);
    if (unread) damage(index, std::move(*unread));
    if (fault) damage(index, std::move(*fault));
    return parse_directory(bytes);
  }
};

}  // namespace

const char* name_fault(std::string_view utf8) {
  if (utf8.empty()) return "its name is empty";
  if (utf8 == "." || utf8 == "..") return "its name is \".\" or \"..\"";
  if (is_device_name(utf8)) return "its name is a device's (CON, NUL, COM1, ...)";
  if (utf8.back() == '.' || utf8.back() == ' ') return "its name ends in a dot or a space";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '/' || c == '\\') return "its name holds a path separator";
    if (is_forbidden_in_names(c)) return "its name holds a character no FAT file system stores";
    if (c < 0x20 || c == 0x7F) return "its name holds a control character";
    // C1 controls are U+0080-U+009F: C2 80 - C2 9F.
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      return "its name holds a control character";
    }
    // U+202A-U+202E (E2 80 AA-AE) and U+2066-U+2069 (E2 81 A6-A9) reorder the text shown.
    if (c == 0xE2 && i + 2 < utf8.size()) {
      const unsigned char b = static_cast<unsigned char>(utf8[i + 1]), d = static_cast<unsigned char>(utf8[i + 2]);
      if ((b == 0x80 && d >= 0xAA && d <= 0xAE) || (b == 0x81 && d >= 0xA6 && d <= 0xA9)) {
        return "its name holds a bidirectional control";
      }
    }
  }
  return nullptr;
}

Result<Listing> list_files(const Volume& volume) {
  const Layout& l = volume.layout();
  Walker w{volume, {}, std::vector<std::uint32_t>(std::size_t{l.cluster_count} + 2, 0)};
  std::vector<std::uint8_t> root;
  if (l.fat_type == FatType::kFat32) {
    // The root directory of FAT32 is a chain like any folder's.
    std::vector<std::uint32_t> clusters;
    auto claim = [&w](std::uint32_t c) -> std::optional<Error> {
      if (w.owner[c] != 0) return Error{ErrorCode::kChainLoop, {}, "the root directory's chain comes back to cluster " + number(c)};
      w.owner[c] = kRootOwner;
      return std::nullopt;
    };
    if (std::optional<Error> fault = walk_chain(volume, {}, l.root_cluster, 0, clusters, claim)) {
      if (clusters.empty()) return Error{fault->code, {}, "the root directory cannot be read: " + fault->detail};
      w.listing.problems.push_back(Error{fault->code, {}, "the root directory: " + fault->detail});
    }
    if (std::optional<Error> unread =
            read_clusters(volume, {}, clusters, std::uint64_t{clusters.size()} * cluster_bytes(l), root)) {
      return Error{unread->code, {}, "the root directory cannot be read: " + unread->detail};
    }
  } else {
    const std::uint32_t root_sectors = (l.root_entries * 32 + l.bytes_per_sector - 1) / l.bytes_per_sector;
    for (std::uint32_t i = 0; i < root_sectors; ++i) {
      Result<Sector> s = volume.disk().read_sector(l.root_start + i);
      if (!s.ok()) return Error{s.error().code, {}, "the root directory cannot be read: " + s.error().detail};
      root.insert(root.end(), s->data.begin(), s->data.end());
    }
    root.resize(std::size_t{l.root_entries} * 32);
  }

  struct Frame {
    std::size_t dir;  // index of the directory, or kRootDirectory
    std::vector<Item> items;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({kRootDirectory, parse_directory(root)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.items.size()) {
      stack.pop_back();
      continue;
    }
    const Item& item = top.items[top.next++];
    // A name that could climb out of a folder, or hide what it is, is
    // never made an entry: what it names (a folder's contents too) is left
    // out, and said so.
    if (!item.dos_name || item.long_name_fault) {
      const std::string place = top.dir == kRootDirectory ? std::string() : w.listing.entries[top.dir].path + "/";
      w.listing.problems.push_back(Error{ErrorCode::kBadName, place + item.name,
                                         item.long_name_fault ? std::string(item.long_name_fault) + "; it is left out"
                                                              : "the entry's name is none DOS writes; it is left out"});
      continue;
    }
    const std::size_t index = w.listing.entries.size();
    Entry e;
    e.name = item.name;
    e.long_name = item.long_name;
    e.parent = top.dir;
    e.path = top.dir == kRootDirectory ? item.name : w.listing.entries[top.dir].path + "/" + item.name;
    e.attributes = item.record.attributes();
    e.directory = (e.attributes & DirEntryRecord::kDirectory) != 0;
    e.size = e.directory ? 0 : item.record.file_size();
    e.modified = {item.record.date(), item.record.time()};
    e.first_cluster = item.record.cluster();
    if (l.fat_type == FatType::kFat32) {
      e.first_cluster |= std::uint32_t{le16(&item.record.bytes[DirEntryRecord::kClusterHigh])} << 16;
    }
    w.listing.entries.push_back(std::move(e));
    const Entry& added = w.listing.entries.back();

    if (!added.directory) {
      if (added.size == 0) continue;
      std::vector<std::uint32_t> clusters;
      if (std::optional<Error> fault = walk_chain(volume, added.path, added.first_cluster, clusters_for(l, added.size),
                                                  clusters, w.claimer(index))) {
        w.damage(index, std::move(*fault));
      }
      continue;
    }
    // A directory whose cluster is that of one holding it would be walked forever.
    bool loops = added.first_cluster == 0 || (l.fat_type == FatType::kFat32 && added.first_cluster == l.root_cluster);
    for (const Frame& f : stack) {
      if (f.dir != kRootDirectory && w.listing.entries[f.dir].first_cluster == added.first_cluster) loops = true;
    }
    if (loops) {
      w.damage(index, Error{ErrorCode::kDirectoryLoop, added.path,
                            added.first_cluster == 0 || added.first_cluster == l.root_cluster ? std::string("the directory is the root directory")
                                                     : "the directory is one that holds it (cluster " +
                                                           number(added.first_cluster) + ")"});
      continue;
    }
    if (stack.size() > kMaxDepth) {
      w.damage(index, Error{ErrorCode::kTooDeep, added.path,
                            "directories nested deeper than " + number(kMaxDepth) + " levels are not read"});
      continue;
    }
    std::vector<Item> items = w.read_directory(index);
    stack.push_back({index, std::move(items)});
  }
  return std::move(w.listing);
}

Result<std::vector<std::uint8_t>> read_file(const Volume& volume, const Entry& entry) {
  if (entry.directory) return Error{ErrorCode::kIsDirectory, entry.path, "is a directory"};
  if (entry.damage) return *entry.damage;
  const Layout& l = volume.layout();
  std::vector<std::uint32_t> clusters;
  std::vector<bool> seen(std::size_t{l.cluster_count} + 2, false);
  auto claim = [&](std::uint32_t c) -> std::optional<Error> {
    if (seen[c]) return Error{ErrorCode::kChainLoop, entry.path, "the chain comes back to cluster " + number(c)};
    seen[c] = true;
    return std::nullopt;
  };
  if (entry.size > 0) {
    if (std::optional<Error> fault = walk_chain(volume, entry.path, entry.first_cluster, clusters_for(l, entry.size),
                                                clusters, claim)) {
      return *fault;
    }
  }
  std::vector<std::uint8_t> bytes;
  if (std::optional<Error> unread = read_clusters(volume, entry.path, clusters, entry.size, bytes)) return *unread;
  return bytes;
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `name` is in `query` at `at`: byte for byte when `exact`, else
// with ASCII letters in either case. In an 8.3 name (CP932) the second byte
// of a double-byte character is compared as it is, letter or not.
bool matches_at(std::string_view query, std::size_t at, std::string_view name, bool cp932, bool exact) {
  if (name.empty() || query.size() - at < name.size()) return false;
  if (exact) return query.substr(at, name.size()) == name;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (cp932 && is_cp932_lead(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
      if (query[at + i] != name[i] || query[at + i + 1] != name[i + 1]) return false;
      ++i;
    } else if (fold(query[at + i]) != fold(name[i])) {
      return false;
    }
  }
  return true;
}

// Whether `text` is UTF-8 in form: each byte from C2 on followed by as many
// continuation bytes as it announces, no continuation byte of its own.
bool looks_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 9;
    if (n == 9 || (n > 0 && i + n >= text.size())) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

// The end of `path` without its trailing separators. A path that is not
// UTF-8 is CP932, where a '\\' after a lead byte is a character's second byte.
std::size_t trimmed_end(std::string_view path, std::size_t begin) {
  std::size_t end = path.size();
  while (end > begin && is_separator(path[end - 1])) --end;
  if (end == path.size() || looks_utf8(path)) return end;
  for (std::size_t i = begin; i < end;) {
    const bool pair = is_cp932_lead(static_cast<unsigned char>(path[i])) && i + 1 < path.size();
    if (pair && i + 1 >= end) return i + 2;
    i += pair ? 2 : 1;
  }
  return end;
}

}  // namespace

const Entry* find(const Listing& listing, std::string_view path) {
  std::size_t begin = 0;
  while (begin < path.size() && is_separator(path[begin])) ++begin;
  const std::size_t end = trimmed_end(path, begin);
  const std::string_view query = path.substr(begin, end - begin);
  if (query.empty()) return nullptr;
  for (bool exact : {true, false}) {
    for (const Entry& entry : listing.entries) {
      // The entry and the directories above it, from the root down.
      std::vector<const Entry*> parts{&entry};
      while (parts.back()->parent != kRootDirectory && parts.back()->parent < listing.entries.size() &&
             parts.size() <= listing.entries.size()) {
        parts.push_back(&listing.entries[parts.back()->parent]);
      }
      std::reverse(parts.begin(), parts.end());
      // Where in the query each way of naming the parts so far has got to.
      std::vector<std::size_t> at{0};
      for (std::size_t k = 0; k < parts.size() && !at.empty(); ++k) {
        const bool last = k + 1 == parts.size();
        std::vector<std::size_t> next;
        for (std::size_t pos : at) {
          for (bool cp932 : {true, false}) {
            const std::string& name = cp932 ? parts[k]->name : parts[k]->long_name;
            if (!matches_at(query, pos, name, cp932, exact)) continue;
            const std::size_t after = pos + name.size();
            if (last ? after == query.size() : after < query.size() && is_separator(query[after])) {
              next.push_back(after + 1);
            }
          }
        }
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        at = std::move(next);
      }
      if (!at.empty()) return &entry;
    }
  }
  return nullptr;
}

Result<Entry> find(const Volume& volume, std::string_view path) {
  Result<Listing> listing = list_files(volume);
  if (!listing.ok()) return listing.error();
  if (const Entry* e = find(listing.value(), path)) return *e;
  return Error{ErrorCode::kNotFound, std::string(path), "no such file or directory"};
}

}  // namespace sqrp::image
