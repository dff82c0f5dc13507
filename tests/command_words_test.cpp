// Command words a user gets wrong or half right, through the real binary:
// the batch's own options given without --batch, a misspelt long option
// and the option it is near, and the word after -o in a batch.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support.h"

using namespace test;

namespace {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += "[" + w + "]";
  return s;
}

// The banner as the program writes it in English into a file or a pipe.
const std::string kEnglishBanner = "SQRP  Gei-Tassha -> RCM Ver2.3 file converter " SQRP_VERSION_TEXT "\n";

RunOptions in_language(const std::string& cwd, bool english) {
  RunOptions o;
  o.cwd = cwd;
  o.env["SQRP_LANG"] = english ? "en" : "ja";
  return o;
}

// The usage text a wrong command line ends with: the same text as `sqrp -h`
// writes to standard error, in the same language.
std::string usage_text(bool english) {
  TempDir dir;
  const RunResult r = run_sqrp({"-h"}, in_language(dir.path, english));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("usage : SQRP"), std::string::npos);
  return r.err;
}

// The whole console of a wrong command line whose line above the usage text
// is `why_ja` or `why_en` (UTF-8): exit 2, the banner twice, nothing made.
struct WrongWords {
  std::vector<std::string> args;
  std::string why_ja, why_en;
};

void expect_wrong_command_lines(const std::vector<WrongWords>& cases) {
  for (bool english : {false, true}) {
    const std::string usage = usage_text(english);
    const std::string banner = english ? kEnglishBanner : sjis(banner_utf8());
    for (const WrongWords& c : cases) {
      SCOPED_TRACE(joined(c.args) + (english ? " en" : " ja"));
      TempDir dir;
      write_file(dir / "SONG.SEQ", SeqSong{}.bytes());
      write_file(dir / "rhythm.tbl", default_rhythm_table());
      fs::create_directory(dir / "songs");
      write_file(dir / "songs/A.SEQ", SeqSong{}.bytes());
      const std::vector<std::string> before = dir.entries();
      const RunResult r = run_sqrp(c.args, in_language(dir.path, english));
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, banner + banner);
      EXPECT_EQ(r.err, (english ? c.why_en : sjis(c.why_ja)) + usage);
      EXPECT_EQ(dir.entries(), before) << "no song is converted and no log is made";
      EXPECT_EQ(list_directory(dir / "songs"), std::vector<std::string>{"A.SEQ"});
    }
  }
}

}  // namespace

TEST(CommandWords, BatchOptionsWithoutBatchSayTheyNeedIt) {
  const std::string ja = " は --batch と一緒に指定して下さい。\n", en = " works only with --batch.\n";
  expect_wrong_command_lines({
      {{"SONG", "--jobs=2"}, "--jobs=2" + ja, "--jobs=2" + en},
      {{"--jobs=16", "SONG", "OUT"}, "--jobs=16" + ja, "--jobs=16" + en},
      {{"--update", "SONG"}, "--update" + ja, "--update" + en},
      {{"SONG", "--log=run.log"}, "--log=run.log" + ja, "--log=run.log" + en},
      {{"songs", "--update", "--log=run.log"}, "--update" + ja, "--update" + en},
      // Before the check for a missing song name: the first wrong word is named.
      {{"-o", "--jobs=2"}, "--jobs=2" + ja, "--jobs=2" + en},
      {{"--log=x"}, "--log=x" + ja, "--log=x" + en},
      // A bad number is named for what it is, batch or not.
      {{"SONG", "--jobs=0"},
       "--jobs=0：--jobs には1から9999までの数を指定して下さい。\n",
       "--jobs=0: --jobs takes a number from 1 to 9999.\n"},
  });
}

TEST(CommandWords, LogWithoutItsFileSaysHowToWriteIt) {
  const std::string ja = "：ログは --log=ファイル名 で指定して下さい。\n", en = ": the log is given as --log=FILE.\n";
  expect_wrong_command_lines({
      {{"--batch", "songs", "--log"}, "--log" + ja, "--log" + en},
      {{"--batch", "songs", "--log="}, "--log=" + ja, "--log=" + en},
      {{"SONG", "--log"}, "--log" + ja, "--log" + en},
  });
}

TEST(CommandWords, BatchOptionsWithBatchAreTakenInAnyOrder) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--jobs=2", "--update", "--log=run.log", "songs", "--batch"},
        std::vector<std::string>{"--batch", "songs", "--log=run.log", "--jobs=1", "--update"}}) {
    SCOPED_TRACE(joined(args));
    TempDir dir;
    write_file(dir / "rhythm.tbl", default_rhythm_table());
    put_file(dir / "songs/A.SEQ", titled_song("A").bytes());
    const RunResult r = run_sqrp(args, in_language(dir.path, true));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(file_exists(dir / "songs/A.RCP"));
    EXPECT_NE(read_file(dir / "run.log").find("songs/A.SEQ -> songs/A.RCP"), std::string::npos);
  }
}

