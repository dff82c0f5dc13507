// --batch over an archive: one line per clean song, full blocks for the
// others, a summary that lists failed and skipped songs, the log file,
// --dry-run, -o with a separate word, --update, the table beside the songs
// and an interrupted batch.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

using namespace test;

namespace {

namespace fs = std::filesystem;


SeqSong warning_song() {
  SeqSong warn = titled_song("W");
  warn.tracks[1] = ev(0x82, 0, 1, 2, 3, 4, 5, 6);
  return warn;
}

// lib/ holds, in byte order: A and B (clean), E (its output is a song), W
// (a data warning) and bad (no song).
struct Archive {
  TempDir root;
  std::string old_e;
  Archive() {
    put_file(root / "lib/A.SEQ", titled_song("A").bytes());
    put_file(root / "lib/B.SEQ", titled_song("B").bytes());
    put_file(root / "lib/E.SEQ", titled_song("E").bytes());
    old_e = titled_song("E-old").bytes();
    put_file(root / "lib/E.RCP", old_e);
    put_file(root / "lib/W.SEQ", warning_song().bytes());
    put_file(root / "lib/bad.SEQ", std::string(800, 'X'));
    put_file(root / "rhythm.tbl", default_rhythm_table());
  }
  RunResult run(std::vector<std::string> args, RunOptions o = {}) const {
    o.cwd = root.path;
    return run_sqrp(args, o);
  }
};

RunOptions english() {
  RunOptions o;
  o.env["SQRP_LANG"] = "en";
  return o;
}

// The counts line ends with the elapsed time: "（1.23秒）" (in Shift-JIS or
// UTF-8) or "(1.23 s)" becomes "(T)".
std::string without_time(const std::string& out) {
  const std::regex time(sjis("（") + "[0-9.]+" + sjis("秒）") + "|（[0-9.]+秒）|\\([0-9.]+ s\\)");
  return std::regex_replace(out, time, "(T)");
}

// sqrp started in `cwd` with its standard output and error both going to
// `out_path` (or to two files), waited for by wait().
struct Child {
  pid_t pid = -1;
  Child(const std::vector<std::string>& args, const std::string& cwd, const Env& env, const std::string& out_path,
        const std::string& err_path) {
    pid = fork();
    if (pid != 0) return;
    if (chdir(cwd.c_str()) != 0) _exit(127);
    apply_environment(env);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = err_path == out_path ? out : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    exec_sqrp(args);
  }
  // The exit status, or minus the signal that ended it.
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  // Whether it has ended within about `ms` milliseconds (then wait() returns at once).
  bool ends_within(int ms) {
    for (int t = 0; t < ms; ++t) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

// A log's header lines, "---- 2027-01-04 15:44:07  sqrp ...", with "(D)" for
// the date and time.
std::string without_date(const std::string& log) {
  return std::regex_replace(log, std::regex("(^|\n)---- [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  "),
                            "$1---- (D)  ");
}

std::string without_colours(const std::string& text) { return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), ""); }

// What a single run of `song` (in a UTF-8 console, both streams in one
// file) prints from its first message on, without colours: what a batch's
// log must hold for that song.
std::string single_run_log(const std::string& song_bytes) {
  TempDir single;
  write_file(single / "rhythm.tbl", default_rhythm_table());
  write_file(single / "S.SEQ", song_bytes);
  Child c({"S.SEQ", "S.RCP"}, single.path, {{"SQRP_CONSOLE_ENCODING", "utf-8"}}, single / "both", single / "both");
  EXPECT_EQ(c.wait(), 0);
  const std::string out = read_file(single / "both");
  const std::size_t at = out.find("変換開始\n");
  EXPECT_NE(at, std::string::npos) << out;
  return without_colours(out.substr(at == std::string::npos ? 0 : at));
}

// What a single run of the warning song prints from "変換開始" on: the
// messages its block must hold.
std::pair<std::string, std::string> single_run_messages(const RunOptions& base) {
  TempDir single;
  write_file(single / "rhythm.tbl", default_rhythm_table());
  write_file(single / "W.SEQ", warning_song().bytes());
  RunOptions o = base;
  o.cwd = single.path;
  const RunResult one = run_sqrp({"W.SEQ", "W.RCP"}, o);
  EXPECT_EQ(one.status, 0) << one.err;
  const std::string start = o.env.count("SQRP_LANG") ? "Converting\n" : sjis("変換開始\n");
  const std::size_t at = one.out.find(start);
  EXPECT_NE(at, std::string::npos);
  return {one.out.substr(at == std::string::npos ? 0 : at), one.err};
}

TEST(BatchArchive, CleanSongsTakeOneLineAndTheOthersTheirWholeBlock) {
  Archive t;
  RunResult r = t.run({"--batch", "lib", "--jobs=2"});
  EXPECT_EQ(r.status, 1);
  const auto [w_messages, w_errors] = single_run_messages({});
  EXPECT_EQ(without_time(r.out),
            sjis(banner_utf8() + "[1/5] lib/A.SEQ → lib/A.RCP\n[2/5] lib/B.SEQ → lib/B.RCP\n" +
                 "[3/5] lib/E.SEQ → lib/E.RCP\n  スキップしました。\n" + "[4/5] lib/W.SEQ → lib/W.RCP\n") +
                w_messages + sjis("  変換しました（警告 1 件）。\n[5/5] lib/bad.SEQ → lib/bad.RCP\n変換開始\n" +
                                  std::string("  変換できませんでした。\n") +
                                  "変換 2曲、警告ありで変換 1曲、失敗 1曲、スキップ 1曲") +
                "(T)\n" +
                sjis("  失敗：lib/bad.SEQ：ファイル<lib/bad.SEQ>は芸達者のデータではありません。\n"
                     "  スキップ：lib/E.SEQ：出力は芸達者のデータです\n"
                     // lib/E.RCP is the one file of lib/ that is neither a song nor an image.
                     "曲でもディスクイメージでもないファイル 1 件は読んでいません。\n"));
  EXPECT_EQ(r.err, sjis("ファイル<lib/E.RCP>は芸達者のデータなので上書きしません。\n") + w_errors +
                       sjis("ファイル<lib/bad.SEQ>は芸達者のデータではありません。\n"));

  RunResult en = Archive().run({"--batch", "lib", "-d", "--smf"}, english());
  EXPECT_EQ(en.status, 1);
  // -d: only the songs with warnings or errors, and without their progress messages.
  EXPECT_EQ(without_time(en.out),
            std::string("SQRP  Gei-Tassha -> RCM Ver2.3 file converter ") + SQRP_VERSION_TEXT + "\n" +
                "[3/5] lib/E.SEQ -> lib/E.RCP + lib/E.MID\n  skipped.\n" +
                "[4/5] lib/W.SEQ -> lib/W.RCP + lib/W.MID\n  converted, with 1 warnings.\n" +
                "[5/5] lib/bad.SEQ -> lib/bad.RCP + lib/bad.MID\n  not converted.\n" +
                "2 converted, 1 converted with warnings, 1 failed, 1 skipped (T)\n" +
                "  failed: lib/bad.SEQ: File <lib/bad.SEQ> is not a Gei-Tassha song.\n" +
                "  skipped: lib/E.SEQ: output is an existing song\n" +
                // With --smf, lib/E.RCP, named as the RCP of lib/E.SEQ, is that song's output.
                "1 RCP files that are outputs of this batch's songs were not played.\n");
  EXPECT_EQ(en.err, "File <lib/E.RCP> is a song file, so it is not overwritten.\n"
                    "Track 2, measure 1 holds data that cannot be interpreted.\n"
                    "File <lib/bad.SEQ> is not a Gei-Tassha song.\n");
}

// What follows the counts line: the list of failed and skipped songs.
std::string after_counts(const std::string& out, const std::string& counts) {
  const std::size_t at = out.find(counts);
  return at == std::string::npos ? "no counts line in: " + out : out.substr(at + counts.size());
}

TEST(BatchArchive, TheSummaryListsFailuresFirstThenSkippedSongsEachWithItsReason) {
  struct Case {
    RunOptions options;
    std::string counts, list;
  };
  const std::vector<Case> cases = {
      {{},
       sjis("変換 3曲、警告ありで変換 1曲、失敗 2曲、スキップ 2曲") + "(T)\n",
       sjis("  失敗：lib/bad.SEQ：ファイル<lib/bad.SEQ>は芸達者のデータではありません。\n"
            "  失敗：nosuch：ファイル<nosuch>が見つかりません。\n"
            "  スキップ：lib/E.SEQ：出力は芸達者のデータです\n"
            "  スキップ：x.two.SEQ：出力は前の曲のものです\n"
            // lib/E.RCP; the songs named alone are no walk.
            "曲でもディスクイメージでもないファイル 1 件は読んでいません。\n")},
      {english(), "3 converted, 1 converted with warnings, 2 failed, 2 skipped (T)\n",
       "  failed: lib/bad.SEQ: File <lib/bad.SEQ> is not a Gei-Tassha song.\n"
       "  failed: nosuch: File <nosuch> not found.\n"
       "  skipped: lib/E.SEQ: output is an existing song\n"
       "  skipped: x.two.SEQ: output claimed by an earlier song\n"
       "1 files that are neither songs nor disk images were not read.\n"},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
      SCOPED_TRACE(jobs);
      Archive t;
      put_file(t.root / "x.one.SEQ", titled_song("x1").bytes());
      put_file(t.root / "x.two.SEQ", titled_song("x2").bytes());  // both would write x.RCP
      const RunResult r = t.run({"--batch", "-d", jobs, "x.two.SEQ", "nosuch", "lib", "x.one.SEQ"}, c.options);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(after_counts(without_time(r.out), c.counts), c.list);
    }
  }
}

