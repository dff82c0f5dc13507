// The program built for another host (sqrp.exe under wine, given by
// SQRP_TEST_BINARY and SQRP_TEST_RUNNER) against the one built here: the
// same songs, a batch and a disk image give the same files byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hand_images.h"
#include "pty_run.h"
#include "support.h"

namespace {

using namespace test;
namespace fs = std::filesystem;

bool another_build() { return sqrp_binary() != SQRP_BINARY; }

// One tree of inputs: generated songs in two folders, the default table, and
// a disk image of three songs (two differing in case inside it).
void put_inputs(const std::string& root) {
  std::mt19937 rng(34);
  for (int i = 0; i < 300; ++i)
    put_file(root + "/songs/" + (i % 3 ? "a/" : "b/") + "G" + std::to_string(i) + ".SEQ", generated_song(rng));
  write_file(root + "/rhythm.tbl", default_rhythm_table());
  const auto image = make_hand_image({hand_file("ONE     SEQ", generated_song(rng)),
                                      hand_folder("SUB", {hand_file("TWO     SEQ", generated_song(rng))}),
                                      hand_file("THREE   SEQ", titled_song("three").bytes())});
  write_file(root + "/DISK.HDM", std::string(image.begin(), image.end()));
}

struct Tree {
  TempDir here, there;
  Tree() {
    put_inputs(here.path);
    put_inputs(there.path);
  }
  // Runs the words in both trees; the statuses and error streams agree.
  void run_both(const std::vector<std::string>& words) {
    SCOPED_TRACE(words.front());
    RunOptions native, other;
    native.native = true;
    native.cwd = here.path;
    other.cwd = there.path;
    native.timeout_seconds = other.timeout_seconds = 120;
    const RunResult a = run_sqrp(words, native), b = run_sqrp(words, other);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.err, b.err);
  }
};

TEST(HostParity, GeneratedSongsABatchAndADiskImageGiveTheBytesOfTheProgramBuiltHere) {
  if (!another_build()) GTEST_SKIP() << "compares a program given by SQRP_TEST_BINARY with the one built here";
  Tree t;
  t.run_both({"--batch", "songs", "DISK.HDM", "--smf", "-d", "--jobs=4"});
  // Single runs with each option that changes the bytes.
  const char* options[] = {"-b", "-m", "-t", "-c", "-x", "--smf"};
  for (int i = 0; i < 12; ++i) {
    const std::string song = "songs/a/G" + std::to_string(3 * i + 1) + ".SEQ";
    t.run_both({song, "out" + std::to_string(i) + ".RCP", options[i % 6], "-d"});
  }
  t.run_both({"DISK.HDM::SUB/TWO.SEQ", "image.RCP", "--smf", "-d"});
  const auto here = files_below(t.here.path), there = files_below(t.there.path);
  EXPECT_GT(here.size(), 600u);  // the songs, their outputs and the runs' own
  ASSERT_EQ(here.size(), there.size());
  for (const auto& [name, bytes] : here) {
    SCOPED_TRACE(name);
    ASSERT_EQ(there.count(name), 1u);
    EXPECT_TRUE(there.at(name) == bytes) << "the bytes differ";
  }
}


// Japanese names and paths longer than the classic limit of 260 characters,
// in single runs and in a batch, on every host.
TEST(WideNames, JapaneseNamesAndLongPathsConvertInSingleRunsAndBatches) {
  TempDir root;
  std::string deep = "曲集";
  while (deep.size() < 1000) deep += "/とても長いフォルダの名前です";  // 350 characters
  const std::vector<std::string> songs = {"曲集/夜明けの歌.SEQ", deep + "/深い曲.SEQ"};
  for (const std::string& song : songs) put_file(root / song, titled_song("歌").bytes());
  write_file(root / "rhythm.tbl", default_rhythm_table());
  RunOptions o;
  o.cwd = root.path;
  // The names are UTF-8 in a UTF-8 locale (wine reads the words it passes on,
  // and names files on Linux, in the locale's codeset).
  o.env["LC_CTYPE"] = "C.UTF-8";
  for (const std::string& song : songs) {
    SCOPED_TRACE(song.size());
    const RunResult r = run_sqrp({song, "--smf", "-d"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string stem = song.substr(0, song.size() - 4);
    EXPECT_EQ(read_file(root / (stem + ".RCP")).substr(0, 4), "RCM-");
    EXPECT_EQ(read_file(root / (stem + ".MID")).substr(0, 4), "MThd");
  }
  const RunResult batch = run_sqrp({"--batch", "曲集", "-o", "出力", "-d", "--log=記録.log"}, o);
  EXPECT_EQ(batch.status, 0) << batch.out << batch.err;
  EXPECT_NE(read_file(root / "記録.log").find("[2/2] 曲集/夜明けの歌.SEQ → 出力/夜明けの歌.RCP\n"), std::string::npos);
  EXPECT_EQ(read_file(root / "出力/夜明けの歌.RCP"), read_file(root / "曲集/夜明けの歌.RCP"));
  const std::string deep_output = "出力" + deep.substr(std::string("曲集").size()) + "/深い曲.RCP";
  EXPECT_EQ(read_file(root / deep_output), read_file(root / (deep + "/深い曲.RCP")));
}

// A song of a disk image named in Shift-JIS (表 is 95 5C, its second byte a
// backslash): its output is named from the whole name, in UTF-8 (in UTF-16
// on Windows, which wine stores as UTF-8).
TEST(WideNames, AnImageSongNamedInShiftJisGivesAnOutputOfItsName) {
  TempDir root;
  write_file(root / "rhythm.tbl", default_rhythm_table());
  const auto image = make_hand_image({hand_file("\x95\x5C      SEQ", titled_song("hyo").bytes())});
  write_file(root / "DISK.HDM", std::string(image.begin(), image.end()));
  RunOptions o;
  o.cwd = root.path;
  o.env["LC_CTYPE"] = "C.UTF-8";  // wine names files on Linux in the locale's codeset
  const RunResult r = run_sqrp({"--batch", "DISK.HDM", "-d"}, o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(root / "DISK/表.RCP").substr(0, 4), "RCM-") << r.out;
  EXPECT_EQ(list_directory(root / "DISK"), std::vector<std::string>{"表.RCP"});
}

// On a Windows console the text shows as its characters whatever the
// encoding chosen (the console's code page need not match it), with its
// colours: wine's console writes them to the terminal in the locale's UTF-8.
TEST(WideNames, OnAWindowsConsoleTheTextShowsAsItsCharactersInEitherEncoding) {
  if (!windows_binary()) GTEST_SKIP() << "a POSIX terminal is given the encoding's bytes, as the console tests check";
  for (const char* encoding : {"sjis", "utf-8"}) {
    SCOPED_TRACE(encoding);
    SongFolder w;
    PtyOptions o;
    o.cwd = w.path();
    o.args = {"SONG", "-d"};
    o.env = {{"LC_CTYPE", "C.UTF-8"}, {"SQRP_CONSOLE_ENCODING", encoding}};
    o.through_runner = true;
    PtyRun run(o);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.status(), 0) << run.err();
    EXPECT_NE(run.terminal().find("\x1b[46mＳＱＲＰ　芸達者→RCM Ver2.3ファイルコンバーター"), std::string::npos)
        << run.terminal();
    EXPECT_EQ(read_file(w / "SONG.RCP").substr(0, 4), "RCM-");
  }
}

}  // namespace
