/*
 * Builds a FAT12 floppy image in memory from a tree of entries. The boot sector and the two
 * reserved FAT entries are set first; then the tree is walked, each file or folder taking its
 * clusters and writing its contents into the image, while its directory records go back to the
 * caller to be placed. Clusters are handed out in rising order and not given back, so a chain's
 * sectors lie side by side and its data is copied in one piece. Content that does not fit ends in
 * std::length_error.
 */
#include "hand_images.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testkit {

namespace {

constexpr std::uint32_t kSector = 512, kSectors = 2880, kFatSectors = 9, kRootEntries = 224;
// The boot sector and two FATs of 9 sectors put the root at sector 19; its 224 * 32 bytes fill 14
// sectors, so the data starts at sector 33.
constexpr std::uint32_t kRootStart = 1 + 2 * kFatSectors, kDataStart = kRootStart + kRootEntries * 32 / kSector;

// Low byte first, as FAT stores its numbers; bits above the sixteenth are dropped.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// Also cuts a longer name, so the result has exactly the 11 bytes that the checksum and the record
// copy count on.
std::string padded(std::string name) {
  name.resize(11, ' ');
  return name;
}

// The VFAT checksum: rotate the sum right by one bit, then add the next byte modulo 256. A sum of
// 0x01 becomes 0x80 before the addition. Each long name piece carries it, which ties the piece to
// its short entry.
std::uint8_t checksum(const std::string& name11) {
  std::uint8_t sum = 0;
  for (char c : name11) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<std::uint8_t>(c));
  return sum;
}

struct Writer {
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(std::size_t{kSectors} * kSector, 0);
  std::uint32_t next_cluster = 2;

  // Two 12-bit entries share three bytes, so the neighbour's half of the middle byte must be kept.
  // Cluster 2 takes byte 3 and the low half of byte 4; cluster 3 takes the high half of byte 4 and
  // byte 5. Both FAT copies get the same value.
  void set_fat(std::uint32_t cluster, std::uint32_t value) {
    for (std::uint32_t copy = 0; copy < 2; ++copy) {
      const std::size_t at = (1 + copy * kFatSectors) * kSector + cluster * 3 / 2;
      if (cluster & 1) {
        image[at] = static_cast<std::uint8_t>((image[at] & 0x0F) | (value << 4 & 0xF0));
        image[at + 1] = static_cast<std::uint8_t>(value >> 4);
      } else {
        image[at] = static_cast<std::uint8_t>(value);
        image[at + 1] = static_cast<std::uint8_t>((image[at + 1] & 0xF0) | (value >> 8 & 0x0F));
      }
    }
  }

  // Clusters for `size` bytes, chained; 0 for none.
  std::uint32_t allocate(std::size_t size, bool loop) {
    // Rounded up: 512 bytes take one cluster, 513 take two.
    const std::uint32_t count = static_cast<std::uint32_t>((size + kSector - 1) / kSector);
    if (count == 0) return 0;
    const std::uint32_t first = next_cluster;
    // The 2880 - 33 = 2847 data sectors are numbered from 2, so 2848 is the last cluster and first
    // + count may reach 2849.
    if (first + count > 2849) throw std::length_error("the hand image is full");
    // Each cluster names the next one. The last holds the end mark 0xFFF or, for a loop, the first
    // cluster, so a looped chain of one cluster points to itself.
    for (std::uint32_t k = 0; k < count; ++k) set_fat(first + k, k + 1 < count ? first + k + 1 : loop ? first : 0xFFF);
    next_cluster += count;
    return first;
  }

  std::size_t cluster_offset(std::uint32_t cluster) const {
    // Needs a cluster of 2 or more; a lower number would land inside the root directory.
    return std::size_t{kDataStart + cluster - 2} * kSector;
  }

