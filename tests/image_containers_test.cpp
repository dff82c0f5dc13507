// Every container an owner keeps disks in, each made in the test from a FAT
// volume of mkfs.fat and mtools and wrapped by a few lines of the test kit:
// its listing and every file's bytes must be what mtools reads in the same
// volume, a song in it must convert through the binary to the loose song's
// bytes, and a damaged container must end in a reason naming the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "container_images.h"
#include "disk_images.h"
#include "image/formats.h"
#include "run/image_input.h"
#include "support.h"

using namespace test;
using testkit::ImageBytes;
using testkit::ImageFile;

namespace {

#define SKIP_WITHOUT_FAT_TOOLS()                                                                       \
  if (std::string missing = testkit::missing_fat_tools(); !missing.empty())                           \
  GTEST_SKIP() << "needs " << missing << " (Debian packages dosfstools and mtools) to make the images"

SeqSong opening_song() {
  SeqSong song;
  song.set_text(3, "Opening");
  song.tracks[0] = ev(0x3C, 24, 20, 100) + ev(0x40, 24, 20, 90) + ev(0x80);
  song.tracks[1] = ev(0x30, 48, 40, 80) + ev(0x80);
  return song;
}

// The files every volume holds: the song, files that fill several clusters,
// an NT lower-case name, a mixed-case long name.
std::vector<ImageFile> volume_files(const std::string& tag) {
  return {{"MUSIC/OPENING.SEQ", opening_song().bytes()},
          {"MUSIC/OLD/BIG.DAT", testkit::song_bytes(9000, 11)},
          {"lower.txt", testkit::song_bytes(700, 12)},
          {"Mixed Case " + tag + ".txt", testkit::song_bytes(1500, 13)}};
}
const std::vector<std::string> kFolders = {"MUSIC", "MUSIC/OLD"};

// A folder for one test, with a FAT volume of the given format made in it.
struct Work {
  TempDir dir;
  std::string failure;
  ImageBytes make(const std::string& name, const testkit::FloppyFormat& format, const std::string& tag = "A") {
    failure = testkit::make_fat_image(dir / name, format, kFolders, volume_files(tag));
    return testkit::read_image(dir / name);
  }
};

// What sqrp reads in an image: its paths as this host names them (folders
// ending in "/") and each file's bytes; the messages said while opening.
struct Read {
  std::vector<std::string> paths;
  std::map<std::string, std::string> bytes;
  std::string messages;
};

Read read_with_sqrp(const std::string& name, const ImageBytes& image) {
  Read out;
  sqrp::ReportSink sink;
  sink.write = [&out](sqrp::Stream, const sqrp::Message& m, sqrp::MsgArgs) { out.messages += std::string(m.id) + ";"; };
  sqrp::Report report(sink);
  const auto volume = sqrp::ImageVolume::from_bytes(name, image, report);
  if (!volume) return out;
  for (const sqrp::image::Entry& e : volume->listing().entries) {
    const std::string path = volume->host_path(e);
    out.paths.push_back(path + (e.directory ? "/" : ""));
    if (e.directory) continue;
    const auto bytes = volume->read(e, report);
    out.bytes[path] = bytes ? std::string(bytes->begin(), bytes->end()) : "<unreadable>";
  }
  for (const auto& problem : volume->listing().problems) out.messages += sqrp::describe_problem(problem) + ";";
  return out;
}

// What mtools reads in the volume file `path`, each path under `prefix`
// (a top folder of its own, listed first).
Read read_with_mtools(const std::string& path, const std::string& prefix = "") {
  Read out;
  if (!prefix.empty()) out.paths.push_back(prefix);
  std::string failure;
  for (const std::string& p : testkit::mtools_paths(path, failure)) {
    out.paths.push_back(prefix + p);
    if (p.back() == '/') continue;
    out.bytes[prefix + p] = testkit::mtools_bytes(path, p, failure);
    EXPECT_EQ(failure, "") << p;
  }
  EXPECT_EQ(failure, "");
  return out;
}

void expect_same(Read sqrp_read, Read mtools_read) {
  EXPECT_EQ(sqrp_read.messages, "");
  std::sort(sqrp_read.paths.begin(), sqrp_read.paths.end());
  std::sort(mtools_read.paths.begin(), mtools_read.paths.end());
  EXPECT_EQ(sqrp_read.paths, mtools_read.paths);
  EXPECT_EQ(sqrp_read.bytes, mtools_read.bytes);
  EXPECT_GE(mtools_read.bytes.size(), 4u);
}

Read joined(Read a, const Read& b) {
  a.paths.insert(a.paths.end(), b.paths.begin(), b.paths.end());
  a.bytes.insert(b.bytes.begin(), b.bytes.end());
  return a;
}

struct Geometry {
  const char* what;
  testkit::FloppyFormat format;
};
const Geometry kGeometries[] = {
    {"PC-98 2HD 1,232 KB", testkit::kPc98_2hd},
    {"2HQ 1.44 MB", testkit::kFloppy1440k},
    {"2HC 1.2 MB", testkit::kFloppy2hc},
    {"2DD 720 KB", testkit::kFloppy720k},
    {"PC-98 2DD 640 KB", testkit::kPc98_2dd},
    {"2D 360 KB", {40, 2, 9, 512, 2, 112, 0xFD}},
    {"2D 320 KB", {40, 2, 8, 512, 2, 112, 0xFF}},
    {"1D 180 KB", {40, 1, 9, 512, 1, 64, 0xFC}},
    {"1D 160 KB", {40, 1, 8, 512, 1, 64, 0xFE}},
};

}  // namespace

