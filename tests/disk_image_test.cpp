// Songs on floppy disk images: FAT images made with mkfs.fat and mtools,
// read back raw, as D88 and as FDI, whole and damaged. Every file read must
// be the bytes that were copied in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "disk_images.h"
#include "image/disk_image.h"
#include "image/fat_volume.h"
#include "support.h"

using namespace testkit;
using namespace sqrp::image;

namespace {

// This is a macro because GTEST_SKIP returns from the function it stands in: called inside a
// helper function it would leave the helper and let the test run on. It has to come before the
// first SongDisk or make_fat_image of a test.
#define SKIP_WITHOUT_FAT_TOOLS()                                                                       \
  if (std::string missing = missing_fat_tools(); !missing.empty())                                    \
  GTEST_SKIP() << "needs " << missing << " (Debian packages dosfstools and mtools) to make the images"

std::string bytes_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The span borrows the bytes, so the ImageBytes must outlive every use of it. That is why the
// tests keep each image in a named variable instead of passing a temporary.
std::span<const std::uint8_t> view(const ImageBytes& b) { return {b.data(), b.size()}; }

// One line of the listing that expect_song_tree demands. long_name is empty for a file that has
// just its short name, and a directory has size 0.
struct Expected {
  std::string path;  // CP932; "*" for a name mtools made up (checked by its long name)
  std::string long_name;
  bool directory;
  std::uint32_t size;
};

// The order counts, since the listing is compared index by index: a folder comes before its
// contents, and OLD's song before the files that follow OLD in MUSIC. Other tests use the number
// of entries, and one takes index 5 for the file with the Japanese long name. The 38 bytes of
// RHYTHM.TBL are its three lines of 14, 10 and 14 bytes.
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
  // Fatal, because the loop indexes both lists with the same i.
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
    // parent is an index into the same listing, except for entries of the root directory, which
    // carry kRootDirectory and must not be used as an index.
    if (e.parent != kRootDirectory) {
      EXPECT_EQ(e.path, listing->entries[e.parent].path + "/" + e.name);
    }
  }
  // Files by their long names where they have them, as mcopy was given them.
  std::size_t read = 0;
  // The second pass goes from each listed file back to the ImageFile it was made from, by
  // rebuilding the path under which it was copied in.
  for (const Entry& e : listing->entries) {
    if (e.directory) continue;
    std::string placed = e.path;
    // The parent index is used unchecked here, which holds because the files with long names lie
    // in MUSIC and not in the root.
    if (!e.long_name.empty()) placed = listing->entries[e.parent].path + "/" + e.long_name;
    // Files with CP932 short names stand in disk.files under a placeholder, so the name read from
    // the image is turned back into that placeholder before the search.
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
    // Each file is expected to carry the time 1994-03-05 12:34:56. FAT keeps seconds in steps of
    // two, so an odd second could not come back unchanged.
    EXPECT_EQ(e.modified.year(), 1994);
    EXPECT_EQ(e.modified.month(), 3);
    EXPECT_EQ(e.modified.day(), 5);
    EXPECT_EQ(e.modified.hour(), 12);
    EXPECT_EQ(e.modified.minute(), 34);
    EXPECT_EQ(e.modified.second(), 56);
    ++read;
  }
  // As many files must have been read as were put in, so a file that the listing shows as a
  // directory cannot slip through the skip above.
  EXPECT_EQ(read, disk.files.size());
}

TEST(DiskImage, RawTwoHighDensityImageListsTheTreeAndReadsEveryFile) {
  SKIP_WITHOUT_FAT_TOOLS();
  SongDisk disk;
  ASSERT_EQ(disk.failure, "");
  // 1,232 sectors of 1,024 bytes.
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
  // With one sector to a cluster this leaves 1,221 clusters, well below the 4,085 at which FAT16
  // begins.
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
  // Cluster numbers begin at 2 and a cluster is one sector here, hence the "- 2" above: cluster 2
  // is sector 11, the first data sector, and cluster 5 is sector 14.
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
  EXPECT_EQ(d88_disk->notes()[0], "1 sector with a deleted-data mark, data read as stored");
  // Sector 13 (track 1, R 6) is where the raw image has it, though the track holds it second.
  Result<Sector> thirteen = d88_disk->read_sector(13);
  ASSERT_TRUE(thirteen.ok());
  // Sectors are numbered from 0 through the whole disk, eight to a track: 13 is 8 + 5, so it is
  // the sixth sector of track 1, and R counts from 1.
  EXPECT_EQ(std::memcmp(thirteen->data.data(), &disk.image[13 * 1024], 1024), 0);
  // The sectors are 0 to 1231, so 1232 is the first one past the end.
  EXPECT_EQ(d88_disk->read_sector(1232).error().code, ErrorCode::kMissingSector);
  // The disk moves into the volume, so the checks on d88_disk have to come before this line.
  Result<Volume> from_d88 = open_volume(std::move(d88_disk).value());
  ASSERT_TRUE(from_d88.ok()) << describe(from_d88.error());
  expect_song_tree(from_d88.value(), disk);

  const ImageBytes fdi = to_fdi(disk.image, kPc98_2hd);
  Result<Volume> from_fdi = open_volume("songs.fdi", view(fdi));
  ASSERT_TRUE(from_fdi.ok()) << describe(from_fdi.error());
  EXPECT_EQ(from_fdi->disk().format(), ImageFormat::kFdi);
  // The FDI image is made from the raw bytes without the deleted-data mark, so there is nothing to
  // note.
  EXPECT_TRUE(from_fdi->notes().empty());
  expect_song_tree(from_fdi.value(), disk);
}