TEST(BatchArchive, TheLogHoldsEverySongsMessagesInUtf8AndTheSummary) {
  SKIP_ON_WINDOWS_BINARY("wine cannot tell that standard output and error inherited from a POSIX parent are one file");
  const std::string expected =
      "[1/5] lib/A.SEQ → lib/A.RCP\n" + single_run_log(titled_song("A").bytes()) + "  変換しました。\n" +
      "[2/5] lib/B.SEQ → lib/B.RCP\n" + single_run_log(titled_song("B").bytes()) + "  変換しました。\n" +
      "[3/5] lib/E.SEQ → lib/E.RCP\nファイル<lib/E.RCP>は芸達者のデータなので上書きしません。\n  スキップしました。\n" +
      "[4/5] lib/W.SEQ → lib/W.RCP\n" + single_run_log(warning_song().bytes()) + "  変換しました（警告 1 件）。\n" +
      "[5/5] lib/bad.SEQ → lib/bad.RCP\n変換開始\nファイル<lib/bad.SEQ>は芸達者のデータではありません。\n" +
      "  変換できませんでした。\n" + "変換 2曲、警告ありで変換 1曲、失敗 1曲、スキップ 1曲(T)\n" +
      "  失敗：lib/bad.SEQ：ファイル<lib/bad.SEQ>は芸達者のデータではありません。\n" +
      "  スキップ：lib/E.SEQ：出力は芸達者のデータです\n" +
      // The files that are no song are counted, then named, after the list.
      "曲でもディスクイメージでもないファイル 1 件は読んでいません。\n" + "  曲ではない：lib/E.RCP\n";
  for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
    SCOPED_TRACE(jobs);
    Archive t;
    // -d on the console leaves the log whole.
    const RunResult r = t.run({"--batch", "lib", "-d", jobs, "--log=run.log"});
    EXPECT_EQ(r.status, 1);
    // The run's header line says when it ran, with which version and words.
    EXPECT_EQ(without_date(without_time(read_file(t.root / "run.log"))),
              std::string("---- (D)  sqrp ") + SQRP_VERSION_TEXT + "  --batch lib -d " + jobs + " --log=run.log\n" +
                  expected);
    // The console's own rendering is untouched by the log.
    EXPECT_NE(r.out.find(sjis("[4/5] lib/W.SEQ → lib/W.RCP\n  変換しました（警告 1 件）。\n")), std::string::npos);
  }
}

