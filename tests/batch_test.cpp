// --batch on a small tree: outputs equal to single runs, lines, blocks and summary,
// skipped and failed songs, no key waits, the same result for any --jobs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support.h"

using namespace test;

namespace {

namespace fs = std::filesystem;


// The tree of every batch test: nested folders, names in mixed case, a file
// that is no song, a song whose output exists and is a song, a corrupt song
// and one with a data warning.
struct SongTree {
  TempDir root;
  std::string song_existing_output;
  SongTree() {
    put_file(root / "songs/A.SEQ", titled_song("A").bytes());
    put_file(root / "songs/E.SEQ", titled_song("E").bytes());
    song_existing_output = titled_song("E-old").bytes();
    put_file(root / "songs/E.RCP", song_existing_output);
    put_file(root / "songs/bad.SEQ", std::string(800, 'X'));  // long enough for a header, not a song
    put_file(root / "songs/notes.txt", "not a song name");
    put_file(root / "songs/sub/b.seq", titled_song("b").bytes());
    put_file(root / "songs/sub/deeper/C.Seq", titled_song("C").bytes());
    SeqSong warn = titled_song("W");
    warn.tracks[1] = ev(0x82, 0, 1, 2, 3, 4, 5, 6);
    put_file(root / "songs/sub/warn.SEQ", warn.bytes());
    put_file(root / "rhythm.tbl", default_rhythm_table());
  }
  RunResult run(std::vector<std::string> args, RunOptions o = {}) const {
    o.cwd = root.path;
    return run_sqrp(args, o);
  }
};

// The summary's elapsed time varies from run to run: "（1.23秒）" becomes "(T)".
std::string without_time(std::string out) {
  const std::string open = sjis("（"), close = sjis("秒）");
  const std::size_t a = out.rfind(open);
  const std::size_t b = a == std::string::npos ? a : out.find(close, a);
  if (b != std::string::npos) out.replace(a, b + close.size() - a, "(T)");
  return out;
}

TEST(Batch, QuietRunShowsOnlySongsWithWarningsOrErrorsAndTheSummary) {
  SongTree t;
  RunResult r = t.run({"--batch", "songs", "-d", "--jobs=3"});
  EXPECT_EQ(r.status, 1);  // a song failed and one was skipped
  // Songs in byte order of their paths: A, E, bad, sub/b, sub/deeper/C, sub/warn.
  EXPECT_EQ(without_time(r.out), sjis(banner_utf8() + "[2/6] songs/E.SEQ → songs/E.RCP\n  スキップしました。\n" +
                                      "[3/6] songs/bad.SEQ → songs/bad.RCP\n  変換できませんでした。\n" +
                                      "[6/6] songs/sub/warn.SEQ → songs/sub/warn.RCP\n  変換しました（警告 1 件）。\n") +
                                     sjis("変換 3曲、警告ありで変換 1曲、失敗 1曲、スキップ 1曲") + "(T)\n" +
                                     sjis("  失敗：songs/bad.SEQ：ファイル<songs/bad.SEQ>は芸達者のデータではありません。\n"
                                          "  スキップ：songs/E.SEQ：出力は芸達者のデータです\n"
                                          // songs/E.RCP and songs/notes.txt: not numbered, only counted.
                                          "曲でもディスクイメージでもないファイル 2 件は読んでいません。\n"));
  EXPECT_EQ(r.err, sjis("ファイル<songs/E.RCP>は芸達者のデータなので上書きしません。\n"
                        "ファイル<songs/bad.SEQ>は芸達者のデータではありません。\n"
                        "2トラックの1小節目に解釈不能のデータがあります。\n"));
  const auto files = files_below(t.root.path);
  EXPECT_EQ(files.at("songs/E.RCP"), t.song_existing_output);
  EXPECT_FALSE(files.count("songs/bad.RCP"));
  for (const char* out : {"songs/A.RCP", "songs/sub/b.RCP", "songs/sub/deeper/C.RCP", "songs/sub/warn.RCP"}) {
    ASSERT_TRUE(files.count(out)) << out;
    EXPECT_EQ(check_structure(files.at(out)), "") << out;
  }
  for (const auto& [name, bytes] : files) EXPECT_EQ(name.find(".sqrp-"), std::string::npos) << name;
  EXPECT_EQ(files.size(), 13u);  // the 9 files of the tree and 4 outputs
}

TEST(Batch, OutputsEqualOneRunPerSong) {
  SongTree t;
  RunResult r = t.run({"--batch", "songs", "-orcp", "-d"});
  EXPECT_EQ(r.status, 1);  // bad.SEQ
  const auto files = files_below(t.root.path);
  // -o mirrors the tree; E.SEQ's output is new there.
  const std::map<std::string, std::string> pairs = {{"songs/A.SEQ", "rcp/A.RCP"},
                                                    {"songs/E.SEQ", "rcp/E.RCP"},
                                                    {"songs/sub/b.seq", "rcp/sub/b.RCP"},
                                                    {"songs/sub/deeper/C.Seq", "rcp/sub/deeper/C.RCP"},
                                                    {"songs/sub/warn.SEQ", "rcp/sub/warn.RCP"}};
  for (const auto& [song, out] : pairs) {
    SCOPED_TRACE(song);
    ASSERT_TRUE(files.count(out));
    TempDir single;
    write_file(single / "rhythm.tbl", default_rhythm_table());
    RunOptions o;
    o.cwd = single.path;
    RunResult one = run_sqrp({t.root / song, "ONE.RCP", "-d"}, o);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(files.at(out), read_file(single / "ONE.RCP"));
  }
  std::size_t in_rcp = 0;
  for (const auto& [name, bytes] : files) in_rcp += name.rfind("rcp/", 0) == 0;
  EXPECT_EQ(in_rcp, pairs.size());
}

TEST(Batch, BlocksKeepEachSongsMessagesTogetherInSongOrderForAnyJobs) {
  SongTree a, b;
  RunResult one = a.run({"--batch", "songs", "--jobs=1"});
  RunResult many = b.run({"--batch", "songs", "--jobs=8"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(many.status, 1);
  EXPECT_EQ(without_time(one.out), without_time(many.out));
  EXPECT_EQ(one.err, many.err);
  EXPECT_EQ(files_below(a.root.path), files_below(b.root.path));
  // The warning song's block: its name, its messages, its result.
  const std::string block = sjis("[6/6] songs/sub/warn.SEQ → songs/sub/warn.RCP\n変換開始\n");
  const std::size_t at = one.out.find(block);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(one.out.find(sjis("正常終了\n  変換しました（警告 1 件）。\n"), at), std::string::npos);
  EXPECT_EQ(one.err, sjis("ファイル<songs/E.RCP>は芸達者のデータなので上書きしません。\n"
                          "ファイル<songs/bad.SEQ>は芸達者のデータではありません。\n"
                          "2トラックの1小節目に解釈不能のデータがあります。\n"));
  EXPECT_NE(without_time(one.out).find(sjis("変換 3曲、警告ありで変換 1曲、失敗 1曲、スキップ 1曲") + "(T)\n"),
            std::string::npos);
}

TEST(Batch, NeverWaitsForAKeyEvenOnATerminal) {
  SongTree t;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  RunOptions o;
  o.stdin_path = ptsname(master);
  o.timeout_seconds = 10;
  RunResult r = t.run({"--batch", "songs/sub", "-d"}, o);
  close(master);
  EXPECT_EQ(r.status, 0) << r.err;  // killed by the timeout, it would be negative
  EXPECT_EQ(without_time(r.out), sjis(banner_utf8() + "[3/3] songs/sub/warn.SEQ → songs/sub/warn.RCP\n" +
                                      "  変換しました（警告 1 件）。\n変換 2曲、警告ありで変換 1曲、失敗 0曲、スキップ 0曲") +
                                     "(T)\n");
}

TEST(Batch, DryRunWritesNothingAndCountsAsARealRun) {
  SongTree t;
  const auto before = files_below(t.root.path);
  RunResult r = t.run({"--batch", "songs", "--dry-run", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(files_below(t.root.path), before);
  EXPECT_NE(without_time(r.out).find(sjis("変換 3曲、警告ありで変換 1曲、失敗 1曲、スキップ 1曲") + "(T)\n"),
            std::string::npos);
}

TEST(Batch, NamesThatAreSongsMissingNamesAndSharedOutputs) {
  SongTree t;
  put_file(t.root / "other.dat", titled_song("dat").bytes());  // a song whatever its name
  put_file(t.root / "x.one.SEQ", titled_song("x1").bytes());
  put_file(t.root / "x.two.SEQ", titled_song("x2").bytes());   // both would write x.RCP
  RunResult r = t.run({"--batch", "-d", "other.dat", "nosuch", "x.one.SEQ", "x.two.SEQ"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_time(r.out), sjis(banner_utf8() + "[1/4] nosuch\n  変換できませんでした。\n" +
                                      "[4/4] x.two.SEQ → x.RCP\n  スキップしました。\n" +
                                      "変換 2曲、警告ありで変換 0曲、失敗 1曲、スキップ 1曲") +
                                     "(T)\n" +
                                     sjis("  失敗：nosuch：ファイル<nosuch>が見つかりません。\n"
                                          "  スキップ：x.two.SEQ：出力は前の曲のものです\n"));
  EXPECT_EQ(r.err, sjis("ファイル<nosuch>が見つかりません。\nファイル<x.RCP>は前の曲の出力なので書き込みません。\n"));
  const auto files = files_below(t.root.path);
  EXPECT_TRUE(files.count("other.RCP"));
  ASSERT_TRUE(files.count("x.RCP"));
  EXPECT_NE(files.at("x.RCP").find("x1"), std::string::npos);  // the first song's title
}

// Outputs shared by songs of one folder are found even when a subfolder's
// songs come between them in byte order, and with -o for two names whose
// trees are mirrored onto each other.
TEST(Batch, SharedOutputsAcrossSubfoldersAndMirroredNames) {
  SongTree t;
  put_file(t.root / "x/x.one.SEQ", titled_song("x1").bytes());
  put_file(t.root / "x/x.p/y.SEQ", titled_song("y").bytes());  // "x.p/" sorts between "x.one" and "x.two"
  put_file(t.root / "x/x.two.SEQ", titled_song("x2").bytes());
  RunResult r = t.run({"--batch", "-d", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_time(r.out), sjis(banner_utf8() + "[3/3] x/x.two.SEQ → x/x.RCP\n  スキップしました。\n" +
                                      "変換 2曲、警告ありで変換 0曲、失敗 0曲、スキップ 1曲") +
                                     "(T)\n" + sjis("  スキップ：x/x.two.SEQ：出力は前の曲のものです\n"));
  EXPECT_EQ(r.err, sjis("ファイル<x/x.RCP>は前の曲の出力なので書き込みません。\n"));
  EXPECT_NE(read_file(t.root / "x/x.RCP").find("x1"), std::string::npos);
  EXPECT_TRUE(fs::exists(t.root / "x/x.p/y.RCP"));

  put_file(t.root / "m1/s/z.SEQ", titled_song("z1").bytes());
  put_file(t.root / "m2/s/z.SEQ", titled_song("z2").bytes());
  r = t.run({"--batch", "-d", "m2", "m1", "-oout"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, sjis("ファイル<out/s/z.RCP>は前の曲の出力なので書き込みません。\n"));
  EXPECT_NE(read_file(t.root / "out/s/z.RCP").find("z1"), std::string::npos) << "m1 comes first in byte order";
}

TEST(Batch, AReadOnlyFolderFailsItsSongsAndLeavesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
  SongTree t;
  put_file(t.root / "ro/R.SEQ", titled_song("R").bytes());
  ASSERT_EQ(chmod((t.root / "ro").c_str(), 0555), 0);
  RunResult r = t.run({"--batch", "ro", "-d"});
  chmod((t.root / "ro").c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, sjis("フォルダ<ro>に書き込む権限がありません。\n"));
  EXPECT_EQ(list_directory(t.root / "ro"), std::vector<std::string>{"R.SEQ"});
}

}  // namespace

// Many workers writing into one output folder that already holds files at
// some of the outputs' names: each such name is looked at as ever (a song
// there is kept, an old output replaced, a dangling link's target made, a
// name in another case left beside the new file), and every other name is
// made new; the same for one job and for eight.
TEST(Batch, AnOutputFolderHoldingFilesAtSomeNamesKeepsEachRule) {
  SKIP_ON_WINDOWS_BINARY("a symbolic link is followed by the POSIX program only");
  for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
    SCOPED_TRACE(jobs);
    TempDir root;
    for (int k = 0; k < 200; ++k) put_file(root / ("in/S" + std::to_string(100 + k) + ".SEQ"), titled_song("S").bytes());
    const std::string song = titled_song("kept").bytes();
    put_file(root / "out/S110.RCP", song);
    put_file(root / "out/S120.RCP", "old output");
    ASSERT_EQ(symlink("../elsewhere/T130.RCP", (root / "out/S130.RCP").c_str()), 0);
    ASSERT_EQ(mkdir((root / "elsewhere").c_str(), 0755), 0);
    put_file(root / "out/s140.rcp", "another case");
    RunOptions o;
    o.cwd = root.path;
    o.env["SQRP_LANG"] = "en";
    const RunResult r = run_sqrp({"--batch", "in", "-oout", "-d", jobs}, o);
    EXPECT_EQ(r.status, 1) << "a song not overwritten is a song not written";
    EXPECT_NE(r.out.find("199 converted, 0 converted with warnings, 0 failed, 1 skipped ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  skipped: in/S110.SEQ: output is an existing song\n"), std::string::npos) << r.out;
    const std::string made = read_file(root / "out/S100.RCP");
    ASSERT_GT(made.size(), 1000u);
    EXPECT_EQ(read_file(root / "out/S110.RCP"), song);
    EXPECT_EQ(read_file(root / "out/S120.RCP"), made);
    struct stat st;
    ASSERT_EQ(lstat((root / "out/S130.RCP").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays; what it names is made";
    EXPECT_EQ(read_file(root / "elsewhere/T130.RCP"), made);
    EXPECT_EQ(read_file(root / "out/s140.rcp"), "another case");
    // One file per song and the files that were there; no temporary file.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "out")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 201u);
    for (const std::string& n : names) EXPECT_EQ(n.find(".sqrp-"), std::string::npos) << n;
    for (int k = 0; k < 200; ++k) {
      const std::string n = "out/S" + std::to_string(100 + k) + ".RCP";
      if (k != 10 && k != 30) {
        EXPECT_EQ(read_file(root / n), made) << n;
      }
    }
  }
}