TEST(CommandWords, AMisspeltLongOptionNamesTheNearestOne) {
  struct Near {
    std::string word, meant;
  };
  std::vector<WrongWords> cases;
  for (const Near& n : std::vector<Near>{
           {"--bacth", "--batch"},                           // two letters swapped
           {"--BATCH", "--batch"},                           // case is ignored
           {"--Smf", "--smf"},         {"--smff", "--smf"},  // one letter too many
           {"--dryrun", "--dry-run"},                        // one letter missing
           {"--dry_run", "--dry-run"}, {"--updte", "--update"},
           {"--verison", "--version"}, {"--hlep", "--help"},
           {"--lsit", "--list"},       {"--ver", "--version"},  // a prefix of one option only
           {"--up", "--update"},       {"--d", "--dry-run"},
           {"--jbos=4", "--jobs=4"},  // the value is kept
           {"--lnag=en", "--lang=en"}, {"--logg=out.txt", "--log=out.txt"},
           {"--lo", "--log=FILE"},                                  // an option with a value shows where it goes
           {"--job", "--jobs=N"},      {"--batch=yes", "--batch"},  // a switch takes no value
       }) {
    cases.push_back({{"SONG", n.word},
                     n.word + " というオプションはありません。" + n.meant + " のことですか？\n",
                     "There is no option " + n.word + "; did you mean " + n.meant + "?\n"});
  }
  // Nothing near, or more than one option as near: no guess.
  for (const std::string& word : std::vector<std::string>{"--frob", "--no-such-option", "--", "--l", "--lag", "--x",
                                                          "--logfile=a", "--" + std::string(100, 'b')}) {
    cases.push_back({{"SONG", word}, word + " というオプションはありません。\n", "There is no option " + word + ".\n"});
  }
  expect_wrong_command_lines(cases);
}

namespace {

// A folder of two songs and the default table; runs the binary there.
struct Songs {
  TempDir root;
  Songs() {
    write_file(root / "rhythm.tbl", default_rhythm_table());
    put_file(root / "songs/A.SEQ", titled_song("A").bytes());
    put_file(root / "songs/sub/B.SEQ", titled_song("B").bytes());
  }
  RunResult run(const std::vector<std::string>& args) const { return run_sqrp(args, in_language(root.path, true)); }
};

std::string without_time(const std::string& out) {
  return std::regex_replace(out, std::regex("\\([0-9.]+ s\\)"), "(T)");
}

// What a single run of the song writes, for comparison with a batch's file.
std::string single_run_rcp(const SeqSong& song) {
  Converted c = convert_song(song);
  return c.rcp;
}

}  // namespace

TEST(CommandWords, InABatchTheWordAfterOIsAlwaysTheOutputFolder) {
  struct Case {
    std::vector<std::string> args;
    std::string folder;  // where the outputs go, as the lines show it
    bool exists;         // the folder is there before the run
  };
  for (const Case& c : std::vector<Case>{
           {{"--batch", "-o", "newdir", "songs"}, "newdir/", false},
           {{"--batch", "songs", "-o", "new/deeper"}, "new/deeper/", false},
           {{"--batch", "-o", "made", "songs"}, "made/", true},
           {{"--batch", "-o", "slash/", "songs"}, "slash/", false},
           // A bare -o before another option is the current folder.
           {{"--batch", "-o", "-d", "-d", "songs"}, "", true},
       }) {
    SCOPED_TRACE(joined(c.args));
    Songs s;
    if (c.exists && !c.folder.empty()) fs::create_directories(s.root / c.folder);
    const RunResult r = s.run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_time(r.out), kEnglishBanner + "[1/2] songs/A.SEQ -> " + c.folder + "A.RCP\n" +
                                       "[2/2] songs/sub/B.SEQ -> " + c.folder + "sub/B.RCP\n" +
                                       "2 converted, 0 converted with warnings, 0 failed, 0 skipped (T)\n");
    const std::map<std::string, std::string> files = files_below(s.root.path);
    std::map<std::string, std::string> want = {
        {"rhythm.tbl", default_rhythm_table()},
        {"songs/A.SEQ", titled_song("A").bytes()},
        {"songs/sub/B.SEQ", titled_song("B").bytes()},
        {c.folder + "A.RCP", single_run_rcp(titled_song("A"))},
        {c.folder + "sub/B.RCP", single_run_rcp(titled_song("B"))},
    };
    EXPECT_EQ(files, want);
  }
}

TEST(CommandWords, ASingleRunKeepsTheWordAfterOAsANameUnlessItIsAFolder) {
  struct Case {
    std::vector<std::string> args;
    std::string output;  // the file written, relative to the working folder
  };
  for (const Case& c : std::vector<Case>{
           {{"songs/A", "-o", "NEWNAME"}, "NEWNAME.RCP"},  // the output's name, in the current folder
           {{"songs/A", "-o", "made"}, "made/A.RCP"},      // a folder that exists
           {{"songs/A", "-o", "slash/"}, "slash/A.RCP"},
       }) {
    SCOPED_TRACE(joined(c.args));
    Songs s;
    fs::create_directories(s.root / "made");
    fs::create_directories(s.root / "slash");
    const RunResult r = s.run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("RCM file:" + c.output + "\n"), std::string::npos) << r.out;
    ASSERT_TRUE(file_exists(s.root / c.output));
    EXPECT_EQ(read_file(s.root / c.output), single_run_rcp(titled_song("A")));
    EXPECT_FALSE(file_exists(s.root / "NEWNAME")) << "no folder is made";
  }
}