TEST(BatchArchive, LogAndUpdateBelongToABatch) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"lib/A.SEQ", "--update"}, std::vector<std::string>{"lib/A.SEQ", "--log=x.log"},
        std::vector<std::string>{"--batch", "lib", "--log="}}) {
    SCOPED_TRACE(args.back());
    Archive t;
    const RunResult r = t.run(args);
    EXPECT_EQ(r.status, 2) << "a wrong command line";
    EXPECT_FALSE(fs::exists(t.root / "lib/A.RCP"));
    EXPECT_FALSE(fs::exists(t.root / "x.log"));
  }
}

TEST(BatchArchive, TheLogIsNeverASongNorAFileOfTheBatch) {
  const std::vector<std::string> refused = {
      "lib/A.SEQ",    // an input, and a song
      "lib/A.RCP",    // an output that does not exist yet
      "lib/a.rcp",    // the same output, as the songs' look-ups find it
      "out/../lib/B.RCP",
      "lib/E.RCP",    // an existing song
      "song.dat",     // a song whatever its name
      "new.seq",      // a song's name: a walk could meet it
      "rhythm.tbl",   // the table every song reads
      "lib/Rhythm.Tbl",  // the table a song's folder may hold
  };
  for (const std::string& log : refused) {
    SCOPED_TRACE(log);
    Archive t;
    put_file(t.root / "song.dat", titled_song("dat").bytes());
    fs::create_directories(t.root / "out");
    const auto before = files_below(t.root.path);
    const RunResult r = t.run({"--batch", "lib", "-d", "--log=" + log}, english());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File <" + log + "> is a song, or an input or output of this batch, so it is not made the log.\n");
    EXPECT_EQ(files_below(t.root.path), before) << "nothing converted, nothing written";
  }
  // With --smf, the MIDI files are the batch's too; an ordinary file is added to.
  Archive t;
  RunResult r = t.run({"--batch", "lib", "-d", "--smf", "--log=lib/W.MID"}, english());
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(t.root / "lib/W.MID"));
  put_file(t.root / "old.log", "an older log");
  r = t.run({"--batch", "lib", "-d", "--log=old.log"}, english());
  EXPECT_EQ(r.status, 1);
  // The old text is kept; the run's header begins a line of its own even
  // when the old text does not end its last line.
  const std::string old_log = without_date(read_file(t.root / "old.log"));
  EXPECT_EQ(old_log.rfind(std::string("an older log\n---- (D)  sqrp ") + SQRP_VERSION_TEXT +
                              "  --batch lib -d --log=old.log\n[1/5] lib/A.SEQ -> lib/A.RCP\n",
                          0),
            0u)
      << old_log;
}