// One disk format and what the reader must work out for it. extension holds a whole file name,
// whose ending chooses the image format; as_fdi says whether the raw bytes are wrapped to match
// it.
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
  // The counts work out to 1,221, 634, 713, 2,847 and 2,371 clusters, then 634 again for the FDI,
  // all below FAT16's lower limit of 4,085. The last disk has 5,065 and so must be taken for
  // FAT16. Endings in upper and lower case are both used.
  const FormatCase cases[] = {
      {"2HD 1,232 KB", kPc98_2hd, "a.2hd", false, FatType::kFat12, 1232 - (1 + 4 + 6)},
      {"2DD 640 KB", kPc98_2dd, "a.dup", false, FatType::kFat12, (1280 - (1 + 4 + 7)) / 2},
      {"720 KB", kFloppy720k, "a.xdf", false, FatType::kFat12, (1440 - (1 + 6 + 7)) / 2},
      {"1.44 MB", kFloppy1440k, "a.tfd", false, FatType::kFat12, 2880 - (1 + 18 + 14)},
      {"2HC 1.2 MB", kFloppy2hc, "a.hdm", false, FatType::kFat12, 2400 - (1 + 14 + 14)},
      {"2DD 640 KB as FDI", kPc98_2dd, "a.fdi", true, FatType::kFat12, (1280 - (1 + 4 + 7)) / 2},
      {"FAT16, 5,120 sectors as FDI", kFat16Disk, "a.FDI", true, FatType::kFat16, 5120 - (1 + 40 + 14)},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // The long song needs a chain of several clusters (nine at 1,024 bytes each), the short one
    // fits into one cluster, and the table lies in the root directory instead of a folder.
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
      // find goes straight from the volume to the entry here, without a listing made first by the
      // test.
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
    // Clears the 25 bytes from 0x0B to 0x23, where the sector size, FAT and root directory fields
    // lie. The FATs, directories and files stay as they were, so the full tree can still be
    // expected.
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
    // The second FAT starts right after the first: with two sectors to a FAT that is sector 3.
    // Both copies are changed so that neither shows the expected media byte.
    disk.image[format.sector_size * (1 + sectors_per_fat(format))] = 0xF8;
    Result<Volume> unknown = open_volume("x.hdm", view(disk.image));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code, ErrorCode::kNoFileSystem);
  }
}

