// The output file is replaced only by a finished conversion: failed runs,
// refused names and interrupts leave whatever was there before, and no
// temporary file stays behind. Everything runs the real binary.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <cerrno>
#include <cstring>
#include <thread>

#include "support.h"

using namespace test;

namespace {

// The output that an earlier run (or the user) left at the output path.
constexpr char kPreciousHead[] = "an earlier SONG.RCP \x00\x01\xFE\xFF that must survive\n";
const Bytes kPrecious = Bytes(kPreciousHead, sizeof kPreciousHead - 1) + Bytes(3000, 'P');

std::string with_banner(const std::string& utf8_rest = "") { return sjis(banner_utf8() + utf8_rest); }

SeqSong small_song() {
  SeqSong s;
  s.set_text(3, "Safe");
  s.tracks[0] = ev(60, 48, 40, 100) + ev(0x80);
  return s;
}

bool has_temp_file(const std::string& dir) {
  for (const std::string& n : list_directory(dir))
    if (n.rfind(".sqrp-", 0) == 0) return true;
  return false;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::string read_link(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// The file a correct run of small_song() writes, made in a separate directory.
Bytes reference_output() {
  static const Bytes ref = [] {
    SongFolder w(small_song());
    RunResult r = w.run({"SONG", "-d"});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(w.dir / "SONG.RCP");
  }();
  return ref;
}

}  // namespace

TEST(SafeOutput, SuccessfulRunWritesTheFileAndLeavesNoTemporaryFile) {
  SongFolder w(small_song());
  write_file(w.dir / "SONG.RCP", kPrecious);
  RunResult r = w.run({"SONG", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, with_banner());
  EXPECT_EQ(r.err, "");
  Bytes rcp = read_file(w.dir / "SONG.RCP");
  EXPECT_EQ(check_structure(rcp), "");
  EXPECT_EQ(rcp, reference_output());  // replaced whole, nothing of the old file kept
  EXPECT_EQ(w.dir.entries(), (std::vector<std::string>{"SONG.RCP", "SONG.SEQ", "rhythm.tbl"}));
}

TEST(SafeOutput, FailedRunLeavesThePreviousOutputByteForByte) {
  SKIP_ON_WINDOWS_BINARY("a file size limit (RLIMIT_FSIZE) is POSIX");
  Bytes bad_magic = small_song().bytes();
  bad_magic[2] = 'X';
  Bytes truncated = small_song().bytes();
  truncated.resize(697 + 6 + 4);  // inside the end event of track 1
  struct Case {
    const char* what;
    Bytes song;
    bool table;
    long long size_limit;
    std::string err_utf8;
  } cases[] = {
      {"bad magic", bad_magic, true, -1, "ファイル<SONG.SEQ>は芸達者のデータではありません。\n"},
      // A cut inside a track section names the track, where its event
      // begins (after the header and the empty pattern section) and the size.
      {"truncated song", truncated, true, -1, "曲がトラック1の途中で終わっています。（703バイト目まで、全707バイト）\n"},
      // Named with -f, so the default table does not stand in.
      {"missing rhythm table", small_song().bytes(), false, -1,
       "リズム変換テーブルがオープンできません。\n（rhythm.tbl をカレントディレクトリとPATHで探しました）\n"},
      // The header (1414 bytes) fits, track 1 does not: a full disk mid-run.
      {"file size limit", small_song().bytes(), true, 1450, "ファイルに書き込めません（警告）。\n"},
      // Inside the header. (The limit also binds the captured standard output
      // and error, so it stays above their few dozen bytes.)
      {"file size limit inside the header", small_song().bytes(), true, 100, "ファイルに書き込めません（警告）。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool preexisting : {true, false}) {
      SCOPED_TRACE(preexisting ? "with an earlier output" : "without an earlier output");
      SongFolder w(c.song, c.table);
      TempDir empty_path_dir;  // PATH leads nowhere, so a missing table stays missing
      if (preexisting) {
        write_file(w.dir / "SONG.RCP", kPrecious);
        chmod((w.dir / "SONG.RCP").c_str(), 0604);
      }
      RunOptions o;
      o.env["PATH"] = empty_path_dir.path;
      o.file_size_limit = c.size_limit;
      RunResult r = w.run({"SONG", "-d", "-f", "rhythm.tbl"}, o);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, with_banner());
      EXPECT_EQ(r.err, sjis(c.err_utf8));
      std::vector<std::string> want = {"SONG.SEQ"};
      if (preexisting) want.insert(want.begin(), "SONG.RCP");
      if (c.table) want.push_back("rhythm.tbl");
      EXPECT_EQ(w.dir.entries(), want);
      if (preexisting) {
        EXPECT_EQ(read_file(w.dir / "SONG.RCP"), kPrecious);
        EXPECT_EQ(mode_of(w.dir / "SONG.RCP") & 07777, 0604u);
      }
    }
  }
}

TEST(SafeOutput, InputAndOutputThatAreTheSameFileAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string output_path;  // as the messages show it
  } cases[] = {
      {{"SONG.SEQ", "SONG.SEQ"}, "SONG.SEQ"},
      {{"SONG", "SONG.SEQ"}, "SONG.SEQ"},         // the default extension makes the names equal
      {{"SONG.SEQ", "./SONG.SEQ"}, "./SONG.SEQ"},
      {{"SONG.SEQ", "HARD.SEQ"}, "HARD.SEQ"},     // a hard link
      {{"SONG.SEQ", "SOFT.SEQ"}, "SOFT.SEQ"},     // a symbolic link to the input
      {{"song.seq", "SONG.SEQ"}, "SONG.SEQ"},     // the input found under another case
      {{"SONG.SEQ", "sub/SONG.SEQ", "-o./"}, "./SONG.SEQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    SongFolder w(small_song());
    ASSERT_EQ(link((w.dir / "SONG.SEQ").c_str(), (w.dir / "HARD.SEQ").c_str()), 0);
    ASSERT_EQ(symlink("SONG.SEQ", (w.dir / "SOFT.SEQ").c_str()), 0);
    const Bytes song = read_file(w.dir / "SONG.SEQ");
    std::string input = c.args[0];
    if (input.find('.') == std::string::npos) input += ".SEQ";
    RunResult r = w.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, with_banner("芸達者ファイル名:" + input + "\nＲＣＭファイル名:" + c.output_path + "\n"));
    EXPECT_EQ(r.err, sjis("ファイル<" + c.output_path + ">は変換元のファイルと同じなので書き込めません。\n"));
    EXPECT_EQ(read_file(w.dir / "SONG.SEQ"), song);
    EXPECT_EQ(w.dir.entries(), (std::vector<std::string>{"HARD.SEQ", "SOFT.SEQ", "SONG.SEQ", "rhythm.tbl"}));
    EXPECT_EQ(read_link(w.dir / "SOFT.SEQ"), "SONG.SEQ");
  }
}

TEST(SafeOutput, SymbolicLinkOutputStaysALinkAndItsTargetIsReplaced) {
  SKIP_ON_WINDOWS_BINARY("wine shows POSIX symbolic links to Windows programs as the files they reach");
  SongFolder w(small_song());
  ASSERT_EQ(mkdir((w.dir / "out").c_str(), 0755), 0);
  write_file(w.dir / "out/real.RCP", kPrecious);
  ASSERT_EQ(symlink("out/real.RCP", (w.dir / "LINK.RCP").c_str()), 0);
  // A dangling link: the file it names is created.
  ASSERT_EQ(symlink("out/new.RCP", (w.dir / "NEW.RCP").c_str()), 0);

  RunResult r = w.run({"SONG", "LINK.RCP", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(S_ISLNK(mode_of(w.dir / "LINK.RCP")));
  EXPECT_EQ(read_link(w.dir / "LINK.RCP"), "out/real.RCP");
  EXPECT_EQ(read_file(w.dir / "out/real.RCP"), reference_output());

  r = w.run({"SONG", "NEW.RCP", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISLNK(mode_of(w.dir / "NEW.RCP")));
  EXPECT_EQ(read_link(w.dir / "NEW.RCP"), "out/new.RCP");
  EXPECT_EQ(read_file(w.dir / "out/new.RCP"), reference_output());

  EXPECT_EQ(w.dir.entries(), (std::vector<std::string>{"LINK.RCP", "NEW.RCP", "SONG.SEQ", "out", "rhythm.tbl"}));
  EXPECT_EQ(list_directory(w.dir / "out"), (std::vector<std::string>{"new.RCP", "real.RCP"}));
}

TEST(SafeOutput, FailedRunThroughASymbolicLinkLeavesLinkAndTarget) {
  Bytes bad = small_song().bytes();
  bad[0] = 'Q';
  SongFolder w(bad);
  ASSERT_EQ(mkdir((w.dir / "out").c_str(), 0755), 0);
  write_file(w.dir / "out/real.RCP", kPrecious);
  ASSERT_EQ(symlink("out/real.RCP", (w.dir / "LINK.RCP").c_str()), 0);
  RunResult r = w.run({"SONG", "LINK.RCP", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_link(w.dir / "LINK.RCP"), "out/real.RCP");
  EXPECT_EQ(read_file(w.dir / "out/real.RCP"), kPrecious);
  EXPECT_EQ(list_directory(w.dir / "out"), (std::vector<std::string>{"real.RCP"}));
  EXPECT_FALSE(has_temp_file(w.dir.path));
}

TEST(SafeOutput, DevNullIsWrittenDirectlyAndNeverRemoved) {
  struct stat before;
  ASSERT_EQ(stat("/dev/null", &before), 0);
  ASSERT_TRUE(S_ISCHR(before.st_mode));
  Bytes bad = small_song().bytes();
  bad[1] = 'X';
  // /dev/null.RCP may exist on a machine where an older sqrp ran as root:
  // the run must leave it as it was, whatever it is.
  const bool stray_before = file_exists("/dev/null.RCP");
  for (const Bytes& song : {small_song().bytes(), bad})
  for (const char* name : {"/dev/null", "/dev/./null"}) {
    const bool good = song == small_song().bytes();
    SCOPED_TRACE(std::string(good ? "a song that converts" : "a song that fails") + " to " + name);
    SongFolder w(song);
    // An existing device is written as it is named: no ".RCP" is appended.
    RunResult r = w.run({"SONG", name, "-d"});
    struct stat after;
    bool still_device = stat("/dev/null", &after) == 0 && S_ISCHR(after.st_mode) && after.st_rdev == before.st_rdev;
    if (!still_device && geteuid() == 0) {
      // Put the machine's /dev/null back before reporting the fault.
      unlink("/dev/null");
      mknod("/dev/null", S_IFCHR | 0666, before.st_rdev);
      chmod("/dev/null", 0666);
    }
    EXPECT_TRUE(still_device);
    EXPECT_EQ(r.status, good ? 0 : 1);
    EXPECT_EQ(r.out, with_banner());
    EXPECT_EQ(r.err, good ? "" : sjis("ファイル<SONG.SEQ>は芸達者のデータではありません。\n"));
    EXPECT_EQ(w.dir.entries(), (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl"}));
    EXPECT_EQ(file_exists("/dev/null.RCP"), stray_before);
    EXPECT_FALSE(has_temp_file("/dev"));
  }
}

TEST(SafeOutput, NewFileGetsTheUmaskModeAndAReplacedFileKeepsItsMode) {
  SKIP_ON_WINDOWS_BINARY("file modes and the umask are POSIX");
  SongFolder w(small_song());
  const mode_t old_mask = umask(027);  // inherited by the child
  RunResult fresh = w.run({"SONG", "-d"});
  write_file(w.dir / "KEEP.RCP", kPrecious);
  chmod((w.dir / "KEEP.RCP").c_str(), 0741);
  RunResult replaced = w.run({"SONG", "KEEP.RCP", "-d"});
  umask(old_mask);
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(mode_of(w.dir / "SONG.RCP") & 07777, 0666u & ~027u);
  EXPECT_EQ(mode_of(w.dir / "KEEP.RCP") & 07777, 0741u);
  EXPECT_TRUE(S_ISREG(mode_of(w.dir / "KEEP.RCP")));
  EXPECT_EQ(read_file(w.dir / "KEEP.RCP"), reference_output());
}

namespace {

// Starts sqrp in `cwd` with stdin from a pipe whose writing end the caller
// keeps, so that a key wait blocks until the test acts.
struct BlockedRun {
  pid_t pid = -1;
  int stdin_writer = -1;
  TempDir io;

  BlockedRun(const std::string& cwd, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::string err_path = io / "stderr", out_path = io / "stdout";
    pid = fork();
    if (pid == 0) {
      close(fds[1]);
      dup2(fds[0], 0);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      exec_sqrp(args);
    }
    close(fds[0]);
    stdin_writer = fds[1];
  }
  ~BlockedRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (stdin_writer >= 0) close(stdin_writer);
  }
  std::string err() const { return read_file(io / "stderr"); }
  // Waits (at most 20 s) until standard error holds `text`.
  bool wait_for_err(const std::string& text) const {
    for (int i = 0; i < 2000; ++i) {
      if (err().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  int kill_and_wait(int sig) {
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
};

}  // namespace

TEST(SafeOutput, InterruptDuringAKeyWaitRemovesTheTemporaryFile) {
  // Track 2 holds an uninterpretable event (0x82): the program reports it and
  // waits for a key, with the header and track 1 already in the temporary file.
  SeqSong song = small_song();
  song.tracks[1] = ev(60, 24, 20, 90) + ev(0x82, 0, 1, 2, 3, 4, 5, 6);
  const std::string waiting = sjis("2トラックの1小節目に解釈不能のデータがあります。\n");
  // Wine turns SIGINT into Ctrl-C, and the program ends with the status of
  // Ctrl-C (0xC000013A), of which the exit status keeps the low byte.
  const std::vector<int> signals = windows_binary() ? std::vector<int>{SIGINT} : std::vector<int>{SIGTERM, SIGINT, SIGHUP};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    SongFolder w(song.bytes());
    write_file(w.dir / "SONG.RCP", kPrecious);
    BlockedRun run(w.dir.path, {"SONG", "-d"});
    ASSERT_TRUE(run.wait_for_err(waiting)) << run.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(has_temp_file(w.dir.path)) << "the run should be writing a temporary file";
    int status = run.kill_and_wait(sig);
    if (windows_binary()) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0x3A) << "status " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    }
    EXPECT_EQ(w.dir.entries(), (std::vector<std::string>{"SONG.RCP", "SONG.SEQ", "rhythm.tbl"}));
    EXPECT_EQ(read_file(w.dir / "SONG.RCP"), kPrecious);
  }
}

TEST(SafeOutput, KeyWaitThatGetsItsKeyFinishesTheConversion) {
  // The same song as above with a key supplied: the wait ends and the file is
  // committed, which shows that the interrupt test really interrupted a live run.
  SeqSong song = small_song();
  song.tracks[1] = ev(60, 24, 20, 90) + ev(0x82, 0, 1, 2, 3, 4, 5, 6);
  SongFolder w(song.bytes());
  BlockedRun run(w.dir.path, {"SONG", "-d"});
  ASSERT_TRUE(run.wait_for_err(sjis("2トラックの1小節目に解釈不能のデータがあります。\n")));
  ASSERT_EQ(write(run.stdin_writer, "k", 1), 1);
  int status = 0;
  for (int i = 0; i < 2000 && waitpid(run.pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  run.pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(check_structure(read_file(w.dir / "SONG.RCP")), "");
  EXPECT_FALSE(has_temp_file(w.dir.path));
}

TEST(SafeOutput, AwkwardFileNamesConvertInPlace) {
  SKIP_ON_WINDOWS_BINARY("Windows forbids some of these characters in names");
  const std::string long_name(200, 'n');
  // Each base name holds no ".", so the single-name form gives base.SEQ -> base.RCP.
  const std::vector<std::string> bases = {
      "my song",         "  two  blanks ", "it's \"quoted\"", "\x82\xA0\xFF\xFE\x80 not utf-8",
      "a;b&c|d$(x)`y`", "back\\slash",    "*?[glob]",        "tab\there",
      long_name,
  };
  for (const std::string& base : bases) {
    SCOPED_TRACE(hex(base));
    TempDir dir;
    write_file(dir / (base + ".SEQ"), small_song().bytes());
    write_file(dir / "rhythm.tbl", default_rhythm_table());
    RunOptions o;
    o.cwd = dir.path;
    RunResult r = run_sqrp({base + ".SEQ"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Names are shown byte for byte, whatever they hold, but for control
    // characters, which are shown as \xNN (the tab is 09).
    std::string shown = base;
    if (const std::size_t tab = shown.find('\t'); tab != std::string::npos) shown.replace(tab, 1, "\\x09");
    const std::string names = sjis("芸達者ファイル名:") + shown + ".SEQ\n" + sjis("ＲＣＭファイル名:") + shown + ".RCP\n";
    EXPECT_EQ(r.out.substr(0, with_banner().size() + names.size()), with_banner() + names);
    EXPECT_EQ(read_file(dir / (base + ".RCP")), reference_output());
    std::vector<std::string> want = {base + ".RCP", base + ".SEQ", "rhythm.tbl"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.entries(), want);
  }
}

TEST(SafeOutput, LeadingDotNames) {
  SongFolder w(small_song());
  ASSERT_EQ(rename((w.dir / "SONG.SEQ").c_str(), (w.dir / ".hidden.SEQ").c_str()), 0);
  // A dot that begins the file-name part is no extension: one name gives
  // the part before the next "." plus ".RCP".
  RunResult r = w.run({".hidden.SEQ", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(w.dir / ".hidden.RCP"), reference_output());
  // A second name whose only "." begins it gets ".RCP"; one with another "." does not.
  r = w.run({".hidden.SEQ", ".out", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(w.dir / ".out.RCP"), reference_output());
  r = w.run({".hidden.SEQ", ".out.x", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(w.dir / ".out.x"), reference_output());
  EXPECT_EQ(w.dir.entries(), (std::vector<std::string>{".hidden.RCP", ".hidden.SEQ", ".out.RCP", ".out.x", "rhythm.tbl"}));
}

TEST(SafeOutput, OutputDirectoryWithBlanksGivenByDashO) {
  SongFolder w(small_song());
  ASSERT_EQ(mkdir((w.dir / "sub dir").c_str(), 0755), 0);
  RunResult r = w.run({"SONG", "-osub dir", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(w.dir / "sub dir/SONG.RCP"), reference_output());
  EXPECT_EQ(list_directory(w.dir / "sub dir"), (std::vector<std::string>{"SONG.RCP"}));
}

TEST(SafeOutput, OutputThatCannotBeCreatedIsReportedAndNothingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string output_path;
    std::string why;  // UTF-8
  } cases[] = {
      {{"SONG", "nodir/OUT.RCP"}, "nodir/OUT.RCP", "フォルダ<nodir>が見つかりません。\n"},
      {{"SONG", "-onodir"}, "nodir/SONG.RCP", "フォルダ<nodir>が見つかりません。\n"},
      {{"SONG", "no dir/deeper/OUT.RCP"}, "no dir/deeper/OUT.RCP", "フォルダ<no dir/deeper>が見つかりません。\n"},
      // A link into a directory that does not exist: the folder at its end.
      {{"SONG", "DANGLING.RCP"}, "DANGLING.RCP", "フォルダ<./missing>が見つかりません。\n"},
      // A final name longer than a directory entry can be (255 bytes).
      {{"SONG", std::string(252, 'L') + ".RCP"}, std::string(252, 'L') + ".RCP",
       "ファイル<" + std::string(252, 'L') + ".RCP>を開けません。（" + std::strerror(ENAMETOOLONG) + "）\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output_path.substr(0, 40));
    if (windows_binary() && c.output_path == "DANGLING.RCP") continue;  // symbolic links are POSIX
    SongFolder w(small_song());
    ASSERT_EQ(symlink("missing/x.RCP", (w.dir / "DANGLING.RCP").c_str()), 0);
    ASSERT_EQ(mkdir((w.dir / "sub.d").c_str(), 0755), 0);
    RunResult r = w.run(c.args);
    EXPECT_EQ(r.status, 1);
    // The run stops at the opening: no conversion messages after the names.
    EXPECT_EQ(r.out, with_banner("芸達者ファイル名:SONG.SEQ\nＲＣＭファイル名:" + c.output_path + "\n"));
    EXPECT_EQ(r.err, sjis(c.why));
    EXPECT_EQ(w.dir.entries(), (std::vector<std::string>{"DANGLING.RCP", "SONG.SEQ", "rhythm.tbl", "sub.d"}));
    EXPECT_EQ(list_directory(w.dir / "sub.d"), std::vector<std::string>{});
    EXPECT_EQ(read_link(w.dir / "DANGLING.RCP"), "missing/x.RCP");
  }
}

// Writing over a file the user may not write fails as opening it would; the
// rename of a temporary file must not get around that.
TEST(SafeOutput, ReadOnlyOutputIsLeftAlone) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  SongFolder w(small_song());
  write_file(w.dir / "SONG.RCP", kPrecious);
  ASSERT_EQ(chmod((w.dir / "SONG.RCP").c_str(), 0444), 0);
  RunResult r = w.run({"SONG", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, sjis("ファイル<SONG.RCP>を開く権限がありません。\n"));
  EXPECT_EQ(read_file(w.dir / "SONG.RCP"), kPrecious);
  EXPECT_EQ(mode_of(w.dir / "SONG.RCP") & 07777, 0444u);
  EXPECT_FALSE(has_temp_file(w.dir.path));
}

// In a sticky folder that everyone may write to, a link planted by another
// user is not followed: the file it names stays as it was, and nothing is
// left behind. A link of the user's own there, or one anywhere else, is.
TEST(SafeOutput, ALinkOfAnotherUserInASharedStickyFolderIsNotFollowed) {
  SKIP_ON_WINDOWS_BINARY("sticky shared folders and their links are POSIX");
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner (lchown)";
  SongFolder f;
  const std::string shared = f / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  write_file(f / "victim", "keep");
  ASSERT_EQ(symlink((f / "victim").c_str(), (shared + "/planted.RCP").c_str()), 0);
  ASSERT_EQ(lchown((shared + "/planted.RCP").c_str(), 65534, 65534), 0);
  RunOptions o;
  o.env["SQRP_LANG"] = "en";
  RunResult r = f.run({"SONG", "shared/planted.RCP"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "The link <shared/planted.RCP> belongs to another user in a shared folder, so it is not followed.\n");
  EXPECT_EQ(read_file(f / "victim"), "keep");
  EXPECT_EQ(list_directory(shared), std::vector<std::string>{"planted.RCP"});
  // The user's own link there is followed, as the kernel would.
  ASSERT_EQ(symlink((f / "victim").c_str(), (shared + "/own.RCP").c_str()), 0);
  r = f.run({"SONG", "shared/own.RCP"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(check_structure(read_file(f / "victim")), "");
}

namespace {

// Runs `sqrp SONG OUT.RCP` in `f` with standard input a pipe: the song's
// data warning makes the program wait for a key, and `meanwhile` runs while
// it waits; then the key comes. Returns the exit status and standard error.
std::pair<int, std::string> run_with_a_pause(const SongFolder& f, const std::function<void()>& meanwhile,
                                             const std::string& output = "OUT.RCP", int signal_instead = 0) {
  int keys[2];
  if (pipe(keys) != 0) return {-1, "no pipe"};
  const std::string err_path = f / "err.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(f.path().c_str()) != 0) _exit(127);
    dup2(keys[0], 0);
    close(keys[0]);
    close(keys[1]);
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    setenv("SQRP_LANG", "en", 1);
    exec_sqrp({"SONG", output});
  }
  close(keys[0]);
  // The output's temporary file shows that the run has opened its output;
  // the wait for the key follows at once, with nothing to read until then.
  const std::string output_folder = output.find('/') == std::string::npos ? f.path() : f / output.substr(0, output.rfind('/'));
  for (int i = 0; i < 2000 && !has_temp_file(output_folder); ++i) usleep(1000);
  usleep(20000);
  meanwhile();
  if (signal_instead != 0)
    kill(pid, signal_instead);
  else
    (void)!write(keys[1], "k", 1);
  close(keys[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string err = read_file(err_path);
  std::remove(err_path.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1, err};
}

}  // namespace

// A song put at the output's name while the conversion runs is not replaced,
// whether a file was there when the output was opened or not.
TEST(SafeOutput, ASongPutAtTheOutputsNameDuringTheRunIsNotReplaced) {
  SeqSong song = small_song();
  song.tracks[1] = ev(0xE7, 0, 1);  // a data warning: the run waits for a key
  const std::string intruder = SeqSong{}.bytes();
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "a file was there" : "the name was free");
    SongFolder f(song);
    if (existed) write_file(f / "OUT.RCP", "old");
    const auto [status, err] = run_with_a_pause(f, [&] { write_file(f / "OUT.RCP", intruder); });
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("File <OUT.RCP> is a song file, so it is not overwritten.\n"), std::string::npos) << err;
    EXPECT_EQ(read_file(f / "OUT.RCP"), intruder);
    EXPECT_FALSE(has_temp_file(f.path()));
  }
}

// The output's folder moved while the song converts: the temporary file is
// made, put in place and removed relative to the folder itself, so a signal
// leaves nothing in the folder wherever it went, and a finished run puts the
// output there.
TEST(SafeOutput, AnOutputFolderMovedDuringTheRunIsFollowed) {
  SKIP_ON_WINDOWS_BINARY("the Windows host makes temporaries by name, not relative to a folder held open");
  SeqSong song = small_song();
  song.tracks[1] = ev(0xE7, 0, 1);  // a data warning: the run waits for a key
  for (const int sig : {SIGTERM, 0}) {
    SCOPED_TRACE(sig ? "ended by SIGTERM" : "finished");
    SongFolder f(song);
    ASSERT_EQ(mkdir((f / "out").c_str(), 0755), 0);
    const auto [status, err] = run_with_a_pause(
        f, [&] { ASSERT_EQ(std::rename((f / "out").c_str(), (f / "moved").c_str()), 0); }, "out/OUT.RCP", sig);
    EXPECT_FALSE(has_temp_file(f / "moved")) << "a temporary file was left in the moved folder";
    if (sig) {
      EXPECT_EQ(status, -sig);
      EXPECT_EQ(list_directory(f / "moved"), std::vector<std::string>{});
    } else {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(check_structure(read_file(f / "moved/OUT.RCP")), "");
    }
  }
}