TEST(BatchArchive, ADryRunSaysWhatItWouldWriteAndThatNothingWasWritten) {
  struct Case {
    std::vector<std::string> extra;
    RunOptions options;
    std::string out;
  };
  const std::string en_banner =
      std::string("SQRP  Gei-Tassha -> RCM Ver2.3 file converter ") + SQRP_VERSION_TEXT + "\n";
  const std::vector<Case> cases = {
      {{},
       {},
       sjis(banner_utf8() + "[1/2] lib/A.SEQ → lib/A.RCP（書き込む予定）\n[2/2] lib/E.SEQ → lib/E.RCP\n  スキップしました。\n" +
            "変換 1曲、警告ありで変換 0曲、失敗 0曲、スキップ 1曲") +
           "(T)\n" +
           sjis("  スキップ：lib/E.SEQ：出力は芸達者のデータです\n曲でもディスクイメージでもないファイル 1 件は読んでいません。\n"
                "試しの実行なので、何も書き込んでいません。\n")},
      {{"--smf"},
       english(),
       en_banner + "[1/2] lib/A.SEQ -> lib/A.RCP + lib/A.MID (would write)\n[2/2] lib/E.SEQ -> lib/E.RCP + lib/E.MID\n" +
           "  skipped.\n1 converted, 0 converted with warnings, 0 failed, 1 skipped (T)\n" +
           "  skipped: lib/E.SEQ: output is an existing song\n"
           "1 RCP files that are outputs of this batch's songs were not played.\nA dry run: nothing was written.\n"},
  };
  for (const Case& c : cases) {
    Archive t;
    for (const char* gone : {"lib/B.SEQ", "lib/W.SEQ", "lib/bad.SEQ"}) fs::remove(t.root / gone);
    const auto before = files_below(t.root.path);
    std::vector<std::string> args = {"--batch", "lib", "--dry-run", "--log=dry.log"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = t.run(args, c.options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(without_time(r.out), c.out);
    auto after = files_below(t.root.path);
    EXPECT_TRUE(after.count("dry.log"));
    after.erase("dry.log");
    EXPECT_EQ(after, before) << "only the log is written";
  }
}

// The RCP files below `root`, relative.
std::vector<std::string> rcp_files(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& [name, bytes] : files_below(root))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".RCP") found.push_back(name);
  return found;
}