// Compares paths byte for byte, unlike find, which ignores case and takes either separator. It
// returns the first match, or null, and the pointer is good only as long as the listing.
const Entry* entry_at(const Listing& listing, const std::string& path) {
  for (const Entry& e : listing.entries) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

// The code and the path must belong to the same problem; a right code on another file does not
// count.
bool has_problem(const Listing& listing, ErrorCode code, const std::string& path) {
  for (const Error& e : listing.problems) {
    if (e.code == code && e.path == path) return true;
  }
  return false;
}

// The table still reads whole whatever else is damaged.
void expect_table_intact(const Volume& volume, const Listing& listing) {
  // The table lies in DATA, apart from the songs in MUSIC, so damage to a song's chain must not
  // reach it.
  const Entry* table = entry_at(listing, "DATA/RHYTHM.TBL");
  ASSERT_NE(table, nullptr);
  Result<std::vector<std::uint8_t>> bytes = read_file(volume, *table);
  ASSERT_TRUE(bytes.ok()) << describe(bytes.error());
  EXPECT_EQ(bytes_text(bytes.value()), "36=Bass Drum\r\n38=Snare\r\n42=Closed HH\r\n");
}

// One way to break a file's cluster chain. damage changes a fresh SongDisk in place, and every
// path in damaged must then be reported with code.
struct ChainCase {
  const char* name;
  std::function<void(SongDisk&)> damage;
  ErrorCode code;
  std::vector<std::string> damaged;  // the files that can no longer be read
};

TEST(DiskImage, ADamagedChainIsAnErrorNamingTheFile) {
  SKIP_WITHOUT_FAT_TOOLS();
  const std::string song1 = "MUSIC/SONG1.SEQ", song2 = "MUSIC/OLD/SONG2.SEQ";
  // SONG1 has 5,000 bytes and so five clusters of 1,024, which makes the indexes up to 2 valid.
  // Valid cluster numbers run from 2 to 1,222, so both 0xFF0 and 2000 are out of range, and 0xFF0
  // is still below the end marks from 0xFF8 up. The mark 0xFFF after the second cluster leaves
  // 2,048 bytes for a file of 5,000. In the last case SONG2 starts at SONG1's second cluster, so
  // both files are named.
  const ChainCase cases[] = {
      {"a loop back to the first cluster",
       [](SongDisk& d) {
         auto c = d.chain_of("SONG1", "SEQ");
         // The third cluster now leads back to the first: c[0], c[1], c[2], c[0] and so on without
         // an end mark.
         set_fat12_entry(d.image, d.format, c[2], c[0]);
       },
       ErrorCode::kChainLoop, {song1}},
      {"a cluster past the end",
       [](SongDisk& d) { set_fat12_entry(d.image, d.format, d.chain_of("SONG1", "SEQ")[1], 0xFF0); },
       ErrorCode::kClusterOutOfRange, {song1}},
      {"a free cluster in the chain",
       [](SongDisk& d) { set_fat12_entry(d.image, d.format, d.chain_of("SONG1", "SEQ")[1], 0); },
       ErrorCode::kClusterOutOfRange, {song1}},
      {"a first cluster past the end",
       [](SongDisk& d) { set_entry_cluster(d.image, d.entry("SONG1", "SEQ"), 2000); }, ErrorCode::kClusterOutOfRange,
       {song1}},
      {"a chain that ends before the size",
       [](SongDisk& d) { set_fat12_entry(d.image, d.format, d.chain_of("SONG1", "SEQ")[1], 0xFFF); },
       ErrorCode::kChainTooShort, {song1}},
      {"two files sharing clusters",
       [](SongDisk& d) { set_entry_cluster(d.image, d.entry("SONG2", "SEQ"), d.chain_of("SONG1", "SEQ")[1]); },
       ErrorCode::kCrossLinked, {song1, song2}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since the damage is written into the image and would otherwise add
    // up.
    SongDisk disk;
    ASSERT_EQ(disk.failure, "");
    c.damage(disk);
    // The damage is done to the raw bytes and then wrapped as D88, so both ways of reading sectors
    // must lead to the same errors.
    for (const bool as_d88 : {false, true}) {
      const ImageBytes image = as_d88 ? to_d88(disk.image, disk.format) : disk.image;
      Result<Volume> volume = open_volume(as_d88 ? "a.d88" : "a.hdm", view(image));
      // Opening still succeeds: damage to one file's chain is found by the listing and by reading
      // that file.
      ASSERT_TRUE(volume.ok()) << describe(volume.error());
      Result<Listing> listing = list_files(volume.value());
      ASSERT_TRUE(listing.ok()) << describe(listing.error());
      // A damaged file stays in the listing with its damage recorded, and it gives one problem
      // however many of its clusters are affected.
      EXPECT_EQ(listing->entries.size(), expected_tree().size());
      EXPECT_EQ(listing->problems.size(), c.damaged.size());
      for (const std::string& path : c.damaged) {
        EXPECT_TRUE(has_problem(listing.value(), c.code, path)) << path;
        const Entry* e = entry_at(listing.value(), path);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->damage.has_value()) << path;
        EXPECT_EQ(e->damage->code, c.code);
        Result<std::vector<std::uint8_t>> bytes = read_file(volume.value(), *e);
        ASSERT_FALSE(bytes.ok()) << path;
        EXPECT_EQ(bytes.error().code, c.code);
        EXPECT_EQ(bytes.error().path, path);
        // Read without what the listing found, the chain itself still refuses.
        Entry bare = *e;
        bare.damage.reset();
        // A shared cluster shows up only when the chains of several files are compared, so reading
        // one file alone is not expected to give kCrossLinked.
        if (c.code != ErrorCode::kCrossLinked) {
          EXPECT_EQ(read_file(volume.value(), bare).error().code, c.code);
        }
      }
      expect_table_intact(volume.value(), listing.value());
    }
  }
}

// One way to break a directory. path is the entry the single problem must name, and
// entries_left_out is how far the listing falls short of the full tree.
struct DirectoryCase {
  const char* name;
  std::function<void(SongDisk&)> damage;
  ErrorCode code;
  std::string path;
  std::size_t entries_left_out;  // entries the damaged directory no longer shows
};

TEST(DiskImage, ADirectoryHoldingItselfOrAnAncestorIsListedOnceAndNamed) {
  SKIP_WITHOUT_FAT_TOOLS();
  // Where OLD is led elsewhere, OLD itself stays listed but SONG2 inside it is lost, so one entry
  // is missing. A file with a bad name is itself the missing entry. MUSIC's chain that returns to
  // itself loses nothing, because its entries are still listed from the first pass.
  const DirectoryCase cases[] = {
      {"a folder pointing at the folder that holds it",
       [](SongDisk& d) { set_entry_cluster(d.image, d.entry("OLD", ""), d.cluster_of("MUSIC", "")); },
       ErrorCode::kDirectoryLoop, "MUSIC/OLD", 1},
      {"a folder that holds itself",
       [](SongDisk& d) {
         const std::size_t at = d.entry("SONG2", "SEQ");
         // Byte 11 of a directory entry holds the attributes, and 0x10 marks a directory. The
         // song's entry thus becomes a folder whose cluster is that of OLD, the folder it lies in.
         d.image[at + 11] = 0x10;
         set_entry_cluster(d.image, at, d.cluster_of("OLD", ""));
       },
       ErrorCode::kDirectoryLoop, "MUSIC/OLD/SONG2.SEQ", 0},
      {"a folder pointing at the root", [](SongDisk& d) { set_entry_cluster(d.image, d.entry("OLD", ""), 0); },
       ErrorCode::kDirectoryLoop, "MUSIC/OLD", 1},
      {"a folder whose chain comes back to itself",
       [](SongDisk& d) {
         const std::uint16_t music = d.cluster_of("MUSIC", "");
         // The cluster's FAT entry names the cluster itself, so following the chain never gets
         // further.
         set_fat12_entry(d.image, d.format, music, music);
       },
       ErrorCode::kChainLoop, "MUSIC", 0},
      {"a name with a control byte", [](SongDisk& d) { d.image[d.entry("SONG1", "SEQ") + 4] = 0x01; },
       ErrorCode::kBadName, "MUSIC/SONG\x01.SEQ", 1},
      {"a name with a backslash of its own", [](SongDisk& d) { d.image[d.entry("SONG2", "SEQ") + 2] = '\\'; },
       ErrorCode::kBadName, "MUSIC/OLD/SO\\G2.SEQ", 1},
      {"a folder sharing another's cluster",
       [](SongDisk& d) { set_entry_cluster(d.image, d.entry("DATA", ""), d.cluster_of("OLD", "")); },
       ErrorCode::kCrossLinked, "DATA", 1},
  };
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    SongDisk disk;
    ASSERT_EQ(disk.failure, "");
    c.damage(disk);
    Result<Volume> volume = open_volume("a.hdm", view(disk.image));
    ASSERT_TRUE(volume.ok()) << describe(volume.error());
    Result<Listing> listing = list_files(volume.value());
    ASSERT_TRUE(listing.ok()) << describe(listing.error());
    ASSERT_EQ(listing->problems.size(), 1u) << describe(listing->problems.front());
    EXPECT_EQ(listing->problems[0].code, c.code);
    EXPECT_EQ(listing->problems[0].path, c.path);
    EXPECT_EQ(listing->entries.size(), expected_tree().size() - c.entries_left_out);
    for (const Entry& e : listing->entries) {
      // entry_at returns the first entry with a path, so a second entry with the same path would
      // give another address than &e.
      EXPECT_EQ(entry_at(listing.value(), e.path), &e) << e.path << " is listed twice";
    }
    // In the DATA case the folder points at OLD's cluster, so the table can no longer be reached.
    if (c.path != "DATA") expect_table_intact(volume.value(), listing.value());
  }
}

