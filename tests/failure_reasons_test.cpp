// Every failure to open or deliver a file says why, and names the file:
// not found, permission denied, a folder, too many open files, or the
// host's own text; a song too short for its header says its size; an
// output that could not be delivered ends the run with the write error.
// Everything runs the real binary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"

using namespace test;

namespace {

constexpr uid_t kNobody = 65534;

SeqSong small_song() {
  SeqSong s;
  s.set_text(3, "Why");
  s.tracks[0] = ev(60, 48, 40, 100) + ev(0x80);
  return s;
}

struct Limits {
  bool unprivileged = false;  // run as a user the permission bits apply to
  long open_files = -1;       // RLIMIT_NOFILE
};

// The status of a run as another user that cannot reach the program.
constexpr int kUnreachable = -2;

// Runs sqrp in `cwd` with English messages (or `lang`), under the limits;
// as root, an unprivileged run drops to the user "nobody". Standard output
// and error go to files opened before any privilege is dropped. The exit
// status, -1 when the child could not be set up, or kUnreachable.
RunResult run_limited(const std::vector<std::string>& args, const std::string& cwd, const Limits& limits,
                      const std::string& lang = "en") {
  TempDir capture;
  const std::string out_path = capture / "out", err_path = capture / "err";
  RunResult result;
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (limits.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(126);
    if (access(SQRP_BINARY, X_OK) != 0) _exit(125);
    if (limits.open_files >= 0) {
      const rlimit r{static_cast<rlim_t>(limits.open_files), static_cast<rlim_t>(limits.open_files)};
      if (setrlimit(RLIMIT_NOFILE, &r) != 0) _exit(126);
    }
    setenv("SQRP_LANG", lang.c_str(), 1);
    unsetenv("SQRP_CONSOLE_ENCODING");
    setenv("PATH", "/nonexistent", 1);  // no table is found along PATH
    exec_sqrp(args);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
  result.status = !WIFEXITED(status) || WEXITSTATUS(status) == 126 ? -1
                  : WEXITSTATUS(status) == 125                     ? kUnreachable
                                                                   : WEXITSTATUS(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

// The song folder, one that another user may enter and write into, run
// through run_limited.
struct Workdir : SongFolder {
  explicit Workdir(const Bytes& song = small_song().bytes()) : SongFolder(song) { chmod(path().c_str(), 0777); }
  RunResult run(const std::vector<std::string>& args, const Limits& limits = {},
                const std::string& lang = "en") const {
    return run_limited(args, dir.path, limits, lang);
  }
};

std::string last_line(const std::string& text) {
  const std::size_t end = text.empty() ? 0 : text.size() - 1;
  const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return start == std::string::npos || end == 0 ? text : text.substr(start + 1);
}

}  // namespace

TEST(FailureReasons, ASongThatCannotBeOpenedSaysWhy) {
  SKIP_ON_WINDOWS_BINARY("runs as another user (setuid), which wine refuses");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    Limits limits;
  };
  const std::vector<Case> cases = {
      {"missing", {"NONE"}, "File <NONE.SEQ> not found.\n", {}},
      {"a folder", {"DIR"}, "File <DIR.SEQ> is a folder.\n", {}},
      {"unreadable", {"LOCKED"}, "File <LOCKED.SEQ> cannot be opened: permission denied.\n", {true, -1}},
      // A name through a file: the host's own words.
      {"through a file", {"SONG.SEQ/x"}, "File <SONG.SEQ/x.SEQ> cannot be opened: " + std::string(std::strerror(ENOTDIR)) + ".\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir w;
    ASSERT_EQ(mkdir((w.dir / "DIR.SEQ").c_str(), 0755), 0);
    write_file(w.dir / "LOCKED.SEQ", small_song().bytes());
    ASSERT_EQ(chmod((w.dir / "LOCKED.SEQ").c_str(), 0), 0);
    const auto before = w.dir.entries();
    RunResult r = w.run(c.args, c.limits);
    if (r.status == kUnreachable) GTEST_SKIP() << "the user nobody, for whom permissions apply, cannot reach the program";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(w.dir.entries(), before);
  }
}

TEST(FailureReasons, JapaneseTextsOfTheReasons) {
  SKIP_ON_WINDOWS_BINARY("runs as another user (setuid), which wine refuses");
  Workdir w;
  ASSERT_EQ(mkdir((w.dir / "DIR.SEQ").c_str(), 0755), 0);
  RunResult r = w.run({"DIR"}, {}, "ja");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, sjis("ファイル<DIR.SEQ>はフォルダです。\n"));
  r = w.run({"SONG", "-oSONG.SEQ"}, {}, "ja");
  EXPECT_EQ(r.err, sjis("<SONG.SEQ>はフォルダではありません。\n"));
  // The not-found text stays as it always was.
  r = w.run({"NONE"}, {}, "ja");
  EXPECT_EQ(r.err, sjis("ファイル<NONE.SEQ>が見つかりません。\n"));
}

TEST(FailureReasons, AnOutputOrItsFolderThatCannotBeWrittenSaysWhy) {
  SKIP_ON_WINDOWS_BINARY("runs as another user (setuid), which wine refuses");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    Limits limits;
  };
  const std::vector<Case> cases = {
      {"a read-only folder", {"SONG", "ro/OUT"}, "Folder <ro> cannot be written: permission denied.\n", {true, -1}},
      {"a read-only folder by -o", {"SONG", "-oro"}, "Folder <ro> cannot be written: permission denied.\n", {true, -1}},
      {"a missing -o folder", {"SONG", "-omissing/deeper"}, "Folder <missing/deeper> not found.\n", {}},
      {"a file as the -o folder", {"SONG", "-orhythm.tbl"}, "<rhythm.tbl> is not a folder.\n", {}},
      {"a read-only output", {"SONG", "KEEP.RCP"}, "File <KEEP.RCP> cannot be opened: permission denied.\n", {true, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir w;
    ASSERT_EQ(mkdir((w.dir / "ro").c_str(), 0555), 0);
    write_file(w.dir / "KEEP.RCP", "kept");
    ASSERT_EQ(chmod((w.dir / "KEEP.RCP").c_str(), 0444), 0);
    const auto before = w.dir.entries();
    RunResult r = w.run(c.args, c.limits);
    if (r.status == kUnreachable) GTEST_SKIP() << "the user nobody, for whom permissions apply, cannot reach the program";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(w.dir.entries(), before);
    EXPECT_EQ(list_directory(w.dir / "ro"), std::vector<std::string>{});
    EXPECT_EQ(read_file(w.dir / "KEEP.RCP"), "kept");
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SQRP_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SQRP_TEST_SANITIZED 1
#endif
#endif

TEST(FailureReasons, NoDescriptorLeftSaysTooManyOpenFiles) {
  SKIP_ON_WINDOWS_BINARY("a limit of open descriptors (RLIMIT_NOFILE) is POSIX");
#ifdef SQRP_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizers' run-time opens descriptors of its own, which the limits leave none for";
#else
  // With the three standard streams open, a limit of 3 leaves none for the
  // song, and one of 4 one for the song and none for the output.
  Workdir w;
  RunResult r = w.run({"SONG"}, {false, 3});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File <SONG.SEQ> cannot be opened: too many open files.\n");
  r = w.run({"SONG", "OUT"}, {false, 4});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File <OUT.RCP> cannot be opened: too many open files.\n");
  r = w.run({"SONG"}, {false, 3}, "ja");
  EXPECT_EQ(r.err, sjis("ファイル<SONG.SEQ>を開けません。開いているファイルが多すぎます。\n"));
  EXPECT_EQ(w.dir.entries(), (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl"}));
#endif
}

TEST(FailureReasons, AProgramTableThatIsThereButCannotBeReadSaysWhy) {
  Workdir w;
  ASSERT_EQ(mkdir((w.dir / "dir.tbl").c_str(), 0755), 0);
  RunResult r = w.run({"SONG", "-p1=dir.tbl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "The program number conversion table (dir.tbl) cannot be opened.\nFile <dir.tbl> is a folder.\n");
  // A table that is not there keeps its one line.
  r = w.run({"SONG", "-p1=none.tbl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "The program number conversion table (none.tbl) cannot be opened.\n");
  EXPECT_FALSE(file_exists(w.dir / "SONG.RCP"));
}

TEST(FailureReasons, ARhythmTableThatIsThereButCannotBeReadSaysWhy) {
  Workdir w;
  ASSERT_EQ(mkdir((w.dir / "dir.tbl").c_str(), 0755), 0);
  RunResult r = w.run({"SONG", "-f", "dir.tbl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("The rhythm conversion table cannot be opened.\nFile <dir.tbl> is a folder.\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(file_exists(w.dir / "SONG.RCP"));
}

TEST(FailureReasons, ASongShorterThanItsHeaderSaysItsSize) {
  // The header is 697 bytes: anything shorter cannot be a song.
  const Bytes header = small_song().bytes().substr(0, 697);
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{696}}) {
    SCOPED_TRACE(size);
    Workdir w(header.substr(0, size));
    RunResult r = w.run({"SONG", "-d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File <SONG.SEQ> is only " + std::to_string(size) + " bytes: too short for a Gei-Tassha song.\n");
    EXPECT_EQ(w.dir.entries(), (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl"}));
  }
  Workdir w(header.substr(0, 100));
  RunResult r = w.run({"SONG", "-d"}, {}, "ja");
  EXPECT_EQ(r.err, sjis("ファイル<SONG.SEQ>は100バイトしかないので、芸達者のデータには短すぎます。\n"));
  // A whole header is no longer too short: the patterns are missing then.
  Workdir whole(header);
  r = whole.run({"SONG", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("too short"), std::string::npos) << r.err;
}

TEST(FailureReasons, AnOutputThatCannotBeDeliveredEndsWithTheWriteError) {
  struct stat full;
  if (stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) GTEST_SKIP() << "this system has no /dev/full";
  const std::string no_space = "File </dev/full> could not be written: " + std::string(std::strerror(ENOSPC)) + ".\n";
  for (bool smf : {false, true}) {
    SCOPED_TRACE(smf ? "with --smf" : "RCP only");
    Workdir w;
    // Files of an earlier run, which a failed run must leave as they are.
    const Bytes old_rcp = "an earlier SONG.RCP \x01\xFE", old_mid = Bytes("MThd an earlier SONG.MID \0\xFF", 27);
    write_file(w.dir / "SONG.RCP", old_rcp);
    write_file(w.dir / "SONG.MID", old_mid);
    std::vector<std::string> args = {"SONG", "/dev/full"};
    if (smf) args.push_back("--smf");
    RunResult r = w.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.err), no_space) << r.err;
    EXPECT_EQ(read_file(w.dir / "SONG.RCP"), old_rcp);
    EXPECT_EQ(read_file(w.dir / "SONG.MID"), old_mid);
    EXPECT_EQ(w.dir.entries(), (std::vector<std::string>{"SONG.MID", "SONG.RCP", "SONG.SEQ", "rhythm.tbl"}));
  }
}