// A raw floppy of every size of the table, under a name that says nothing
// of its kind, with its BPB and with the BPB wiped as on disks formatted
// without one.
TEST(ImageContainers, ARawFloppyOfEveryGeometryReadsAsMtoolsReadsIt) {
  SKIP_WITHOUT_FAT_TOOLS();
  for (const Geometry& g : kGeometries) {
    SCOPED_TRACE(g.what);
    Work w;
    const ImageBytes raw = w.make("disk.img", g.format);
    ASSERT_EQ(w.failure, "");
    ASSERT_EQ(raw.size(), g.format.bytes());
    const Read reference = read_with_mtools(w.dir / "disk.img");
    expect_same(read_with_sqrp("BACKUP.BIN", raw), reference);
    ImageBytes no_bpb = raw;
    std::memset(&no_bpb[0x0B], 0, 0x24 - 0x0B);
    expect_same(read_with_sqrp("BACKUP.BIN", no_bpb), reference);
  }
}

// One 2HD volume in each floppy container; a D88 file of two disks shows
// both, each as a top folder.
TEST(ImageContainers, EveryFloppyContainerReadsAsTheVolumeInsideIt) {
  SKIP_WITHOUT_FAT_TOOLS();
  Work w;
  const ImageBytes hd = w.make("hd.img", testkit::kPc98_2hd, "HD");
  ASSERT_EQ(w.failure, "");
  const ImageBytes hq = w.make("hq.img", testkit::kFloppy1440k, "HQ");
  ASSERT_EQ(w.failure, "");
  const ImageBytes dd = w.make("dd.img", testkit::kPc98_2dd, "DD");
  ASSERT_EQ(w.failure, "");
  const Read hd_files = read_with_mtools(w.dir / "hd.img"), hq_files = read_with_mtools(w.dir / "hq.img");
  struct Case {
    const char* name;
    ImageBytes image;
    const Read& reference;
  };
  const Case cases[] = {
      {"GAME.D88", testkit::to_d88(hd, testkit::kPc98_2hd), hd_files},
      {"GAME.FDI", testkit::to_fdi(hd, testkit::kPc98_2hd), hd_files},
      {"GAME.NFD", testkit::to_nfd_r0(hd, testkit::kPc98_2hd), hd_files},
      {"GAME1.NFD", testkit::to_nfd_r1(hd, testkit::kPc98_2hd), hd_files},
      {"GAME.DIM", testkit::to_dim(hd, testkit::kPc98_2hd, 0), hd_files},
      {"HQ.NFD", testkit::to_nfd_r1(hq, testkit::kFloppy1440k), hq_files},
      {"HQ.DIM", testkit::to_dim(hq, testkit::kFloppy1440k, 9), hq_files},
      // Known by their content whatever they are called.
      {"GAME.BIN", testkit::to_nfd_r0(hd, testkit::kPc98_2hd), hd_files},
      {"GAME", testkit::to_d88(hd, testkit::kPc98_2hd), hd_files},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(read_with_sqrp(c.name, c.image), c.reference);
  }
  ImageBytes two = testkit::to_d88(hd, testkit::kPc98_2hd);
  testkit::D88Options in_order;
  in_order.shuffle = false;
  const ImageBytes second = testkit::to_d88(dd, testkit::kPc98_2dd, in_order);
  two.insert(two.end(), second.begin(), second.end());
  expect_same(read_with_sqrp("TWO.D88", two),
              joined(read_with_mtools(w.dir / "hd.img", "DISK1/"), read_with_mtools(w.dir / "dd.img", "DISK2/")));
  // The top folders are listed too.
  const Read both = read_with_sqrp("TWO.D88", two);
  EXPECT_EQ(std::count(both.paths.begin(), both.paths.end(), "DISK1/"), 1);
  EXPECT_EQ(std::count(both.paths.begin(), both.paths.end(), "DISK2/"), 1);
}