TEST(DiskImage, ALongNameWhoseChecksumFailsGivesWayToTheShortName) {
  SKIP_WITHOUT_FAT_TOOLS();
  SongDisk disk;
  ASSERT_EQ(disk.failure, "");
  // Writes the 11 bytes of the stored short name, eight for the name and three for the extension,
  // with no dot and no terminator. The long-name entries hold a checksum of those bytes, so
  // changing the 1 to a 2 leaves them with a stale one.
  std::memcpy(&disk.image[disk.entry("ALONGN~1", "SEQ")], "ALONGN~2SEQ", 11);
  Result<Volume> volume = open_volume("a.hdm", view(disk.image));
  ASSERT_TRUE(volume.ok());
  Result<Listing> listing = list_files(volume.value());
  ASSERT_TRUE(listing.ok());
  const Entry* e = entry_at(listing.value(), "MUSIC/ALONGN~2.SEQ");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->long_name, "");
  EXPECT_EQ(e->name, "ALONGN~2.SEQ");
  // The long name of the next file is whole still.
  EXPECT_EQ(listing->entries[5].long_name, "日本語の曲.seq");
}

TEST(DiskImage, MissingSectorsAreErrorsNamingTheFileThatNeedsThem) {
  SKIP_WITHOUT_FAT_TOOLS();
  SongDisk disk;
  ASSERT_EQ(disk.failure, "");
  const std::uint32_t data = data_start(disk.format);
  D88Options options;
  // Sector 1 is the first sector of the first FAT, right after the boot sector. The other is the
  // third cluster of SONG1, turned into a sector number as above.
  options.dropped_sectors = {1, data + disk.chain_of("SONG1", "SEQ")[2] - 2u};  // a FAT sector, a song sector
  options.halved_sectors = {data + disk.chain_of("SONG2", "SEQ")[1] - 2u};      // 512 bytes on a disk of 1,024
  const ImageBytes d88 = to_d88(disk.image, disk.format, options);
  Result<Volume> volume = open_volume("a.d88", view(d88));
  ASSERT_TRUE(volume.ok()) << describe(volume.error());
  bool second_fat_noted = false;
  // The note counts from the start of the FAT, so its sector 0 is sector 1 of the disk. The loop
  // accepts the note at any position.
  for (const std::string& note : volume->notes()) second_fat_noted |= note == "FAT sector 0 is taken from the second FAT";
  EXPECT_TRUE(second_fat_noted);
  Result<Listing> listing = list_files(volume.value());
  ASSERT_TRUE(listing.ok());
  // The chains are whole thanks to the second FAT, and listing does not touch the songs' data, so
  // the lost sectors come to light only when the files are read.
  EXPECT_TRUE(listing->problems.empty());
  Result<std::vector<std::uint8_t>> song = read_file(volume.value(), *entry_at(listing.value(), "MUSIC/SONG1.SEQ"));
  ASSERT_FALSE(song.ok());
  EXPECT_EQ(song.error().code, ErrorCode::kMissingSector);
  EXPECT_EQ(song.error().path, "MUSIC/SONG1.SEQ");
  Result<std::vector<std::uint8_t>> halved = read_file(volume.value(), *entry_at(listing.value(), "MUSIC/OLD/SONG2.SEQ"));
  ASSERT_FALSE(halved.ok());
  // A sector that is there but too short has its own code, distinct from a missing one.
  EXPECT_EQ(halved.error().code, ErrorCode::kSectorSize);
  EXPECT_EQ(halved.error().path, "MUSIC/OLD/SONG2.SEQ");
  expect_table_intact(volume.value(), listing.value());

  // An FDI image cut short just before the last file's cluster.
  const std::uint16_t last = disk.cluster_of(test::sjis("ア"), "SEQ");
  // The last argument is the number of sectors kept. If last were 25, 11 + 25 - 2 = 34 sectors
  // would stay, numbered 0 to 33, and cluster 25 is sector 34, the first one lost.
  const ImageBytes fdi = to_fdi(disk.image, disk.format, data + last - 2u);
  Result<Volume> cut = open_volume("a.fdi", view(fdi));
  // A short FDI image opens with a note instead of an error, because the FATs and directories lie
  // before the cut.
  ASSERT_TRUE(cut.ok()) << describe(cut.error());
  ASSERT_EQ(cut->notes().size(), 1u);
  EXPECT_EQ(cut->notes()[0], "the image is cut short: it holds " + std::to_string(data + last - 2u) + " of 1232 sectors");
  Result<Listing> cut_listing = list_files(cut.value());
  ASSERT_TRUE(cut_listing.ok());
  for (const Entry& e : cut_listing->entries) {
    // An empty file has no cluster to lose, and a directory cannot be read as a file.
    if (e.directory || e.size == 0) continue;
    Result<std::vector<std::uint8_t>> bytes = read_file(cut.value(), e);
    const bool is_last = e.first_cluster == last;
    // One check for both sides: the file at the cut must fail and the others must still read.
    EXPECT_EQ(bytes.ok(), !is_last) << e.path;
    if (is_last) {
      EXPECT_EQ(bytes.error().code, ErrorCode::kMissingSector);
    }
  }
}