TEST(BatchArchive, DashOFollowedByAFolderOrANameEndingInASlashIsTheOutputFolder) {
  using Files = std::vector<std::string>;
  struct Case {
    std::vector<std::string> args;
    bool make_rcp;  // rcp/ exists before the run
    Files rcps;     // the RCP files afterwards
    std::string list;  // the summary's list
  };
  const std::string skipped_e = "  skipped: lib/E.SEQ: output is an existing song\n";
  const std::string failed_bad = "  failed: lib/bad.SEQ: File <lib/bad.SEQ> is not a Gei-Tassha song.\n";
  // lib/E.RCP, met in the walk of lib/ whatever the output folder.
  const std::string e_rcp = "1 files that are neither songs nor disk images were not read.\n";
  const std::vector<Case> cases = {
      // An existing folder: as -orcp, E's output is new there.
      {{"--batch", "lib", "-o", "rcp"}, true, {"lib/E.RCP", "rcp/A.RCP", "rcp/B.RCP", "rcp/E.RCP", "rcp/W.RCP"},
       failed_bad + e_rcp},
      {{"--batch", "-o", "rcp", "lib"}, true, {"lib/E.RCP", "rcp/A.RCP", "rcp/B.RCP", "rcp/E.RCP", "rcp/W.RCP"},
       failed_bad + e_rcp},
      // A missing folder ending in a slash is made.
      {{"--batch", "lib", "-o", "new/rcp/"}, false,
       {"lib/E.RCP", "new/rcp/A.RCP", "new/rcp/B.RCP", "new/rcp/E.RCP", "new/rcp/W.RCP"}, failed_bad + e_rcp},
      // In a batch a missing name without a slash names the output folder too.
      {{"--batch", "lib", "-o", "rcp"}, false, {"lib/E.RCP", "rcp/A.RCP", "rcp/B.RCP", "rcp/E.RCP", "rcp/W.RCP"},
       failed_bad + e_rcp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2] + " " + c.args[3]);
    Archive t;
    if (c.make_rcp) fs::create_directories(t.root / "rcp");
    std::vector<std::string> args = c.args;
    args.push_back("-d");
    const RunResult r = t.run(args, english());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rcp_files(t.root.path), c.rcps);
    const std::size_t counts = r.out.find(" skipped (");
    ASSERT_NE(counts, std::string::npos);
    const std::string list = r.out.substr(r.out.find('\n', counts) + 1);
    EXPECT_EQ(list, c.list);
  }
  // A single run: `-o DIR` as -oDIR.
  Archive t;
  fs::create_directories(t.root / "rcp");
  RunResult r = t.run({"lib/A.SEQ", "-o", "rcp", "-d"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(rcp_files(t.root.path), (Files{"lib/E.RCP", "rcp/A.RCP"}));
  EXPECT_EQ(read_file(t.root / "rcp/A.RCP"), [&] {
    TempDir single;
    write_file(single / "rhythm.tbl", default_rhythm_table());
    write_file(single / "A.SEQ", titled_song("A").bytes());
    RunOptions o;
    o.cwd = single.path;
    EXPECT_EQ(run_sqrp({"A.SEQ", "-d"}, o).status, 0);
    return read_file(single / "A.RCP");
  }());
}

// Sets a file's modification time `seconds` from now.
void set_mtime(const std::string& path, long seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(BatchArchive, UpdateSkipsSongsWhoseOutputsAreNewerThanTheSongAndItsTables) {
  Archive t;
  for (const char* gone : {"lib/E.SEQ", "lib/E.RCP", "lib/bad.SEQ"}) fs::remove(t.root / gone);
  put_file(t.root / "prog.tbl", [] {
    std::string table;
    for (int k = 0; k < 128; ++k) table += std::to_string(k) + "\r\n";
    return table;
  }());
  // Songs and tables from long ago; the outputs made now are newer.
  for (const char* old : {"lib/A.SEQ", "lib/B.SEQ", "lib/W.SEQ", "rhythm.tbl", "prog.tbl"}) set_mtime(t.root / old, -1000);
  ASSERT_EQ(t.run({"--batch", "lib", "-d", "-p1=prog.tbl"}).status, 0);
  const auto made = files_below(t.root.path);
  const std::string counts_all = "0 converted, 0 converted with warnings, 0 failed, 3 skipped (T)\n";
  // Songs up to date are counted in one line, not listed one by one.
  const std::string up_to_date = "3 songs up to date\n";
  // What lib/ holds beside the songs: their RCP files, and from the --smf
  // step on their MIDI files too.
  const std::string rcps_beside = "3 files that are neither songs nor disk images were not read.\n";
  const std::string rcps_and_midis_beside = "6 files that are neither songs nor disk images were not read.\n";
  struct Step {
    const char* touched;             // made newer than the outputs before the run; none first
    std::vector<std::string> extra;  // more words
    std::string out;                 // after the banner
  };
  const std::vector<Step> steps = {
      // Even without -d, a song up to date has no line of its own on the console.
      {nullptr, {}, "Track 1 uses the conversion table prog.tbl.\n" + counts_all + up_to_date + rcps_beside},
      {nullptr, {"-d"}, counts_all + up_to_date + rcps_beside},
      // Without its MIDI files, no song is up to date for --smf. The folder
      // is read before the MIDI files are written.
      // With --smf the RCP files beside the songs are their outputs, not played.
      {nullptr, {"-d", "--smf"},
       "[3/3] lib/W.SEQ -> lib/W.RCP + lib/W.MID\n  converted, with 1 warnings.\n"
       "2 converted, 1 converted with warnings, 0 failed, 0 skipped (T)\n"
       "3 RCP files that are outputs of this batch's songs were not played.\n"},
      {"lib/B.SEQ", {"-d"},
       "1 converted, 0 converted with warnings, 0 failed, 2 skipped (T)\n2 songs up to date\n" + rcps_and_midis_beside},
      {"prog.tbl", {"-d"},
       "[3/3] lib/W.SEQ -> lib/W.RCP\n  converted, with 1 warnings.\n"
       "2 converted, 1 converted with warnings, 0 failed, 0 skipped (T)\n" + rcps_and_midis_beside},
      {"rhythm.tbl", {"-d"},
       "[3/3] lib/W.SEQ -> lib/W.RCP\n  converted, with 1 warnings.\n"
       "2 converted, 1 converted with warnings, 0 failed, 0 skipped (T)\n" + rcps_and_midis_beside},
  };
  const std::string banner =
      std::string("SQRP  Gei-Tassha -> RCM Ver2.3 file converter ") + SQRP_VERSION_TEXT + "\n";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.touched ? step.touched : "nothing touched");
    if (step.touched) {
      // Everything is made up to date again first, then one file is touched.
      for (const char* out : {"lib/A.RCP", "lib/B.RCP", "lib/W.RCP"}) set_mtime(t.root / out, -10);
      set_mtime(t.root / step.touched, -5);
    }
    std::vector<std::string> args = {"--batch", "lib", "--update"};
    args.insert(args.end(), step.extra.begin(), step.extra.end());
    args.push_back("-p1=prog.tbl");  // after -d, which silences its notice
    const RunResult r = t.run(args, english());
    EXPECT_EQ(r.status, 0) << "songs up to date are no failure";
    EXPECT_EQ(without_time(r.out), banner + step.out);
  }
  // What was converted again is what was there.
  for (const auto& [name, bytes] : made) EXPECT_EQ(read_file(t.root / name), bytes) << name;
  // Everything is up to date again: the log still has each song's line, and
  // names every file that is no song after the summary's count of them.
  {
    const RunResult logged = t.run({"--batch", "lib", "--update", "-d", "-p1=prog.tbl", "--log=update.log"}, english());
    EXPECT_EQ(logged.status, 0);
    EXPECT_EQ(without_time(logged.out), banner + counts_all + up_to_date + rcps_and_midis_beside);
    const std::string log = without_time(read_file(t.root / "update.log"));
    EXPECT_NE(log.find("[1/3] lib/A.SEQ -> lib/A.RCP (up to date)\n[2/3] lib/B.SEQ -> lib/B.RCP (up to date)\n"
                       "[3/3] lib/W.SEQ -> lib/W.RCP (up to date)\n" +
                       counts_all + up_to_date + rcps_and_midis_beside +
                       "  not a song: lib/A.MID\n  not a song: lib/A.RCP\n  not a song: lib/B.MID\n"
                       "  not a song: lib/B.RCP\n  not a song: lib/W.MID\n  not a song: lib/W.RCP\n"),
              std::string::npos)
        << log;
  }
  // An output that is a song is never up to date: it stays a skipped song.
  const std::string song = titled_song("old").bytes();
  write_file(t.root / "lib/A.RCP", song);
  const RunResult r = t.run({"--batch", "lib", "--update", "-p1=prog.tbl", "-d"}, english());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  skipped: lib/A.SEQ: output is an existing song\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(t.root / "lib/A.RCP"), song);
}

