// Finding a table file: by its name, then along PATH for a plain name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "run/table_search.h"
#include "host/paths.h"
#include "host/name_lookup.h"
#include "host/file_walk.h"
#include "host/terminal.h"
#include "host/output_file.h"
#include "host/signals.h"
#include "tables/text_lines.h"
#include "support.h"

using namespace test;

namespace {

// Runs in a fresh current directory with PATH under the test's control;
// both are restored afterwards.
struct DataFileFixture : ::testing::Test {
  CapturedReport captured;
  sqrp::Report report{captured.sink()};
  TempDir root;
  std::string saved_cwd;
  std::optional<std::string> saved_path;

  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    saved_cwd = buf;
    if (const char* p = std::getenv("PATH")) saved_path = p;
    mkdir((root / "cwd").c_str(), 0700);
    mkdir((root / "d1").c_str(), 0700);
    mkdir((root / "d2").c_str(), 0700);
    ASSERT_EQ(chdir((root / "cwd").c_str()), 0);
  }
  void TearDown() override {
    if (chdir(saved_cwd.c_str()) != 0) ADD_FAILURE() << "cannot restore the directory";
    if (saved_path)
      setenv("PATH", saved_path->c_str(), 1);
    else
      unsetenv("PATH");
  }
  static void set_path(const std::optional<std::string>& value) {
    if (value)
      setenv("PATH", value->c_str(), 1);
    else
      unsetenv("PATH");
  }
  // The first line of the table that read_data_file finds, or "none".
  std::string open_and_read(const std::string& name) {
    auto text = sqrp::read_data_file(report, name, 79 * 70);
    if (!text) return "none";
    char line[80] = {};
    sqrp::TextLines lines(*text);
    if (!lines.next(line, sizeof line)) return "";
    return line;
  }
};

}  // namespace

TEST_F(DataFileFixture, TheNameItselfComesFirstEvenWithoutPath) {
  write_file(root / "cwd/u220.tbl", "here\n");
  write_file(root / "d1/u220.tbl", "d1\n");
  set_path(root / "d1");
  EXPECT_EQ(open_and_read("u220.tbl"), "here\n");
  set_path(std::nullopt);
  EXPECT_EQ(open_and_read("u220.tbl"), "here\n");
  EXPECT_EQ(captured.out, "");  // found, so PATH is never looked at
  EXPECT_EQ(captured.err, "");
}

TEST_F(DataFileFixture, PiecesAreTriedInOrder) {
  const std::string d1 = root / "d1", d2 = root / "d2";
  write_file(d2 + "/u220.tbl", "d2\n");
  struct Case {
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {d1 + ":" + d2, "d2\n"},                        // found in the second piece
      {root / "missing" + ":" + d2, "d2\n"},          // a missing directory is passed over
      {d1 + "::" + d2, "d2\n"},                       // an empty piece, then on
      {":" + d2, "d2\n"},                             // an empty first piece
      {d2 + "/", "d2\n"},                             // a piece ending in the separator
      {d2 + ":", "d2\n"},                             // a final ":" adds nothing
      {d1, "none"},
      {"", "none"},                                   // set but empty: no candidate
  };
  for (const Case& c : cases) {
    set_path(c.path);
    EXPECT_EQ(open_and_read("u220.tbl"), c.want) << "PATH=" << c.path;
  }
  // Present in both: the earlier piece wins.
  write_file(d1 + "/u220.tbl", "d1\n");
  set_path(d2 + ":" + d1);
  EXPECT_EQ(open_and_read("u220.tbl"), "d2\n");
  set_path(d1 + ":" + d2);
  EXPECT_EQ(open_and_read("u220.tbl"), "d1\n");
  EXPECT_EQ(captured.out, "");
  EXPECT_EQ(captured.err, "");
}

TEST_F(DataFileFixture, ADirectoryOfTheSameNameIsPassedOver) {
  mkdir((root / "d1/u220.tbl").c_str(), 0700);
  write_file(root / "d2/u220.tbl", "d2\n");
  set_path(root / "d1" + ":" + root / "d2");
  EXPECT_EQ(open_and_read("u220.tbl"), "d2\n");
}

TEST_F(DataFileFixture, UnsetPathIsReportedOnStandardOutputEvenWithMessagesOff) {
  set_path(std::nullopt);
  report.set_messages_on(false);
  EXPECT_EQ(open_and_read("u220.tbl"), "none");
  EXPECT_EQ(captured.out, sjis("PATHが設定されていません。\n"));
  EXPECT_EQ(captured.err, "");
}