namespace {

// A hard disk of two partitions, FAT16 and FAT32, each made by mkfs.fat.
struct TwoPartitionDisk {
  Work w;
  testkit::HardDisk disk;
  std::string failure;
  TwoPartitionDisk() {
    // FAT16 needs 4,085 clusters or more, FAT32 65,525: 61 and 500 cylinders of 68 KB.
    testkit::HardDisk::Partition fat16{"FAT16 SONGS", 1, 61, {}}, fat32{"FAT32 SONGS", 62, 500, {}};
    failure = testkit::make_partition(w.dir / "p16.img", 1, 61, 16, kFolders, volume_files("16"), fat16.volume);
    if (failure.empty()) {
      // A song beyond the first 16 MiB of the disk, where no floppy reaches.
      std::vector<ImageFile> files = volume_files("32");
      files.push_back({"FILL.DAT", testkit::song_bytes(std::size_t{13} << 20, 14)});
      files.push_back({"LATE/OPENING.SEQ", opening_song().bytes()});
      failure = testkit::make_partition(w.dir / "p32.img", 62, 500, 32, {"LATE", "MUSIC", "MUSIC/OLD"}, files,
                                        fat32.volume);
    }
    disk.cylinders = 563;
    disk.partitions = {std::move(fat16), std::move(fat32)};
  }
  Read reference() {
    return joined(read_with_mtools(w.dir / "p16.img", "1 FAT16 SONGS/"),
                  read_with_mtools(w.dir / "p32.img", "2 FAT32 SONGS/"));
  }
};

}  // namespace

// HDI and NHD hard disks with a partition table of two partitions: a top
// folder for each; with one partition its files are at the top.
TEST(ImageContainers, HardDisksShowAFolderForEachPartition) {
  SKIP_WITHOUT_FAT_TOOLS();
  TwoPartitionDisk d;
  ASSERT_EQ(d.failure, "");
  const Read reference = d.reference();
  expect_same(read_with_sqrp("HDD.HDI", testkit::to_hdi(d.disk)), reference);
  expect_same(read_with_sqrp("HDD.NHD", testkit::to_nhd(d.disk)), reference);
  // Known by content: an HDI without its extension.
  expect_same(read_with_sqrp("HDD", testkit::to_hdi(d.disk)), reference);
  testkit::HardDisk one = d.disk;
  one.partitions.pop_back();
  one.cylinders = 62;
  expect_same(read_with_sqrp("ONE.HDI", testkit::to_hdi(one)), read_with_mtools(d.w.dir / "p16.img"));
}