TEST(DiskImage, FoldersNestedDeeperThanDosCanNameAreNotRead) {
  SKIP_WITHOUT_FAT_TOOLS();
  test::TempDir dir;
  // 34 levels: A, A/A, ... The 33rd is named and not read, so the 34th and the file are not listed.
  std::vector<std::string> folders{"A"};
  while (folders.size() < 34) folders.push_back(folders.back() + "/A");
  ASSERT_EQ(make_fat_image(dir / "deep.img", kPc98_2hd, folders, {{folders.back() + "/SONG.SEQ", "x"}}), "");
  const ImageBytes image = read_image(dir / "deep.img");
  Result<Volume> volume = open_volume("deep.hdm", view(image));
  ASSERT_TRUE(volume.ok());
  Result<Listing> listing = list_files(volume.value());
  ASSERT_TRUE(listing.ok());
  ASSERT_EQ(listing->entries.size(), 33u);
  ASSERT_EQ(listing->problems.size(), 1u);
  EXPECT_EQ(listing->problems[0].code, ErrorCode::kTooDeep);
  // Index 32 is the 33rd folder: it is listed and named in the problem, but its contents are not.
  EXPECT_EQ(listing->problems[0].path, folders[32]);
  EXPECT_EQ(listing->entries.back().path, folders[32]);
  EXPECT_EQ(read_file(volume.value(), listing->entries[0]).error().code, ErrorCode::kIsDirectory);
}