TEST_F(DataFileFixture, ANameWithADirectoryIsNotSearchedFor) {
  // Each of these exists below d1, and PATH names d1, but a name with a
  // directory or drive part is only tried as it is.
  mkdir((root / "d1/sub").c_str(), 0700);
  write_file(root / "d1/sub/u220.tbl", "d1\n");
  write_file(root / "d1/sub\\u220.tbl", "d1\n");
  write_file(root / "d1/A:u220.tbl", "d1\n");
  for (const char* name : {"sub/u220.tbl", "sub\\u220.tbl", "A:u220.tbl"}) {
    set_path(root / "d1");
    EXPECT_EQ(open_and_read(name), "none") << name;
    set_path(std::nullopt);  // not even the unset-PATH message
    EXPECT_EQ(open_and_read(name), "none") << name;
  }
  EXPECT_EQ(captured.out, "");
  EXPECT_EQ(captured.err, "");
  // Given exactly, such a name opens.
  write_file(root / "cwd/A:u220.tbl", "cwd\n");
  EXPECT_EQ(open_and_read("A:u220.tbl"), "cwd\n");
}

TEST_F(DataFileFixture, CandidatesAlongPathMatchIgnoringCase) {
  write_file(root / "d2/U220.TBL", "upper\n");
  set_path(root / "d1" + ":" + root / "d2");
  EXPECT_EQ(open_and_read("u220.tbl"), "upper\n");
  // Each candidate is looked up on its own, in PATH order: a name differing in
  // case in an earlier piece comes before the exact name in a later one.
  write_file(root / "d1/U220.tbl", "d1\n");
  write_file(root / "d2/u220.tbl", "exact\n");
  EXPECT_EQ(open_and_read("u220.tbl"), "d1\n");
}

// ---- Through the program ----

namespace {
Bytes empty_song() { return SeqSong{}.bytes(); }
}  // namespace

TEST(DataFileSearch, UnsetPathWithMinusDPrintsOnlyTheBannerAndTheNotice) {
  SKIP_ON_WINDOWS_BINARY("wine gives a Windows program its own PATH");
  SongFolder dir(empty_song(), false);
  RunOptions o;
  o.env["PATH"] = std::nullopt;
  // The table is named, so the default table does not stand in.
  RunResult r = dir.run({"SONG", "-d", "-f", "rhythm.tbl"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, sjis(banner_utf8() + "PATHが設定されていません。\n"));
  EXPECT_EQ(r.err, sjis("リズム変換テーブルがオープンできません。\n（rhythm.tbl をカレントディレクトリとPATHで探しました）\n"));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"SONG.SEQ"});
}

TEST(DataFileSearch, RhythmTableAndProgramTableFoundAlongPath) {
  SKIP_ON_WINDOWS_BINARY("wine gives a Windows program its own PATH");
  SongFolder work(empty_song(), false);
  TempDir tables_dir;
  const std::string tables = tables_dir.path;
  write_file(tables + "/drums.tbl", rhythm_table({{"Kick", 3, 36}}));
  std::string prog;
  for (int i = 1; i <= 128; ++i) prog += std::to_string(i) + "\n";
  write_file(tables + "/u220.tbl", prog);
  RunOptions o;
  o.env["PATH"] = work / "nothing-here" + ":" + tables;
  RunResult r = work.run({"SONG", "-f", "drums.tbl", "-p1=u220.tbl"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Bytes rcp = read_file(work / "SONG.RCP");
  ASSERT_EQ(check_structure(rcp), "");
  EXPECT_EQ(rcp.substr(0x206, 16), std::string("Kick          ") + char(36) + char(3));
}

TEST(DataFileSearch, RhythmTableWithADirectoryIsNotSearched) {
  SongFolder dir(empty_song(), false);
  const std::string tables = dir / "tables";
  mkdir(tables.c_str(), 0700);
  mkdir((tables + "/sub").c_str(), 0700);
  write_file(tables + "/sub/drums.tbl", rhythm_table({{"Kick", 3, 36}}));
  RunOptions o;
  o.env["PATH"] = tables;
  RunResult r = dir.run({"SONG", "-d", "-f", "sub/drums.tbl"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, sjis(banner_utf8()));
  EXPECT_EQ(r.err, sjis("リズム変換テーブルがオープンできません。\n（sub/drums.tbl はありません）\n"));
  EXPECT_FALSE(file_exists(dir / "SONG.RCP"));
}