// Through the binary: a song from each container gives the loose song's
// bytes, as IMAGE::PATH and in a batch; --list shows the partitions.
TEST(ImageContainers, ASongFromEveryContainerConvertsToTheLooseSongsBytes) {
  SKIP_WITHOUT_FAT_TOOLS();
  TwoPartitionDisk d;
  ASSERT_EQ(d.failure, "");
  SongFolder f(opening_song());
  RunOptions en;
  en.env["SQRP_LANG"] = "en";
  ASSERT_EQ(f.run({"SONG.SEQ"}, en).status, 0);
  const std::string rcp = read_file(f / "SONG.RCP");
  const ImageBytes hd = d.w.make("hd.img", testkit::kPc98_2hd);
  ASSERT_EQ(d.w.failure, "");
  testkit::write_image(f / "HDD.HDI", testkit::to_hdi(d.disk));
  testkit::write_image(f / "HDD.NHD", testkit::to_nhd(d.disk));
  testkit::write_image(f / "GAME.NFD", testkit::to_nfd_r1(hd, testkit::kPc98_2hd));
  testkit::write_image(f / "GAME.DIM", testkit::to_dim(hd, testkit::kPc98_2hd, 0));
  testkit::write_image(f / "disk.img", hd);
  ImageBytes two = testkit::to_d88(hd, testkit::kPc98_2hd);
  const ImageBytes again = two;
  two.insert(two.end(), again.begin(), again.end());
  testkit::write_image(f / "GAME.D88", two);
  for (const char* name : {"HDD.HDI::1 FAT16 SONGS/MUSIC/OPENING.SEQ", "HDD.HDI::2 fat32 songs\\music\\opening",
                           "HDD.NHD::2 FAT32 SONGS/MUSIC/OPENING.SEQ", "GAME.NFD::MUSIC/OPENING.SEQ",
                           "GAME.DIM::MUSIC/OPENING.SEQ", "disk.img::MUSIC/OPENING.SEQ",
                           "GAME.D88::DISK2/MUSIC/OPENING.SEQ", "HDD.HDI::2 FAT32 SONGS/LATE/OPENING.SEQ",
                           "HDD.NHD::2 FAT32 SONGS/LATE/OPENING.SEQ"}) {
    SCOPED_TRACE(name);
    std::remove((f / "OUT.RCP").c_str());
    const RunResult r = f.run({name, "OUT.RCP"}, en);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(f / "OUT.RCP") == rcp);
  }
  const RunResult list = f.run({"--list", "HDD.HDI"}, en);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  for (const char* line : {"  1 FAT16 SONGS/\n", "  1 FAT16 SONGS/MUSIC/OPENING.SEQ\n", "  2 FAT32 SONGS/lower.txt\n",
                           "  2 FAT32 SONGS/Mixed Case 32.txt\n"}) {
    EXPECT_NE(list.out.find(line), std::string::npos) << line << list.out;
  }
  const RunResult batch = f.run({"--batch", "HDD.HDI", "-osongs"}, en);
  EXPECT_EQ(batch.status, 0) << batch.out << batch.err;
  EXPECT_TRUE(read_file(f / "songs/HDD/1 FAT16 SONGS/MUSIC/OPENING.RCP") == rcp);
  EXPECT_TRUE(read_file(f / "songs/HDD/2 FAT32 SONGS/MUSIC/OPENING.RCP") == rcp);
}

// A song inside an image uses the table of its own folder of the image in a
// single run, as a batch does, and says which table it used.
TEST(ImageContainers, ASingleRunUsesTheTableBesideTheSongInTheImage) {
  SKIP_WITHOUT_FAT_TOOLS();
  SongFolder f(opening_song());
  const std::string table = rhythm_table({{"Kick", 36, 10}, {"Snare", 38, 12}, {"Hat", 42, 5}});
  write_file(f / "own.tbl", table);
  RunOptions en;
  en.env["SQRP_LANG"] = "en";
  ASSERT_EQ(f.run({"SONG.SEQ", "OWN.RCP", "-f", "own.tbl"}, en).status, 0);
  ASSERT_EQ(f.run({"SONG.SEQ", "STD.RCP"}, en).status, 0);
  ASSERT_NE(read_file(f / "OWN.RCP"), read_file(f / "STD.RCP")) << "the table must show in the output";
  ASSERT_EQ(testkit::make_fat_image(f / "GAME.HDM", testkit::kPc98_2hd, {"MUSIC"},
                                    {{"MUSIC/OPENING.SEQ", opening_song().bytes()}, {"MUSIC/Rhythm.Tbl", table},
                                     {"OTHER.SEQ", opening_song().bytes()}}),
            "");
  RunResult r = f.run({"GAME.HDM::MUSIC/OPENING.SEQ", "IN.RCP"}, en);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(f / "IN.RCP") == read_file(f / "OWN.RCP"));
  EXPECT_NE(r.out.find("Using the rhythm table GAME.HDM::MUSIC/Rhythm.Tbl of the disk image.\n"), std::string::npos)
      << r.out;
  // A song of a folder without a table keeps the usual search (here rhythm.tbl of the current folder).
  r = f.run({"GAME.HDM::OTHER.SEQ", "TOP.RCP"}, en);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(f / "TOP.RCP") == read_file(f / "STD.RCP"));
  EXPECT_EQ(r.out.find("of the disk image"), std::string::npos);
  // -f still wins.
  r = f.run({"GAME.HDM::MUSIC/OPENING.SEQ", "F.RCP", "-f", "rhythm.tbl"}, en);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(f / "F.RCP") == read_file(f / "STD.RCP"));
}