// One image that must be refused on opening. make returns a changed copy and leaves raw alone, so
// unlike the chain cases, all of these can share one SongDisk.
struct HeaderCase {
  const char* name;
  const char* extension;
  std::function<ImageBytes(const ImageBytes& raw)> make;
  ErrorCode code;
};

// Stores v with the lowest byte first: 0x12345678 becomes 78 56 34 12.
void put32(ImageBytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const ImageBytes& b, std::size_t at) {
  // The top byte is widened to unsigned before the shift, since a value of 0x80 or more shifted by
  // 24 does not fit an int. The lower three do fit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(DiskImage, AnImageThatFailsItsFormatsChecksIsAnError) {
  SKIP_WITHOUT_FAT_TOOLS();
  SongDisk disk;
  ASSERT_EQ(disk.failure, "");
  const FloppyFormat f = disk.format;
  const HeaderCase cases[] = {
      {"a D88 image cut short", "a.d88",
       [&](const ImageBytes& raw) {
         ImageBytes d = to_d88(raw, f);
         // The size in the header now says 500 bytes more than the file holds.
         d.resize(d.size() - 500);
         return d;
       },
       ErrorCode::kBadHeader},
      {"a D88 image cut short, its disk size mended", "a.d88",
       [&](const ImageBytes& raw) {
         ImageBytes d = to_d88(raw, f);
         d.resize(d.size() - 500);
         // With the size at 0x1C made to agree with the file, the size check alone no longer finds
         // the cut; the data of the last track still runs past the end.
         put32(d, 0x1C, static_cast<std::uint32_t>(d.size()));
         return d;
       },
       ErrorCode::kBadHeader},
      {"a D88 header alone, cut short", "a.d98", [&](const ImageBytes& raw) { return ImageBytes(raw.begin(), raw.begin() + 0x100); },
       ErrorCode::kBadHeader},
      {"a D88 media byte of no disk type", "a.88d",
       [&](const ImageBytes& raw) {
         ImageBytes d = to_d88(raw, f);
         d[0x1B] = 0x55;
         return d;
       },
       ErrorCode::kBadHeader},
      {"a D88 track past the disk", "a.d88",
       [&](const ImageBytes& raw) {
         ImageBytes d = to_d88(raw, f);
         // The table of track offsets starts at 0x20 with four bytes each, so this is the sixth
         // track, and its offset lies ten bytes past the size of the disk.
         put32(d, 0x20 + 4 * 5, get32(d, 0x1C) + 10);
         return d;
       },
       ErrorCode::kBadHeader},
      {"D88 tracks that all share the first track's bytes", "a.d88",
       [&](const ImageBytes& raw) {
         ImageBytes d = to_d88(raw, f);
         // Tracks 1 to 153 are given the offset of track 0. Every offset is inside the file, so a
         // range check alone would let the image through.
         for (std::size_t t = 1; t < 154; ++t) put32(d, 0x20 + 4 * t, get32(d, 0x20));
         return d;
       },
       ErrorCode::kBadHeader},
      {"an FDI data size that is not the geometry's", "a.fdi",
       [&](const ImageBytes& raw) {
         ImageBytes d = to_fdi(raw, f);
         // The size is one sector less than cylinders, heads and sectors give, while the file
         // itself keeps its length.
         put32(d, 0x0C, f.bytes() - 1024);
         return d;
       },
       ErrorCode::kBadHeader},
      {"an FDI header larger than the file", "a.fdi",
       [&](const ImageBytes& raw) {
         ImageBytes d = to_fdi(raw, f);
         put32(d, 0x08, static_cast<std::uint32_t>(d.size() + 1));
         return d;
       },
       ErrorCode::kBadHeader},
      {"an FDI disk of three heads", "a.fdi",
       [&](const ImageBytes& raw) {
         ImageBytes d = to_fdi(raw, f);
         put32(d, 0x18, 3);
         return d;
       },
       ErrorCode::kBadHeader},
      {"an FDI header cut short", "a.fdi", [&](const ImageBytes& raw) { return ImageBytes(raw.begin(), raw.begin() + 20); },
       ErrorCode::kBadHeader},
      {"a raw image of no floppy's size", "a.hdm",
       [&](const ImageBytes& raw) { return ImageBytes(raw.begin(), raw.end() - 1); }, ErrorCode::kUnknownFormat},
      {"an extension of no image format", "a.xyz", [&](const ImageBytes& raw) { return raw; }, ErrorCode::kUnknownFormat},
      {"a D88 image opened as raw", "a.hdm", [&](const ImageBytes& raw) { return to_d88(raw, f); },
       ErrorCode::kUnknownFormat},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageBytes image = c.make(disk.image);
    Result<Disk> opened = open_image(c.extension, view(image));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, c.code) << describe(opened.error());
    // The image as a whole is refused, so the error has no path of a file within it.
    EXPECT_EQ(opened.error().path, "");
  }
}

