// Songs on floppy disk images: FAT images made with mkfs.fat and mtools,
// read back raw, as D88 and as FDI, whole and damaged. Every file read must
// be the bytes that were copied in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk_images.h"
#include "image/disk_image.h"
#include "image/fat_volume.h"
#include "support.h"

using namespace testkit;
using namespace sqrp::image;

namespace {

#define SKIP_WITHOUT_FAT_TOOLS()                                                                       \
  if (std::string missing = missing_fat_tools(); !missing.empty())                                    \
  GTEST_SKIP() << "needs " << missing << " (Debian packages dosfstools and mtools) to make the images"

// Bytes that differ from sector to sector, so a sector read from the wrong place shows.
std::string song_bytes(std::size_t size, std::uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 23);
  }
  return s;
}

std::string bytes_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::span<const std::uint8_t> view(const ImageBytes& b) { return {b.data(), b.size()}; }

// The 11 stored name bytes of an 8.3 entry: name and extension padded with spaces.
std::string raw_name(const std::string& base, const std::string& ext) {
  return (base + std::string(8 - base.size(), ' ')) + (ext + std::string(3 - ext.size(), ' '));
}

// The disk most tests read: nested folders, a table, Shift-JIS names (written
// into the entries in place, since mtools does not write them), long names,
// an empty file, a deleted file and the volume label.
struct SongDisk {
  test::TempDir dir;
  FloppyFormat format = kPc98_2hd;
  std::vector<ImageFile> files;
  ImageBytes image;
  std::string failure;
  // Shift-JIS names: what they stand in for (placeholder 8.3 name -> CP932 base name).
  std::vector<std::pair<std::string, std::string>> sjis_names;

  explicit SongDisk(const FloppyFormat& f = kPc98_2hd) : format(f) {
    const std::string table = "36=Bass Drum\r\n38=Snare\r\n42=Closed HH\r\n";
    files = {
        {"MUSIC/SONG1.SEQ", song_bytes(5000, 1)},
        {"MUSIC/OLD/SONG2.SEQ", song_bytes(2100, 2)},
        {"DATA/RHYTHM.TBL", table},
        {"MUSIC/A long name song.seq", song_bytes(1300, 3)},
        {"MUSIC/日本語の曲.seq", song_bytes(700, 4)},
        {"MUSIC/SJIS0001.SEQ", song_bytes(1024, 5)},
        {"MUSIC/SJIS0002.SEQ", song_bytes(1025, 6)},
        {"MUSIC/SJIS0003.SEQ", song_bytes(10, 7)},
        {"MUSIC/SJIS0004.SEQ", song_bytes(11, 8)},
        {"EMPTY.SEQ", ""},
        {"GONE.SEQ", song_bytes(3000, 9)},
    };
    const std::string path = dir / "disk.img";
    failure = make_fat_image(path, format, {"MUSIC", "MUSIC/OLD", "DATA"}, files);
    if (failure.empty()) failure = delete_from_image(path, "GONE.SEQ");
    if (!failure.empty()) return;
    files.pop_back();
    image = read_image(path);
    sjis_names = {{"SJIS0001", test::sjis("曲名")},
                  {"SJIS0002", test::sjis("ソング")},
                  {"SJIS0003", test::sjis("乕")},
                  {"SJIS0004", test::sjis("ア")}};
    for (auto& [placeholder, name] : sjis_names) {
      std::size_t at = directory_entry_offset(image, raw_name(placeholder, "SEQ"));
      if (at == std::string::npos) {
        failure = "no entry " + placeholder;
        return;
      }
      std::string stored = name;
      if (static_cast<unsigned char>(stored[0]) == 0xE5) stored[0] = '\x05';  // as DOS stores a leading 0xE5
      std::memcpy(&image[at], raw_name(stored, "SEQ").data(), 11);
    }
  }
  std::size_t entry(const std::string& base, const std::string& ext) const {
    return directory_entry_offset(image, raw_name(base, ext));
  }
  std::uint16_t cluster_of(const std::string& base, const std::string& ext) const {
    return entry_cluster(image, entry(base, ext));
  }
};

struct Expected {
  std::string path;  // CP932; "*" for a name mtools made up (checked by its long name)
  std::string long_name;
  bool directory;
  std::uint32_t size;
};

std::vector<Expected> expected_tree() {
  return {
      {"MUSIC", "", true, 0},
      {"MUSIC/OLD", "", true, 0},
      {"MUSIC/OLD/SONG2.SEQ", "", false, 2100},
      {"MUSIC/SONG1.SEQ", "", false, 5000},
      {"MUSIC/ALONGN~1.SEQ", "A long name song.seq", false, 1300},
      {"*", "日本語の曲.seq", false, 700},
      {"MUSIC/" + test::sjis("曲名") + ".SEQ", "", false, 1024},
      {"MUSIC/" + test::sjis("ソング") + ".SEQ", "", false, 1025},
      {"MUSIC/" + test::sjis("乕") + ".SEQ", "", false, 10},
      {"MUSIC/" + test::sjis("ア") + ".SEQ", "", false, 11},
      {"DATA", "", true, 0},
      {"DATA/RHYTHM.TBL", "", false, 38},
      {"EMPTY.SEQ", "", false, 0},
  };
}