// Damaged containers of each kind, disks of other machines, files that are
// no image: --list ends with status 1 and one line saying why, naming the
// image, in the owner's words.
TEST(ImageContainers, ADamagedContainerEndsInAReasonNamingTheImage) {
  SKIP_WITHOUT_FAT_TOOLS();
  Work w;
  const ImageBytes hd = w.make("hd.img", testkit::kPc98_2hd);
  ASSERT_EQ(w.failure, "");
  TwoPartitionDisk d;
  ASSERT_EQ(d.failure, "");
  auto cut = [](ImageBytes b, std::size_t n) {
    b.resize(n);
    return b;
  };
  auto patched = [](ImageBytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
  };
  testkit::HardDisk past = d.disk;
  past.partitions.pop_back();
  past.cylinders = 62;
  ImageBytes past_hdi = testkit::to_hdi(past);
  past_hdi[4096 + 512 + 14] = 0xE7;  // the end cylinder: 999
  past_hdi[4096 + 512 + 15] = 0x03;
  const ImageBytes blank(hd.size(), 0);
  ImageBytes x1 = testkit::to_d88(blank, testkit::kPc98_2hd);
  struct Case {
    const char* name;
    ImageBytes image;
    const char* reason;
  };
  const Case cases[] = {
      {"CUT.NFD", cut(testkit::to_nfd_r0(hd, testkit::kPc98_2hd), 3000), "its NFD header is damaged"},
      {"CUT1.NFD", cut(testkit::to_nfd_r1(hd, testkit::kPc98_2hd), 1000), "its NFD header is damaged"},
      {"CUT.D88", cut(testkit::to_d88(hd, testkit::kPc98_2hd), 4096), "its D88 header is damaged"},
      {"CUT.HDI", cut(testkit::to_hdi(d.disk), 8192),
       "sectors its file system needs are missing: is the image cut short?"},
      {"CUT.NHD", cut(testkit::to_nhd(d.disk), 300), "its NHD header is damaged"},
      {"CUT.DIM", cut(testkit::to_dim(hd, testkit::kPc98_2hd, 0), 100), "its DIM header is damaged"},
      {"CUT.HDM", cut(hd, 100000), "an image of an unknown kind"},
      {"LIE.DIM", patched(testkit::to_dim(hd, testkit::kPc98_2hd, 0), 0, 0x55), "its DIM header is damaged"},
      {"LIE.NHD", patched(testkit::to_nhd(d.disk), 0x118, 0), "its NHD header is damaged"},
      {"LIE.FDI", patched(testkit::to_fdi(hd, testkit::kPc98_2hd), 0x10, 3), "its FDI header is damaged"},
      {"LIE.NFD", patched(testkit::to_nfd_r0(hd, testkit::kPc98_2hd), 0x113, 0x7F), "its NFD header is damaged"},
      {"PAST.HDI", past_hdi, "a partition lies outside the disk"},
      {"X1.D88", x1, "no FAT file system: a disk of another machine?"},
      {"BLANK.FDI", testkit::to_fdi(blank, testkit::kPc98_2hd), "no FAT file system: a disk of another machine?"},
      {"NOTHING.DAT", ImageBytes(5000, 0x41), "an image of an unknown kind"},
  };
  RunOptions en;
  en.env["SQRP_LANG"] = "en";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::write_image(w.dir / c.name, c.image);
    RunOptions o = en;
    o.cwd = w.dir.path;
    const RunResult r = run_sqrp({"--list", c.name}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "SQRP  Gei-Tassha -> RCM Ver2.3 file converter " SQRP_VERSION_TEXT "\n");
    EXPECT_EQ(r.err, "The disk image <" + std::string(c.name) + "> cannot be read. (" + c.reason + ")\n");
    // As a song's image too, never a crash.
    const RunResult song = run_sqrp({std::string(c.name) + "::MUSIC/OPENING.SEQ", "OUT.RCP"}, o);
    EXPECT_EQ(song.status, 1) << song.err;
  }
  // The same reasons in Japanese.
  RunOptions ja;
  ja.env["SQRP_LANG"] = "ja";
  ja.env["SQRP_CONSOLE_ENCODING"] = "utf-8";
  ja.cwd = w.dir.path;
  EXPECT_EQ(run_sqrp({"--list", "X1.D88"}, ja).err,
            "ディスクイメージ<X1.D88>を読めません。(FATファイルシステムがありません。他の機種のディスクでしょうか)\n");
  EXPECT_EQ(run_sqrp({"--list", "NOTHING.DAT"}, ja).err,
            "ディスクイメージ<NOTHING.DAT>を読めません。(種類の分からないイメージです)\n");
}

