// Floppy images for the disk image tests: FAT images made with the host's
// mkfs.fat and filled with mtools, patched in place by byte offsets, and
// wrapped as D88 or FDI images the way those formats lay out sectors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testkit {

using ImageBytes = std::vector<std::uint8_t>;

// Little-endian numbers written into an image being made, and the size code
// N of a sector (128 << N bytes), as the containers' headers hold them.
void put16(ImageBytes& b, std::size_t at, std::uint32_t v);
void put32(ImageBytes& b, std::size_t at, std::uint32_t v);
std::uint8_t size_code(std::uint32_t sector_size);

// The tools that are not on the PATH of mkfs.fat, mmd, mcopy; empty when all are.
std::string missing_fat_tools();
// Runs mkfs.fat or an mtools command as the makers below do (no host
// configuration, UTF-8 names); what it wrote in `output`. Empty when it
// exited 0, else the command and its output.
std::string run_fat_tool(const std::vector<std::string>& argv, std::string* output = nullptr);

struct FloppyFormat {
  std::uint32_t cylinders, heads, sectors_per_track, sector_size;
  std::uint32_t sectors_per_cluster, root_entries;
  std::uint8_t media;
  int fat_bits = 12;
  std::uint32_t bytes() const { return cylinders * heads * sectors_per_track * sector_size; }
  std::uint32_t sector_count() const { return cylinders * heads * sectors_per_track; }
};
// The standard DOS layouts, one reserved sector and two FATs.
inline constexpr FloppyFormat kPc98_2hd{77, 2, 8, 1024, 1, 192, 0xFE};
inline constexpr FloppyFormat kPc98_2dd{80, 2, 8, 512, 2, 112, 0xFB};
inline constexpr FloppyFormat kFloppy720k{80, 2, 9, 512, 2, 112, 0xF9};
inline constexpr FloppyFormat kFloppy1440k{80, 2, 18, 512, 1, 224, 0xF0};
inline constexpr FloppyFormat kFloppy2hc{80, 2, 15, 512, 1, 224, 0xF9};
// No floppy: enough clusters for a FAT16 volume, as an FDI image.
inline constexpr FloppyFormat kFat16Disk{80, 2, 32, 512, 1, 224, 0xF0, 16};

// A file to put into an image: its path in the image as mtools takes it
// ("MUSIC/SONG.SEQ"; UTF-8, a long name when it is no 8.3 name) and its bytes.
struct ImageFile {
  std::string path;
  std::string bytes;
};

// Formats `image_path` with mkfs.fat in the given layout, labelled SONGS,
// makes the directories and copies the files in with mmd and mcopy, each
// file dated 1994-03-05 12:34:56. Empty when it worked, else what failed.
std::string make_fat_image(const std::string& image_path, const FloppyFormat& format,
                           const std::vector<std::string>& directories, const std::vector<ImageFile>& files);
// Deletes a file of the image with mdel.
std::string delete_from_image(const std::string& image_path, const std::string& path);

ImageBytes read_image(const std::string& path);
void write_image(const std::string& path, const ImageBytes& bytes);

// The offset of the one directory entry whose 11 stored name bytes are
// `raw_name` ("SONG1   SEQ"); aborts the test run's expectations with npos
// when there is none or more than one.
std::size_t directory_entry_offset(const ImageBytes& image, std::string_view raw_name);
// The first cluster and the size stored in the entry at `offset`.
std::uint16_t entry_cluster(const ImageBytes& image, std::size_t offset);
void set_entry_cluster(ImageBytes& image, std::size_t offset, std::uint16_t cluster);
// Writes FAT12 entry `cluster` in both FATs of an image of `format`.
void set_fat12_entry(ImageBytes& image, const FloppyFormat& format, std::uint32_t cluster, std::uint16_t value);
std::uint16_t fat12_entry(const ImageBytes& image, const FloppyFormat& format, std::uint32_t cluster);
// The sectors per FAT of a standard layout (as mkfs.fat and DOS give it).
std::uint32_t sectors_per_fat(const FloppyFormat& format);
// The first sector of cluster 2.
std::uint32_t data_start(const FloppyFormat& format);

struct D88Options {
  bool shuffle = true;                      // sectors in each track out of R order
  std::set<std::uint32_t> deleted_sectors;  // LBAs written with a deleted-data mark
  std::set<std::uint32_t> dropped_sectors;  // LBAs left out of their track
  std::set<std::uint32_t> halved_sectors;   // LBAs written as sectors of half the size (the first half of the data)
  std::uint32_t tracks = 0;                 // tracks kept from the start; 0: all
};
// `raw` (an image of `format`) as a D88 image: track c * 2 + h holds the
// sectors of cylinder c, head h, each with its header.
ImageBytes to_d88(const ImageBytes& raw, const FloppyFormat& format, const D88Options& options = {});
// `raw` as an Anex86 FDI image with a 4,096-byte header; only the first
// `sectors_kept` sectors when it is not 0.
ImageBytes to_fdi(const ImageBytes& raw, const FloppyFormat& format, std::uint32_t sectors_kept = 0);

// Bytes that differ from sector to sector, so a sector read from the wrong place shows.
std::string song_bytes(std::size_t size, std::uint32_t seed);
// The 11 stored name bytes of an 8.3 entry: name and extension padded with spaces.
std::string raw_name(const std::string& base, const std::string& ext);

// The disk most tests read, in a temporary folder of its own: folders MUSIC,
// MUSIC/OLD and DATA, songs in them, a table, Shift-JIS 8.3 names (written
// into the entries in place, since mtools does not write them), long names,
// an empty file, a deleted file and the volume label.
struct SongDisk {
  FloppyFormat format;
  std::vector<ImageFile> files;  // what was copied in and is still there
  ImageBytes image;
  std::string failure;           // empty when the disk was made
  // The Shift-JIS names: the placeholder mcopy was given, the CP932 bytes that replaced it.
  std::vector<std::pair<std::string, std::string>> sjis_names;

  explicit SongDisk(const FloppyFormat& f = kPc98_2hd);
  ~SongDisk();
  SongDisk(const SongDisk&) = delete;
  SongDisk& operator=(const SongDisk&) = delete;
  // The offset of the entry of an 8.3 name, its first cluster, its chain in the first FAT.
  std::size_t entry(const std::string& base, const std::string& ext) const;
  std::uint16_t cluster_of(const std::string& base, const std::string& ext) const;
  std::vector<std::uint16_t> chain_of(const std::string& base, const std::string& ext) const;

 private:
  std::string dir_;
};

// Writes the seed corpus of the disk image fuzz target into `dir`: small D88
// and FDI images holding a few songs, some of them damaged. The names written.
std::vector<std::string> write_disk_image_seeds(const std::string& dir, std::string& failure);

}  // namespace testkit
