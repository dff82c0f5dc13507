// Songs converted straight from PC-98 disk images through the real binary:
// IMAGE::PATH names, tables inside the image, --list, and images that
// cannot be read. A song from an image must give the bytes the same song
// gives as a loose file.
#include <gtest/gtest.h>

#include "disk_images.h"
#include "support.h"

using namespace test;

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

// A table of the image that differs from the default one, so that using it shows.
std::string image_table() { return rhythm_table({{"Kick", 36, 10}, {"Snare", 38, 12}, {"Hat", 42, 5}}); }

// The song folder with the song as a loose file (SONG.SEQ), converted for
// comparison, beside images that hold the same song.
struct ImageFolder : SongFolder {
  const std::string song = opening_song().bytes();
  ImageFolder() : SongFolder(opening_song()) {}
  std::string make(const std::string& name) {
    const std::string path = dir / name;
    const std::string failed = testkit::make_fat_image(
        path, testkit::kPc98_2hd, {"MUSIC"}, {{"MUSIC/OPENING.SEQ", song}, {"RHYTHM.TBL", image_table()}});
    EXPECT_EQ(failed, "");
    return path;
  }
  RunResult run(const std::vector<std::string>& args) const {
    RunOptions o;
    o.env["SQRP_LANG"] = "en";
    return SongFolder::run(args, o);
  }
};

}  // namespace