TEST(DiskImage, AD88ImageWith160TrackOffsetsStartsItsFirstTrackAt0x2A0) {
  SKIP_WITHOUT_FAT_TOOLS();
  SongDisk disk;
  ASSERT_EQ(disk.failure, "");
  ImageBytes d88 = to_d88(disk.image, disk.format);
  // The table ends after 160 offsets: the four last ones go, every offset moves 16 bytes down.
  d88.erase(d88.begin() + 0x2A0, d88.begin() + 0x2B0);
  // 164 offsets from 0x20 end at 0x2B0 and 160 end at 0x2A0, so the file and its recorded size
  // both shrink by 16 bytes.
  put32(d88, 0x1C, get32(d88, 0x1C) - 16);
  for (std::size_t t = 0; t < 160; ++t) {
    // An offset of 0 stands for a track that is not there and must stay 0; taking 16 away would
    // wrap to a huge value.
    if (get32(d88, 0x20 + 4 * t) != 0) put32(d88, 0x20 + 4 * t, get32(d88, 0x20 + 4 * t) - 16);
  }
  ASSERT_EQ(get32(d88, 0x20), 0x2A0u);
  Result<Volume> volume = open_volume("a.d88", view(d88));
  ASSERT_TRUE(volume.ok()) << describe(volume.error());
  expect_song_tree(volume.value(), disk);
}

