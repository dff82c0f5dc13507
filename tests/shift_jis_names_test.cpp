// File names in Shift-JIS (code page 932) bytes whose double-byte characters
// end in 0x5C, the byte of the backslash (表 is 95 5C, ソ 83 5C): such a name
// is found by its own path and its output is named from it, in single runs
// and batches, through the real binary; a backslash of a UTF-8 or ASCII name
// still separates, as on the DOS machines. And a disk image whose folder is
// named 表.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "disk_images.h"
#include "image/fat_volume.h"
#include "support.h"

using namespace test;

namespace {

namespace fs = std::filesystem;

// Names as code page 932 bytes: 表 (95 5C), 楽表 (8A 79 95 5C), ソング (83 5C 83 93 83 4F).
const std::string kHyo = "\x95\x5C", kGakuhyo = "\x8A\x79\x95\x5C", kSong = "\x83\x5C\x83\x93\x83\x4F";

const std::string kEnglishBanner = "SQRP  Gei-Tassha -> RCM Ver2.3 file converter " SQRP_VERSION_TEXT "\n";

// The whole standard output of a clean run of the empty song, in English on
// a Shift-JIS console (names are shown as their bytes).
std::string success_out(const std::string& input, const std::string& output) {
  std::string comment = "Comment: " + std::string(29, '\0');
  for (int line = 1; line < 9; ++line) comment += "\n" + std::string(10, ' ') + std::string(29, '\0');
  return kEnglishBanner + "Song file:" + input + "\nRCM file:" + output + "\nConverting\nTitle: \n" + comment +
         "\n.........\b\b\b\b\b\b\b\b\b#########Done\n";
}

RunOptions english_sjis(const std::string& cwd) {
  RunOptions o;
  o.cwd = cwd;
  o.env["SQRP_LANG"] = "en";
  o.env["SQRP_CONSOLE_ENCODING"] = "sjis";
  return o;
}

// What a single run of the empty song writes.
std::string empty_song_rcp() { return convert_song(SeqSong{}).rcp; }

}  // namespace

TEST(ShiftJisNames, ANameEndingInByte5CIsFoundAndNamesItsOutput) {
  SKIP_ON_WINDOWS_BINARY("Windows names are UTF-16, not Shift-JIS bytes");
  struct Case {
    std::vector<std::string> args;
    std::string song;    // where the song lies, relative to the working folder
    std::string input;   // the names as the lines show them
    std::string output;  // (the output also where it is written)
  };
  const std::vector<Case> cases = {
      // The song named with its extension: not ".SEQ.SEQ".
      {{kGakuhyo + ".SEQ"}, kGakuhyo + ".SEQ", kGakuhyo + ".SEQ", kGakuhyo + ".RCP"},
      {{kHyo + ".SEQ"}, kHyo + ".SEQ", kHyo + ".SEQ", kHyo + ".RCP"},
      {{kGakuhyo}, kGakuhyo + ".SEQ", kGakuhyo + ".SEQ", kGakuhyo + ".RCP"},
      {{kSong + ".seq"}, kSong + ".seq", kSong + ".seq", kSong + ".RCP"},
      // A second name ending in 5C is a name, not a folder.
      {{"SONG", kHyo}, "SONG.SEQ", "SONG.SEQ", kHyo + ".RCP"},
      {{"SONG", kGakuhyo + ".BIN"}, "SONG.SEQ", "SONG.SEQ", kGakuhyo + ".BIN"},
      // -o keeps the whole file-name part, not ".RCP".
      {{kHyo, "-o", "out"}, kHyo + ".SEQ", kHyo + ".SEQ", "out/" + kHyo + ".RCP"},
      {{kHyo, "-oout/"}, kHyo + ".SEQ", kHyo + ".SEQ", "out/" + kHyo + ".RCP"},
      // A folder named 表 given to -o gets its separator: not "表SONG.RCP".
      {{"SONG", "-o" + kHyo}, "SONG.SEQ", "SONG.SEQ", kHyo + "/SONG.RCP"},
      {{"SONG", "-o", kHyo}, "SONG.SEQ", "SONG.SEQ", kHyo + "/SONG.RCP"},
      {{"SONG", kHyo + "/"}, "SONG.SEQ", "SONG.SEQ", kHyo + "/SONG.RCP"},
      // A song in the folder 表, and one whose folder part is a DOS path.
      {{kHyo + "/" + kGakuhyo},
       kHyo + "/" + kGakuhyo + ".SEQ",
       kHyo + "/" + kGakuhyo + ".SEQ",
       kHyo + "/" + kGakuhyo + ".RCP"},
      {{"SONG", "A:\\" + kHyo + "\\" + kGakuhyo, "-oout"}, "SONG.SEQ", "SONG.SEQ", "out/" + kGakuhyo + ".RCP"},
      // Names that are valid UTF-8 hold no 5C inside a character: each
      // backslash separates.
      {{"SONG", "X\\Y\\OUT", "-oout"}, "SONG.SEQ", "SONG.SEQ", "out/OUT.RCP"},
      {{"SONG", "表\\OUT", "-oout"}, "SONG.SEQ", "SONG.SEQ", "out/OUT.RCP"},
  };
  const std::string rcp = empty_song_rcp();
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    TempDir dir;
    write_file(dir / "rhythm.tbl", default_rhythm_table());
    fs::create_directory(dir / "out");
    // The folder 表 exists only where a case writes into it: else the name
    // 表 as a second word would be that folder.
    if (c.output.rfind(kHyo + "/", 0) == 0) fs::create_directory(dir / kHyo);
    put_file(dir / c.song, SeqSong{}.bytes());
    const RunResult r = run_sqrp(c.args, english_sjis(dir.path));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, success_out(c.input, c.output));
    std::map<std::string, std::string> want = {
        {"rhythm.tbl", default_rhythm_table()}, {c.song, SeqSong{}.bytes()}, {c.output, rcp}};
    EXPECT_EQ(files_below(dir.path), want);
  }
}