// The default table with its first instrument renamed: an RCP made with it
// differs in its rhythm definitions.
std::string folder_table_text() {
  std::string table = default_rhythm_table();
  table.replace(0, table.find('\t'), "Folder Kick");
  return table;
}

// The RCP of a song converted alone, with `table` as its rhythm.tbl.
std::string alone(const std::string& song, const std::string& table) {
  TempDir single;
  write_file(single / "rhythm.tbl", table);
  write_file(single / "S.SEQ", song);
  RunOptions o;
  o.cwd = single.path;
  EXPECT_EQ(run_sqrp({"S.SEQ", "-d"}, o).status, 0);
  return read_file(single / "S.RCP");
}

TEST(BatchArchive, ARhythmTableBesideTheSongsIsUsedForThatFoldersSongs) {
  Archive t;
  for (const char* gone : {"lib/E.SEQ", "lib/E.RCP", "lib/bad.SEQ", "lib/W.SEQ"}) fs::remove(t.root / gone);
  put_file(t.root / "lib/own/C.SEQ", titled_song("C").bytes());
  put_file(t.root / "lib/own/RHYTHM.TBL", folder_table_text());  // any case
  put_file(t.root / "lib/own/W.SEQ", warning_song().bytes());
  put_file(t.root / "lib/broken/D.SEQ", titled_song("D").bytes());
  put_file(t.root / "lib/broken/rhythm.tbl", "no table here\n");
  const RunResult r = t.run({"--batch", "lib", "-d", "--log=run.log"}, english());
  EXPECT_EQ(r.status, 1);
  const std::string root_table = default_rhythm_table();
  EXPECT_EQ(read_file(t.root / "lib/A.RCP"), alone(titled_song("A").bytes(), root_table));
  EXPECT_EQ(read_file(t.root / "lib/own/C.RCP"), alone(titled_song("C").bytes(), folder_table_text()));
  EXPECT_NE(read_file(t.root / "lib/own/C.RCP"), alone(titled_song("C").bytes(), root_table));
  EXPECT_FALSE(fs::exists(t.root / "lib/broken/D.RCP"));
  // Songs: A, B, broken/D, own/C, own/W. The block of W names its table, in one line.
  const std::string uses = "Using this folder's rhythm table lib/own/RHYTHM.TBL.\n";
  EXPECT_NE(r.out.find("[5/5] lib/own/W.SEQ -> lib/own/W.RCP\n" + uses + "  converted, with 1 warnings.\n"),
            std::string::npos) << r.out;
  const std::string log = read_file(t.root / "run.log");
  EXPECT_NE(log.find("[4/5] lib/own/C.SEQ -> lib/own/C.RCP\n" + uses + "Converting\n"), std::string::npos) << log;
  // With folders of their own tables, the other songs name the common one,
  // and the batch's opening line names none.
  EXPECT_NE(log.find("[1/5] lib/A.SEQ -> lib/A.RCP\nUsing the rhythm table rhythm.tbl.\nConverting\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(r.out.find("Using the default"), std::string::npos) << r.out;
  // A folder table that cannot be read fails its folder's songs, with its error.
  EXPECT_NE(r.out.find("[3/5] lib/broken/D.SEQ -> lib/broken/D.RCP\nUsing this folder's rhythm table "
                       "lib/broken/rhythm.tbl.\n  not converted.\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  failed: lib/broken/D.SEQ: The rhythm table has an error. (line 1)\n"), std::string::npos)
      << r.out;

  // -f names the table of every song.
  fs::remove(t.root / "lib/own/C.RCP");
  EXPECT_EQ(t.run({"--batch", "lib/own", "-d", "-f", "rhythm.tbl"}).status, 0);
  EXPECT_EQ(read_file(t.root / "lib/own/C.RCP"), alone(titled_song("C").bytes(), root_table));

  // --update: touching the folder's table converts its songs again, and only them.
  for (const char* out : {"lib/A.RCP", "lib/B.RCP", "lib/own/C.RCP", "lib/own/W.RCP"}) set_mtime(t.root / out, 100);
  set_mtime(t.root / "lib/own/RHYTHM.TBL", 200);
  const RunResult u = t.run({"--batch", "lib", "-d", "--update"}, english());
  EXPECT_NE(u.out.find("1 converted, 1 converted with warnings, 1 failed, 2 skipped ("), std::string::npos) << u.out;
  // A and B are counted, not listed. Beside the songs lib/ holds A.RCP, B.RCP,
  // own/C.RCP and own/W.RCP; the folders' tables (broken/rhythm.tbl,
  // own/RHYTHM.TBL) are read as tables, not counted.
  EXPECT_NE(u.out.find("\n2 songs up to date\n4 files that are neither songs nor disk images were not read.\n"),
            std::string::npos) << u.out;
  EXPECT_EQ(u.out.find("up to date\n  skipped"), std::string::npos) << u.out;
  EXPECT_EQ(u.out.find("skipped: lib/A.SEQ"), std::string::npos) << u.out;
  EXPECT_EQ(read_file(t.root / "lib/own/C.RCP"), alone(titled_song("C").bytes(), folder_table_text()));
}

// No temporary file below `root`.
void expect_no_temporary(const std::string& root) {
  for (const auto& [name, bytes] : files_below(root)) EXPECT_EQ(name.find(".sqrp-"), std::string::npos) << name;
}

// A batch of many songs, one at a time, stopped (SIGSTOP) once it has
// written its first song, so that a signal arrives while it is between two
// system calls of some song's conversion and is taken when it goes on.
// (A FIFO among the songs would hold one song exactly, but a batch reads
// regular files only.)
struct StoppedBatch {
  TempDir dir;
  std::string out, err;
  std::optional<Child> child;
  explicit StoppedBatch(int songs = 300) {
    SeqSong big = titled_song("big");
    for (std::size_t k = 0; k < 8; ++k)
      for (int i = 0; i < 400; ++i) big.tracks[k] += ev(static_cast<std::uint8_t>(40 + i % 40), 2, 1, 100);
    const std::string bytes = big.bytes();
    for (int i = 0; i < songs; ++i) put_file(dir / ("songs/s" + std::to_string(1000 + i) + ".SEQ"), bytes);
    write_file(dir / "rhythm.tbl", default_rhythm_table());
    out = dir / "out.txt";
    err = dir / "err.txt";
    child.emplace(std::vector<std::string>{"--batch", "songs", "--jobs=1", "--log=run.log"}, dir.path,
                  Env{{"SQRP_LANG", "en"}}, out, err);
    for (int tries = 0; tries < 20000 && read_file(out).find("[2/") == std::string::npos; ++tries)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(child->pid, SIGSTOP);
  }
  void go_on() { kill(child->pid, SIGCONT); }
};

// The songs converted, as the batch's lines name them.
std::size_t converted_lines(const std::string& out) {
  std::size_t n = 0;
  for (std::size_t at = out.find("\n["); at != std::string::npos; at = out.find("\n[", at + 1)) ++n;
  return n;
}

TEST(BatchArchive, ASignalLetsTheSongsInProgressFinishThenPrintsTheSummarySoFar) {
  // Wine turns SIGINT into Ctrl-C, the one request to stop a Windows console
  // program gets; SIGTERM ends a Windows program unseen.
  std::vector<std::pair<int, int>> signals = {{SIGINT, 130}, {SIGTERM, 143}};
  if (windows_binary()) signals.pop_back();
  for (const auto& [sig, status] : signals) {
    SCOPED_TRACE(sig);
    StoppedBatch b;
    kill(b.child->pid, sig);
    b.go_on();
    EXPECT_EQ(b.child->wait(), status);
    const std::string out = without_time(read_file(b.out));
    // Every song begun was finished and written whole, and counted; the
    // rest were not begun.
    const std::size_t done = converted_lines(out);
    EXPECT_GE(done, 1u);
    EXPECT_LT(done, 300u) << "the batch was not interrupted";
    const std::string summary = std::to_string(done) +
                                " converted, 0 converted with warnings, 0 failed, 0 skipped (T)\n"
                                "The batch was interrupted: the songs not begun were not converted.\n";
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), summary.size())), summary) << out;
    EXPECT_EQ(read_file(b.err), "");
    const std::vector<std::string> written = rcp_files(b.dir.path);
    EXPECT_EQ(written.size(), done);
    for (const std::string& name : written) EXPECT_EQ(check_structure(read_file(b.dir / name)), "") << name;
    const std::string log = without_time(read_file(b.dir / "run.log"));
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), summary.size())), summary);
    expect_no_temporary(b.dir.path);
  }
}