  // The 32-byte records of a directory's entries (long name pieces first).
  std::vector<std::uint8_t> records(const std::vector<HandEntry>& entries, std::uint32_t self, std::uint32_t parent,
                                    bool root) {
    std::vector<std::uint8_t> out;
    auto entry = [&](const std::string& name11, std::uint8_t attributes, std::uint32_t cluster, std::uint32_t size) {
      std::vector<std::uint8_t> r(32, 0);
      std::memcpy(r.data(), name11.data(), 11);
      r[11] = attributes;
      put16(r, 22, 0x6000);  // 12:00
      put16(r, 24, (14u << 9) | (3u << 5) | 5u);  // 1994-03-05
      put16(r, 26, cluster);
      put32(r, 28, size);
      out.insert(out.end(), r.begin(), r.end());
    };
    // The root directory has no "." and ".." records in FAT; other folders start with them.
    if (!root) {
      entry(padded("."), 0x10, self, 0);
      entry(padded(".."), 0x10, parent, 0);
    }
    for (const HandEntry& e : entries) {
      const std::string name11 = padded(e.short_name);
      std::uint32_t cluster = 0, size = 0;
      if (e.directory) {
        // Its records first, to know how many clusters it needs.
        const std::size_t need = (e.children.size() * 3 + 2) * 32 + 32 * 8 * e.children.size();
        // The clusters are taken before the children are walked, because the folder's own number
        // goes into its "." and its subfolders' "..". The size is therefore an estimate of 11
        // records a child, the short entry and ten name pieces: one child gives 416 bytes, raised
        // to 512.
        cluster = allocate(std::max<std::size_t>(need, kSector), e.loop);
        // A ".." that leads to the root holds cluster 0.
        const std::vector<std::uint8_t> inner = records(e.children, cluster, root ? 0 : self, false);
        // Must come before the copy: the children's clusters follow this folder's own, and an
        // overflow would overwrite them.
        if (inner.size() > std::max<std::size_t>(need, kSector)) throw std::length_error("a hand folder overflows");
        std::memcpy(&image[cluster_offset(cluster)], inner.data(), inner.size());
      } else {
        size = static_cast<std::uint32_t>(e.bytes.size());
        cluster = allocate(e.bytes.size(), e.loop);
        // An empty file has no chain; its record keeps cluster 0 and size 0.
        if (cluster) std::memcpy(&image[cluster_offset(cluster)], e.bytes.data(), e.bytes.size());
      }
      if (!e.long_name.empty()) {
        std::u16string units = e.long_name;
        const std::size_t pieces = (units.size() + 12) / 13;
        // A name that fills its last piece gets no terminator. Otherwise one 0 ends it and 0xFFFF
        // fills the rest: 14 units make two pieces, the second with one unit, the 0 and eleven
        // fillers.
        if (units.size() % 13) units.push_back(0);
        units.resize(pieces * 13, 0xFFFF);
        // The last piece is stored first and marked with 0x40, so two pieces are numbered 0x42,
        // then 0x01, directly before the short entry.
        for (std::size_t p = pieces; p-- > 0;) {
          std::vector<std::uint8_t> r(32, 0);
          r[0] = static_cast<std::uint8_t>((p + 1) | (p + 1 == pieces ? 0x40 : 0));
          r[11] = 0x0F;
          r[13] = checksum(name11);
          // Where the 13 units sit in a piece, going round the attribute, checksum and cluster
          // fields.
          static constexpr std::size_t kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
          for (std::size_t k = 0; k < 13; ++k) put16(r, kAt[k], units[p * 13 + k]);
          out.insert(out.end(), r.begin(), r.end());
        }
      }
      entry(name11, e.directory ? 0x10 : 0x20, cluster, size);
    }
    return out;
  }
};

}  // namespace

HandEntry hand_file(std::string short_name, std::string bytes, std::u16string long_name) {
  HandEntry e;
  e.short_name = std::move(short_name);
  e.bytes = std::move(bytes);
  e.long_name = std::move(long_name);
  return e;
}

HandEntry hand_folder(std::string short_name, std::vector<HandEntry> children, std::u16string long_name) {
  HandEntry e;
  e.short_name = std::move(short_name);
  e.children = std::move(children);
  e.long_name = std::move(long_name);
  e.directory = true;
  return e;
}

std::vector<std::uint8_t> make_hand_image(const std::vector<HandEntry>& root) {
  Writer w;
  std::vector<std::uint8_t>& b = w.image;
  // The boot sector's BPB.
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  std::memcpy(&b[3], "HANDMADE", 8);
  put16(b, 11, kSector);
  b[13] = 1;  // sectors per cluster
  put16(b, 14, 1);
  b[16] = 2;
  put16(b, 17, kRootEntries);
  put16(b, 19, kSectors);
  b[21] = 0xF0;
  put16(b, 22, kFatSectors);
  put16(b, 24, 18);
  put16(b, 26, 2);
  b[510] = 0x55;
  b[511] = 0xAA;
  // Entries 0 and 1 are reserved, the first repeating the media byte 0xF0 in its low bits; this is
  // why clusters count from 2.
  w.set_fat(0, 0xFF0);
  w.set_fat(1, 0xFFF);
  const std::vector<std::uint8_t> records = w.records(root, 0, 0, true);
  // Name pieces count as entries too. Without this check the copy would run past the root into the
  // data sectors.
  if (records.size() > kRootEntries * 32) throw std::length_error("too many root entries");
  std::memcpy(&b[kRootStart * kSector], records.data(), records.size());
  return b;
}

}  // namespace testkit