TEST(ShiftJisNames, ABatchNamesTheOutputsOfSuchSongsFromTheirWholeNames) {
  SKIP_ON_WINDOWS_BINARY("Windows names are UTF-16, not Shift-JIS bytes");
  TempDir dir;
  write_file(dir / "rhythm.tbl", default_rhythm_table());
  put_file(dir / ("songs/" + kGakuhyo + ".SEQ"), SeqSong{}.bytes());
  put_file(dir / ("songs/" + kHyo + "/" + kSong + ".SEQ"), SeqSong{}.bytes());
  put_file(dir / ("one/" + kHyo + ".SEQ"), SeqSong{}.bytes());
  RunOptions o = english_sjis(dir.path);
  const RunResult r = run_sqrp({"--batch", "songs", "one/" + kHyo + ".SEQ", "-o", "out", "-d"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string rcp = empty_song_rcp();
  const std::map<std::string, std::string> files = files_below(dir / "out");
  const std::map<std::string, std::string> want = {
      {kHyo + ".RCP", rcp}, {kGakuhyo + ".RCP", rcp}, {kHyo + "/" + kSong + ".RCP", rcp}};
  EXPECT_EQ(files, want);
}

TEST(ShiftJisNames, ATableNamedSoIsSearchedForAlongPath) {
  SKIP_ON_WINDOWS_BINARY("Windows names are UTF-16, not Shift-JIS bytes");
  // A name with a directory part is not searched for along PATH; 表.tbl has none.
  TempDir dir;
  put_file(dir / "SONG.SEQ", SeqSong{}.bytes());
  put_file(dir / ("tables/" + kHyo + ".tbl"), rhythm_table({{"Kick", 36, 10}, {"Snare", 38, 12}}));
  RunOptions o = english_sjis(dir.path);
  o.env["PATH"] = dir / "tables";
  const RunResult by_path = run_sqrp({"SONG", "-f", "tables/" + kHyo + ".tbl", "-d", "BYPATH"}, o);
  ASSERT_EQ(by_path.status, 0) << by_path.err;
  const RunResult searched = run_sqrp({"SONG", "-f", kHyo + ".tbl", "-d"}, o);
  EXPECT_EQ(searched.status, 0) << searched.err;
  EXPECT_EQ(searched.err, "");
  EXPECT_EQ(read_file(dir / "SONG.RCP"), read_file(dir / "BYPATH.RCP"));
}

namespace {

#define SKIP_WITHOUT_FAT_TOOLS()                                            \
  if (std::string missing = testkit::missing_fat_tools(); !missing.empty()) \
  GTEST_SKIP() << "needs " << missing << " (Debian packages dosfstools and mtools) to make the images"

// A 2HD image whose folder MUSIC, holding SONG.SEQ, is renamed 表 in its
// 8.3 entry (mtools writes no such name).
std::string make_hyo_image(const TempDir& dir, const std::string& song) {
  const std::string path = dir / "DISK.HDM";
  EXPECT_EQ(testkit::make_fat_image(path, testkit::kPc98_2hd, {"MUSIC"}, {{"MUSIC/SONG.SEQ", song}}), "");
  testkit::ImageBytes image = testkit::read_image(path);
  const std::size_t entry = testkit::directory_entry_offset(image, "MUSIC      ");
  EXPECT_NE(entry, std::string::npos);
  if (entry == std::string::npos) return path;
  const std::string name = kHyo + std::string(9, ' ');
  std::copy(name.begin(), name.end(), image.begin() + static_cast<std::ptrdiff_t>(entry));
  testkit::write_image(path, image);
  return path;
}

}  // namespace

TEST(ShiftJisNames, AnImageFolderNamedHyoIsListedAndItsSongsConvert) {
  SKIP_ON_WINDOWS_BINARY("a Windows command line is UTF-16: Shift-JIS bytes cannot be passed on it");
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  write_file(dir / "rhythm.tbl", default_rhythm_table());
  make_hyo_image(dir, SeqSong{}.bytes());
  RunOptions o;
  o.cwd = dir.path;
  o.env["SQRP_LANG"] = "en";
  o.env["SQRP_CONSOLE_ENCODING"] = "utf-8";
  // The listing shows the folder by its name in UTF-8.
  const RunResult list = run_sqrp({"--list", "DISK.HDM"}, o);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("  表/\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("  表/SONG.SEQ\n"), std::string::npos) << list.out;
  // A song in it, named as the listing shows it, converts beside the image.
  const std::string rcp = empty_song_rcp();
  const RunResult one = run_sqrp({"DISK.HDM::表/SONG.SEQ", "-d"}, o);
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(read_file(dir / "SONG.RCP"), rcp);
  // A batch mirrors the folder under the image's name.
  const RunResult batch = run_sqrp({"--batch", "DISK.HDM", "-o", "out", "-d"}, o);
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(files_below(dir / "out"), (std::map<std::string, std::string>{{"DISK/表/SONG.RCP", rcp}}));
}

TEST(ShiftJisNames, AnImageNamedHyoHasItsSongsInAFolderOfThatName) {
  SKIP_ON_WINDOWS_BINARY("Windows names are UTF-16, not Shift-JIS bytes");
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  write_file(dir / "rhythm.tbl", default_rhythm_table());
  // Made under a plain name (mtools reads a backslash in its own way), then renamed.
  ASSERT_EQ(
      testkit::make_fat_image(dir / "DISK.HDM", testkit::kPc98_2hd, {"MUSIC"}, {{"MUSIC/SONG.SEQ", SeqSong{}.bytes()}}),
      "");
  fs::rename(dir / "DISK.HDM", dir / (kHyo + ".HDM"));
  RunOptions o = english_sjis(dir.path);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--batch", kHyo + ".HDM", "-d"},
                                               std::vector<std::string>{"--batch", kHyo + ".HDM", "-o", "out", "-d"}}) {
    SCOPED_TRACE(args.size());
    const RunResult r = run_sqrp(args, o);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  const std::string rcp = empty_song_rcp();
  EXPECT_EQ(read_file(dir / (kHyo + "/MUSIC/SONG.RCP")), rcp);
  EXPECT_EQ(read_file(dir / ("out/" + kHyo + "/MUSIC/SONG.RCP")), rcp);
  EXPECT_FALSE(fs::exists(dir / (kHyo + "MUSIC")));
  EXPECT_FALSE(fs::exists(dir / ("out/" + kHyo + "MUSIC")));
}

// image::find once trimmed separators from both ends of the path it is
// given, byte by byte: the 8.3 name 表 (95 5C) lost its second byte, the
// folder was not found by its own path, and the disk image fuzz target
// aborted on fuzz/corpus/disk_image/d88-2hd-folder-ends-in-5c.d88 (whose
// MUSIC folder is renamed so).
TEST(ShiftJisNames, AnImageEntryWhose83NameEndsIn5CIsFoundByItsOwnPath) {
  using namespace sqrp::image;
  const std::string seed = read_file(SQRP_SOURCE_DIR "/fuzz/corpus/disk_image/d88-2hd-folder-ends-in-5c.d88");
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
  Result<Volume> volume = open_volume("seed.d88", bytes);
  ASSERT_TRUE(volume.ok());
  Result<Listing> listing = list_files(volume.value());
  ASSERT_TRUE(listing.ok());
  bool hyo = false;
  for (const Entry& e : listing->entries) {
    SCOPED_TRACE(e.path);
    hyo = hyo || e.name == kHyo;
    EXPECT_NE(find(listing.value(), e.path), nullptr);
  }
  EXPECT_TRUE(hyo) << "the seed holds the folder 表";
}