// The listing is the tree above, and each file reads as the bytes put in.
void expect_song_tree(const Volume& volume, const SongDisk& disk) {
  Result<Listing> listing = list_files(volume);
  ASSERT_TRUE(listing.ok()) << describe(listing.error());
  EXPECT_TRUE(listing->problems.empty()) << describe(listing->problems.front());
  const std::vector<Expected> want = expected_tree();
  ASSERT_EQ(listing->entries.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Entry& e = listing->entries[i];
    SCOPED_TRACE(e.path);
    if (want[i].path != "*") {
      EXPECT_EQ(e.path, want[i].path);
    }
    EXPECT_EQ(e.long_name, want[i].long_name);
    EXPECT_EQ(e.directory, want[i].directory);
    EXPECT_EQ(e.size, want[i].size);
    EXPECT_FALSE(e.damage.has_value());
    if (e.parent != kRootDirectory) {
      EXPECT_EQ(e.path, listing->entries[e.parent].path + "/" + e.name);
    }
  }
  // Files by their long names where they have them, as mcopy was given them.
  std::size_t read = 0;
  for (const Entry& e : listing->entries) {
    if (e.directory) continue;
    std::string placed = e.path;
    if (!e.long_name.empty()) placed = listing->entries[e.parent].path + "/" + e.long_name;
    for (const auto& [placeholder, name] : disk.sjis_names) {
      if (e.name == name + ".SEQ") placed = "MUSIC/" + placeholder + ".SEQ";
    }
    const ImageFile* source = nullptr;
    for (const ImageFile& f : disk.files) {
      if (f.path == placed) source = &f;
    }
    ASSERT_NE(source, nullptr) << placed;
    Result<std::vector<std::uint8_t>> bytes = read_file(volume, e);
    ASSERT_TRUE(bytes.ok()) << describe(bytes.error());
    EXPECT_EQ(bytes_text(bytes.value()), source->bytes) << e.path;
    EXPECT_EQ(e.modified.year(), 1994);
    EXPECT_EQ(e.modified.month(), 3);
    EXPECT_EQ(e.modified.day(), 5);
    EXPECT_EQ(e.modified.hour(), 12);
    EXPECT_EQ(e.modified.minute(), 34);
    EXPECT_EQ(e.modified.second(), 56);
    ++read;
  }
  EXPECT_EQ(read, disk.files.size());
}

TEST(DiskImage, RawTwoHighDensityImageListsTheTreeAndReadsEveryFile) {
  SKIP_WITHOUT_FAT_TOOLS();
  SongDisk disk;
  ASSERT_EQ(disk.failure, "");
  ASSERT_EQ(disk.image.size(), 1'261'568u);
  Result<Volume> volume = open_volume("DISK.HDM", view(disk.image));
  ASSERT_TRUE(volume.ok()) << describe(volume.error());
  const Layout& l = volume->layout();
  EXPECT_TRUE(l.from_boot_sector);
  EXPECT_EQ(l.fat_type, FatType::kFat12);
  EXPECT_EQ(l.bytes_per_sector, 1024u);
  EXPECT_EQ(l.media, 0xFE);
  // One boot sector, two FATs of two sectors, 192 entries in six sectors.
  EXPECT_EQ(l.root_start, 5u);
  EXPECT_EQ(l.data_start, 11u);
  EXPECT_EQ(l.cluster_count, 1232u - 11u);
  expect_song_tree(volume.value(), disk);
}

TEST(DiskImage, TheSameDiskAsD88AndAsFdiReadsTheSame) {
  SKIP_WITHOUT_FAT_TOOLS();
  SongDisk disk;
  ASSERT_EQ(disk.failure, "");
  // A sector of SONG1.SEQ's data carries a deleted-data mark; its bytes are still the file's.
  const std::uint32_t marked = data_start(kPc98_2hd) + disk.cluster_of("SONG1", "SEQ") - 2;
  D88Options options;
  options.deleted_sectors = {marked};
  const ImageBytes d88 = to_d88(disk.image, kPc98_2hd, options);
  Result<Disk> d88_disk = open_image("songs.D88", view(d88));
  ASSERT_TRUE(d88_disk.ok()) << describe(d88_disk.error());
  EXPECT_EQ(d88_disk->format(), ImageFormat::kD88);
  EXPECT_EQ(d88_disk->geometry().cylinders, 77u);
  EXPECT_EQ(d88_disk->geometry().sectors_per_track, 8u);
  EXPECT_EQ(d88_disk->geometry().sector_size, 1024u);
  EXPECT_EQ(d88_disk->d88_media(), std::optional<std::uint8_t>(0x20));
  Result<Sector> s = d88_disk->read_sector(marked);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->deleted_mark);
  ASSERT_EQ(d88_disk->notes().size(), 1u);
  EXPECT_NE(d88_disk->notes()[0].find("1 sectors carry a deleted-data mark"), std::string::npos);
  // Sector 13 (track 1, R 6) is where the raw image has it, though the track holds it second.
  Result<Sector> thirteen = d88_disk->read_sector(13);
  ASSERT_TRUE(thirteen.ok());
  EXPECT_EQ(std::memcmp(thirteen->data.data(), &disk.image[13 * 1024], 1024), 0);
  EXPECT_EQ(d88_disk->read_sector(1232).error().code, ErrorCode::kMissingSector);
  Result<Volume> from_d88 = open_volume(std::move(d88_disk).value());
  ASSERT_TRUE(from_d88.ok()) << describe(from_d88.error());
  expect_song_tree(from_d88.value(), disk);

  const ImageBytes fdi = to_fdi(disk.image, kPc98_2hd);
  Result<Volume> from_fdi = open_volume("songs.fdi", view(fdi));
  ASSERT_TRUE(from_fdi.ok()) << describe(from_fdi.error());
  EXPECT_EQ(from_fdi->disk().format(), ImageFormat::kFdi);
  EXPECT_TRUE(from_fdi->notes().empty());
  expect_song_tree(from_fdi.value(), disk);
}