TEST(ImageSongs, ASongInsideAnImageConvertsBesideItToTheBytesOfTheLooseSong) {
  SKIP_WITHOUT_FAT_TOOLS();
  ImageFolder f;
  const std::string raw = f.make("GAME.HDM");
  testkit::write_image(f.dir / "GAME.D88", testkit::to_d88(testkit::read_image(raw), testkit::kPc98_2hd));
  ASSERT_EQ(f.run({"SONG.SEQ", "--smf"}).status, 0);
  const std::string rcp = read_file(f.dir / "SONG.RCP"), mid = read_file(f.dir / "SONG.MID");
  struct Case {
    std::string name;  // as typed: any case, either separator, extension left out
    std::string output;  // the one-name rule on the file name as typed
  };
  for (const Case& c : {Case{"GAME.HDM::MUSIC/OPENING.SEQ", "OPENING"}, Case{"game.hdm::music\\opening", "opening"},
                        Case{"GAME.D88::/Music/Opening.seq", "Opening"}}) {
    SCOPED_TRACE(c.name);
    const RunResult r = f.run({c.name, "--smf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(f.dir / (c.output + ".RCP")), rcp);
    EXPECT_EQ(read_file(f.dir / (c.output + ".MID")), mid);
    std::remove((f.dir / (c.output + ".RCP")).c_str());
    std::remove((f.dir / (c.output + ".MID")).c_str());
  }
  // A second name and -o work as for any song; the image is never written.
  const std::string before = read_file(raw);
  ASSERT_EQ(f.run({"GAME.HDM::MUSIC/OPENING.SEQ", "OUT"}).status, 0);
  EXPECT_EQ(read_file(f.dir / "OUT.RCP"), rcp);
  ASSERT_EQ(mkdir((f.dir / "out").c_str(), 0755), 0);
  ASSERT_EQ(f.run({"GAME.HDM::MUSIC/OPENING.SEQ", "-oout"}).status, 0);
  EXPECT_EQ(read_file(f.dir / "out/OPENING.RCP"), rcp);
  EXPECT_EQ(read_file(raw), before);
  // The output may not be the image itself.
  const RunResult onto = f.run({"GAME.HDM::MUSIC/OPENING.SEQ", "GAME.HDM"});
  EXPECT_EQ(onto.status, 1);
  EXPECT_EQ(read_file(raw), before);
}

TEST(ImageSongs, ATableInsideTheImageCanBeNamedWithMinusF) {
  SKIP_WITHOUT_FAT_TOOLS();
  ImageFolder f;
  f.make("GAME.HDM");
  write_file(f.dir / "image.tbl", image_table());
  ASSERT_EQ(f.run({"SONG.SEQ", "-f", "image.tbl"}).status, 0);
  const RunResult r = f.run({"GAME.HDM::MUSIC/OPENING.SEQ", "-f", "GAME.HDM::rhythm.tbl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(f.dir / "OPENING.RCP"), read_file(f.dir / "SONG.RCP"));
}

TEST(ImageSongs, WhatCannotBeFoundOrReadSaysSo) {
  SKIP_WITHOUT_FAT_TOOLS();
  ImageFolder f;
  f.make("GAME.HDM");
  RunResult r = f.run({"GAME.HDM::MUSIC/ENDING.SEQ"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File <MUSIC/ENDING.SEQ> is not on the disk image <GAME.HDM>.\n");
  EXPECT_FALSE(file_exists(f.dir / "ENDING.RCP"));
  r = f.run({"NONE.HDM::MUSIC/OPENING.SEQ"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File <NONE.HDM> not found.\n");
  // A file with an image's name whose size is no disk's.
  write_file(f.dir / "SHORT.HDM", std::string(1000, '\0'));
  r = f.run({"SHORT.HDM::OPENING.SEQ"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("The disk image <SHORT.HDM> cannot be read. (", 0), 0u) << r.err;
  EXPECT_EQ(f.dir.entries(),
            (std::vector<std::string>{"GAME.HDM", "SHORT.HDM", "SONG.SEQ", "rhythm.tbl"}));
}

TEST(ImageSongs, ListShowsEveryFolderAndFileWithItsSizeAndDate) {
  SKIP_WITHOUT_FAT_TOOLS();
  ImageFolder f;
  f.make("GAME.HDM");
  const RunResult r = f.run({"--list", "GAME.HDM"});
  ASSERT_EQ(r.status, 0) << r.err;
  // make_fat_image dates every file 1994-03-05 12:34:56.
  char song_line[128], table_line[128];
  std::snprintf(song_line, sizeof song_line, "%9zu  1994-03-05 12:34  MUSIC/OPENING.SEQ\n", f.song.size());
  std::snprintf(table_line, sizeof table_line, "%9zu  1994-03-05 12:34  RHYTHM.TBL\n", image_table().size());
  EXPECT_NE(r.out.find("MUSIC/\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(song_line), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(table_line), std::string::npos) << r.out;
  EXPECT_EQ(f.run({"--list", "NONE.D88"}).status, 1);
}

// A batch takes the songs of an image into a folder named after it, and a
// folder of images the same way; the table at the image's root is its root
// songs' table; an image that cannot be read fails with its reason.
TEST(ImageSongs, ABatchConvertsEverySongOfTheImagesItMeets) {
  SKIP_WITHOUT_FAT_TOOLS();
  ImageFolder f;
  const std::string song = f.song;
  mkdir((f.dir / "disks").c_str(), 0755);
  mkdir((f.dir / "disks/sub").c_str(), 0755);
  ASSERT_EQ(testkit::make_fat_image(f.dir / "disks/A.HDM", testkit::kPc98_2hd, {"MUSIC"},
                                    {{"MUSIC/OPENING.SEQ", song}, {"TITLE.SEQ", song}, {"RHYTHM.TBL", image_table()}}),
            "");
  testkit::write_image(f.dir / "disks/sub/B.D88",
                       testkit::to_d88(testkit::read_image(f.dir / "disks/A.HDM"), testkit::kPc98_2hd));
  write_file(f.dir / "disks/BAD.FDI", std::string(5000, 'x'));
  // The loose song with the default table and with the image's.
  write_file(f.dir / "image.tbl", image_table());
  ASSERT_EQ(f.run({"SONG.SEQ", "DEFAULT.RCP"}).status, 0);
  ASSERT_EQ(f.run({"SONG.SEQ", "OWN.RCP", "-f", "image.tbl"}).status, 0);
  const std::string with_default = read_file(f.dir / "DEFAULT.RCP"), with_own = read_file(f.dir / "OWN.RCP");
  ASSERT_NE(with_default, with_own);

  RunResult r = f.run({"--batch", "disks/A.HDM", "--log=batch.log"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(f.dir / "disks/A/MUSIC/OPENING.RCP"), with_default);
  EXPECT_EQ(read_file(f.dir / "disks/A/TITLE.RCP"), with_own);
  const std::string log = read_file(f.dir / "batch.log");
  // The block of the root's song names the image's table by its entry's own name.
  EXPECT_NE(log.find("[2/2] disks/A.HDM::TITLE.SEQ -> disks/A/TITLE.RCP\n"
                     "Using this folder's rhythm table disks/A.HDM::RHYTHM.TBL.\n"),
            std::string::npos)
      << "the block names the image's table\n" << log;
  // MUSIC/ holds no table: its song names the common one.
  EXPECT_NE(log.find("[1/2] disks/A.HDM::MUSIC/OPENING.SEQ -> disks/A/MUSIC/OPENING.RCP\n"
                     "Using the rhythm table rhythm.tbl.\n"),
            std::string::npos)
      << log;

  r = f.run({"--batch", "disks", "-odone"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(f.dir / "done/A/MUSIC/OPENING.RCP"), with_default);
  EXPECT_EQ(read_file(f.dir / "done/A/TITLE.RCP"), with_own);
  EXPECT_EQ(read_file(f.dir / "done/sub/B/MUSIC/OPENING.RCP"), with_default);
  EXPECT_EQ(read_file(f.dir / "done/sub/B/TITLE.RCP"), with_own);
  EXPECT_NE(r.out.find("failed: disks/BAD.FDI: The disk image <disks/BAD.FDI> cannot be read."), std::string::npos)
      << r.out << r.err;
}