// Waits until a signal sent to `pid` is no longer pending: its handler has
// been called. (Two signals of one kind sent at once would count as one.)
void wait_until_taken(pid_t pid, int sig) {
  for (int tries = 0; tries < 20000; ++tries) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool pending = false;
    while (std::getline(status, line))
      if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
        pending = pending || ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1);
    if (!pending) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "signal " << sig << " still pending";
}

TEST(BatchArchive, ASecondInterruptEndsTheBatchAtOnceAndLeavesNoTemporary) {
  StoppedBatch b;
  kill(b.child->pid, SIGINT);
  b.go_on();
  wait_until_taken(b.child->pid, SIGINT);
  kill(b.child->pid, SIGINT);
  const int status = b.child->wait();
  // The second one ends it at once, unless the batch had just finished the
  // song in progress and stopped by itself.
  // On Windows Ctrl-C ends it with the status 0xC000013A, whose low byte
  // the exit status keeps.
  EXPECT_TRUE(status == -SIGINT || status == 130 || (windows_binary() && status == 0x3A)) << status;
  for (const std::string& name : rcp_files(b.dir.path)) EXPECT_EQ(check_structure(read_file(b.dir / name)), "") << name;
  expect_no_temporary(b.dir.path);
}

// SIGINT at a random moment of a batch of many songs on several jobs: the
// files written are whole, the summary counts exactly them, and nothing is
// left half made.
TEST(BatchArchive, AnInterruptAtAnyMomentLeavesOnlyWholeFilesAndAMatchingSummary) {
  std::mt19937 rng(std::random_device{}());
  SeqSong big = titled_song("big");
  for (std::size_t k = 0; k < 8; ++k)
    for (int i = 0; i < 400; ++i) big.tracks[k] += ev(static_cast<std::uint8_t>(40 + i % 40), 2, 1, 100);
  const std::string bytes = big.bytes();
  for (int round = 0; round < 3; ++round) {
    TempDir dir;
    for (int i = 0; i < 400; ++i) put_file(dir / ("songs/" + std::to_string(i % 7) + "/s" + std::to_string(i) + ".SEQ"), bytes);
    write_file(dir / "rhythm.tbl", default_rhythm_table());
    Child c({"--batch", "songs", "--jobs=4", "-d", "--log=run.log"}, dir.path, {{"SQRP_LANG", "en"}}, dir / "out.txt",
            dir / "err.txt");
    // Once the batch has begun (its log is there), a random moment later.
    for (int tries = 0; tries < 20000 && !file_exists(dir / "run.log"); ++tries)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    kill(c.pid, SIGINT);
    const int status = c.wait();
    SCOPED_TRACE(status);
    ASSERT_TRUE(status == 130 || status == 0) << "interrupted, or finished before the signal";
    const auto files = files_below(dir.path);
    std::size_t written = 0;
    const std::string* first = nullptr;  // every song is the same: so is every file
    for (const auto& [name, content] : files) {
      EXPECT_EQ(name.find(".sqrp-"), std::string::npos) << name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".RCP") {
        ++written;
        if (!first) first = &content;
        EXPECT_EQ(content, *first) << name;
        EXPECT_EQ(check_structure(content), "") << name;
      }
    }
    const std::string out = read_file(dir / "out.txt");
    const std::string counts = std::to_string(written) + " converted, 0 converted with warnings, 0 failed, 0 skipped (";
    EXPECT_NE(out.find(counts), std::string::npos) << out;
    EXPECT_EQ(out.find("The batch was interrupted") != std::string::npos, status == 130);
    const std::string log = read_file(dir / "run.log");
    EXPECT_NE(log.find(counts), std::string::npos);
    // The log names every song that was written, and no other.
    std::size_t logged = 0;
    for (std::size_t at = log.find("  converted.\n"); at != std::string::npos; at = log.find("  converted.\n", at + 1))
      ++logged;
    EXPECT_EQ(logged, written);
  }
}

}  // namespace

namespace {

// A FIFO named among a batch's songs is refused at once, with its reason in
// the summary, and the other songs convert: a batch never waits for a writer.
TEST(BatchArchive, AFifoNamedInABatchIsRefusedWithoutWaiting) {
  Archive t;
  ASSERT_EQ(mkfifo((t.root / "0.SEQ").c_str(), 0644), 0);
  RunOptions o = english();
  o.timeout_seconds = 10;
  const RunResult r = t.run({"--batch", "0.SEQ", "lib/A.SEQ", "-d"}, o);
  EXPECT_EQ(r.status, 1) << "killed after waiting? " << r.status;
  EXPECT_NE(r.out.find("  failed: 0.SEQ: File <0.SEQ> is not a regular file, so a batch does not read it.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(check_structure(read_file(t.root / "lib/A.RCP")), "");
}

}  // namespace