struct FormatCase {
  const char* name;
  FloppyFormat format;
  const char* extension;
  bool as_fdi;
  FatType type;
  std::uint32_t clusters;  // total sectors less boot, FATs and root, by sectors per cluster
};

TEST(DiskImage, EachStandardFormatReadsBackWhatWasCopiedIn) {
  SKIP_WITHOUT_FAT_TOOLS();
  const FormatCase cases[] = {
      {"2HD 1,232 KB", kPc98_2hd, "a.2hd", false, FatType::kFat12, 1232 - (1 + 4 + 6)},
      {"2DD 640 KB", kPc98_2dd, "a.dup", false, FatType::kFat12, (1280 - (1 + 4 + 7)) / 2},
      {"720 KB", kFloppy720k, "a.xdf", false, FatType::kFat12, (1440 - (1 + 6 + 7)) / 2},
      {"1.44 MB", kFloppy1440k, "a.tfd", false, FatType::kFat12, 2880 - (1 + 18 + 14)},
      {"2DD 640 KB as FDI", kPc98_2dd, "a.fdi", true, FatType::kFat12, (1280 - (1 + 4 + 7)) / 2},
      {"FAT16, 5,120 sectors as FDI", kFat16Disk, "a.FDI", true, FatType::kFat16, 5120 - (1 + 40 + 14)},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::vector<ImageFile> files = {{"SONGS/LONG.SEQ", song_bytes(9000, 11)},
                                          {"SONGS/SHORT.SEQ", song_bytes(100, 12)},
                                          {"RHYTHM.TBL", "36=BD\r\n"}};
    ASSERT_EQ(make_fat_image(dir / "f.img", c.format, {"SONGS"}, files), "");
    ImageBytes raw = read_image(dir / "f.img");
    ASSERT_EQ(raw.size(), c.format.bytes());
    const ImageBytes image = c.as_fdi ? to_fdi(raw, c.format) : raw;
    Result<Volume> volume = open_volume(c.extension, view(image));
    ASSERT_TRUE(volume.ok()) << describe(volume.error());
    EXPECT_EQ(volume->layout().fat_type, c.type);
    EXPECT_EQ(volume->layout().cluster_count, c.clusters);
    for (const ImageFile& f : files) {
      Result<Entry> e = find(volume.value(), f.path);
      ASSERT_TRUE(e.ok()) << f.path;
      Result<std::vector<std::uint8_t>> bytes = read_file(volume.value(), e.value());
      ASSERT_TRUE(bytes.ok()) << describe(bytes.error());
      EXPECT_EQ(bytes_text(bytes.value()), f.bytes) << f.path;
    }
  }
}

TEST(DiskImage, ABootSectorWithoutBpbFallsBackOnTheStandardLayoutOfTheGeometry) {
  SKIP_WITHOUT_FAT_TOOLS();
  for (const FloppyFormat& format : {kPc98_2hd, kPc98_2dd}) {
    SCOPED_TRACE(format.sector_size);
    SongDisk disk(format);
    ASSERT_EQ(disk.failure, "");
    std::memset(&disk.image[0x0B], 0, 0x24 - 0x0B);  // the BPB gone, as on disks formatted without one
    Result<Volume> volume = open_volume(".hdm", view(disk.image));
    ASSERT_TRUE(volume.ok()) << describe(volume.error());
    EXPECT_FALSE(volume->layout().from_boot_sector);
    EXPECT_EQ(volume->layout().media, format.media);
    ASSERT_FALSE(volume->notes().empty());
    EXPECT_NE(volume->notes()[0].find("standard layout"), std::string::npos);
    expect_song_tree(volume.value(), disk);

    // A FAT that does not begin with the geometry's media byte is no file system this reader knows.
    disk.image[format.sector_size] = 0xF8;
    disk.image[format.sector_size * (1 + sectors_per_fat(format))] = 0xF8;
    Result<Volume> unknown = open_volume("x.hdm", view(disk.image));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code, ErrorCode::kNoFileSystem);
  }
}

}  // namespace