TEST(DiskImage, FindMatchesEitherNameInEitherCaseWithEitherSeparator) {
  SKIP_WITHOUT_FAT_TOOLS();
  SongDisk disk;
  ASSERT_EQ(disk.failure, "");
  // These checks make sure the names have the awkward bytes the cases depend on. 0xE5 at the start
  // of a stored name marks a deleted entry, hence the 0x05. Lower-casing byte by byte would take
  // the two kana for one another, and splitting at every backslash byte would cut "ソ" in half.
  ASSERT_EQ(static_cast<unsigned char>(test::sjis("乕")[0]), 0xE5);  // stored as 0x05
  ASSERT_EQ(test::sjis("ア"), "\x83\x41");
  ASSERT_EQ(test::sjis("ヂ"), "\x83\x61");  // "ア" with its second byte in lower case
  ASSERT_EQ(test::sjis("ソ")[1], '\\');
  Result<Volume> volume = open_volume("a.hdm", view(disk.image));
  ASSERT_TRUE(volume.ok());
  const std::string jp = "MUSIC/" + test::sjis("曲名") + ".SEQ";
  // Each pair is a query and the path it must find. An empty second string means not found, and
  // "long:" means that the long name is compared, as the short one is made up by mtools. The
  // queries use CP932 as well as the source's own encoding, and one treats a file as if it were a
  // folder.
  const std::pair<std::string, std::string> cases[] = {
      {"MUSIC/SONG1.SEQ", "MUSIC/SONG1.SEQ"},
      {"music\\song1.seq", "MUSIC/SONG1.SEQ"},
      {"/Music/Old/song2.SEQ", "MUSIC/OLD/SONG2.SEQ"},
      {"\\MUSIC\\OLD\\", "MUSIC/OLD"},
      {"MUSIC/a LONG name SONG.SEQ", "MUSIC/ALONGN~1.SEQ"},
      {"music/alongn~1.seq", "MUSIC/ALONGN~1.SEQ"},
      {"Music/日本語の曲.SEQ", "long:日本語の曲.seq"},
      {test::sjis("MUSIC/曲名.seq"), jp},
      {test::sjis("music\\ソング.Seq"), "MUSIC/" + test::sjis("ソング") + ".SEQ"},
      {test::sjis("MUSIC/乕.SEQ"), "MUSIC/" + test::sjis("乕") + ".SEQ"},
      {test::sjis("MUSIC/ア.seq"), "MUSIC/" + test::sjis("ア") + ".SEQ"},
      {test::sjis("MUSIC/ヂ.seq"), ""},
      {"SONG1.SEQ", ""},
      {"MUSIC/OLD/SONG1.SEQ", ""},
      {"MUSIC/SONG1.SEQ/X", ""},
      {"GONE.SEQ", ""},
      {"SONGS", ""},
      {"", ""},
  };
  Result<Listing> listing = list_files(volume.value());
  ASSERT_TRUE(listing.ok());
  for (const auto& [query, want] : cases) {
    SCOPED_TRACE(query);
    // find on a listing gives a pointer, and find on a volume gives a Result; both must agree for
    // every query.
    const Entry* e = find(listing.value(), query);
    Result<Entry> by_volume = find(volume.value(), query);
    if (want.empty()) {
      // The message is built only when the check fails, which means e is not null, so reading
      // e->path is valid there.
      EXPECT_EQ(e, nullptr) << e->path;
      ASSERT_FALSE(by_volume.ok());
      EXPECT_EQ(by_volume.error().code, ErrorCode::kNotFound);
      continue;
    }
    ASSERT_NE(e, nullptr);
    if (want.rfind("long:", 0) == 0) {
      EXPECT_EQ(e->long_name, want.substr(5));
    } else {
      EXPECT_EQ(e->path, want);
    }
    ASSERT_TRUE(by_volume.ok());
    EXPECT_EQ(by_volume->path, e->path);
  }
}

// Writes the seed corpus of fuzz/disk_image_fuzzer.cpp into the folder that
// SQRP_DISK_IMAGE_SEEDS names; run by hand (see the fuzz target).
TEST(DiskImageSeeds, DISABLED_WriteTheFuzzCorpus) {
  // GoogleTest passes over names that begin with DISABLED_ unless it is told to run them, so an
  // ordinary run writes no files.
  const char* dir = std::getenv("SQRP_DISK_IMAGE_SEEDS");
  if (!dir) GTEST_SKIP() << "SQRP_DISK_IMAGE_SEEDS names no folder to write the seeds into";
  SKIP_WITHOUT_FAT_TOOLS();
  std::string failure;
  const std::vector<std::string> names = write_disk_image_seeds(dir, failure);
  ASSERT_EQ(failure, "");
  ASSERT_EQ(names.size(), 5u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const ImageBytes seed = read_image(std::string(dir) + "/" + name);
    // The seeds are kept far smaller than the full 1,261,568-byte image, yet each must still open
    // and list.
    EXPECT_LT(seed.size(), 20'000u);
    Result<Volume> volume = open_volume(name, view(seed));
    ASSERT_TRUE(volume.ok()) << describe(volume.error());
    Result<Listing> listing = list_files(volume.value());
    ASSERT_TRUE(listing.ok()) << describe(listing.error());
    // A seed with "loop" in its name must show problems in its listing, and the others must show
    // none.
    EXPECT_EQ(listing->problems.empty(), name.find("loop") == std::string::npos);
  }
}

}  // namespace