// Writes the containers' seeds of the disk image fuzz target (see
// fuzz/disk_image_fuzzer.cpp): SQRP_DISK_IMAGE_SEEDS=fuzz/corpus/disk_image
// build/tests/sqrp_tests --gtest_also_run_disabled_tests
// --gtest_filter='ImageContainerSeeds.*'
TEST(ImageContainerSeeds, DISABLED_WriteTheFuzzCorpus) {
  SKIP_WITHOUT_FAT_TOOLS();
  const char* dir = std::getenv("SQRP_DISK_IMAGE_SEEDS");
  if (!dir) GTEST_SKIP() << "set SQRP_DISK_IMAGE_SEEDS to the corpus folder";
  std::string failure;
  const std::vector<std::string> written = testkit::write_container_seeds(dir, failure);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(written.size(), 5u);
}

// The fuzz target's seeds of each container, opened by the reader the table
// names for them (as the command line does) and by every other reader (as
// the fuzz target does): the whole ones list their files, the cut ones fail
// with their reason, and no reader faults on any of them.
TEST(ImageContainers, TheFuzzSeedsOpenAsTheirKindAndFaultNoReader) {
  namespace image = sqrp::image;
  struct Seed {
    const char* name;
    std::size_t song_size;  // MUSIC/SONG.SEQ, 0: the image is refused
    image::ErrorCode refusal;
  };
  const Seed seeds[] = {
      {"nfd-r1-160k-three-tracks.nfd", 1500, {}},
      {"nfd-r0-cut-short.nfd", 0, image::ErrorCode::kBadHeader},
      {"dim-2hd-two-tracks.dim", 1500, {}},
      {"hdi-one-partition.hdi", 1500, {}},
      {"nhd-one-partition.nhd", 1500, {}},
  };
  for (const Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    const Bytes bytes = read_file(std::string(SQRP_SOURCE_DIR "/fuzz/corpus/disk_image/") + seed.name);
    ASSERT_FALSE(bytes.empty());
    const auto source = std::make_shared<image::MemorySource>(
        std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const auto mounted = image::mount_image(source, seed.name);
    if (seed.song_size == 0) {
      ASSERT_FALSE(mounted.ok());
      EXPECT_EQ(mounted.error().code, seed.refusal);
    } else {
      ASSERT_TRUE(mounted.ok()) << mounted.error().detail;
      const image::Entry* song = image::find(mounted->listing, "MUSIC/SONG.SEQ");
      ASSERT_NE(song, nullptr);
      const auto read = image::read_file(mounted.value(), *song);
      ASSERT_TRUE(read.ok()) << read.error().detail;
      EXPECT_EQ(read->size(), seed.song_size);
      EXPECT_EQ(read.value(), std::vector<std::uint8_t>(seed.song_size, 0x5A));
    }
    for (const image::FormatInfo& format : image::image_formats()) {
      const auto other = image::mount_image_as(format.format, source);
      if (!other.ok()) continue;
      for (const image::Entry& e : other->listing.entries) {
        if (e.directory) continue;
        const auto file = image::read_file(other.value(), e);
        if (file.ok()) {
          EXPECT_EQ(file->size(), e.size);
        }
      }
    }
  }
}

// A batch takes a named file for an image by its content whatever its name,
// but never a song's name: a .SEQ of a raw floppy's size is a song.
TEST(ImageContainers, ABatchKnowsANamedImageByItsContentButNeverASongName) {
  SKIP_WITHOUT_FAT_TOOLS();
  SongFolder f(opening_song());
  RunOptions en;
  en.env["SQRP_LANG"] = "en";
  ASSERT_EQ(f.run({"SONG.SEQ"}, en).status, 0);
  ASSERT_EQ(testkit::make_fat_image(f / "disk.bin", testkit::kPc98_2hd, {"MUSIC"},
                                    {{"MUSIC/OPENING.SEQ", opening_song().bytes()}}),
            "");
  write_file(f / "ZEROS.SEQ", std::string(163'840, '\0'));
  const RunResult r = f.run({"--batch", "disk.bin", "ZEROS.SEQ", "-oout"}, en);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(read_file(f / "out/disk/MUSIC/OPENING.RCP") == read_file(f / "SONG.RCP")) << r.out;
  EXPECT_NE(r.out.find("  failed: ZEROS.SEQ: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("disk image <ZEROS.SEQ>"), std::string::npos) << r.out;
}
