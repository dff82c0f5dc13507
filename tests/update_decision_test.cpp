// --update through the program: a song is up to date only when its output is
// a regular file, newer than the song and its table, and no song itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support.h"
#include "testkit/tables.h"

using namespace test;

namespace {

// Sets the modification time of `path` to `seconds` from now.
void set_age(const std::string& path, long seconds) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct timeval times[2] = {{now.tv_sec + seconds, 0}, {now.tv_sec + seconds, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

std::string without_time(const std::string& out) {
  return std::regex_replace(out, std::regex("\\([0-9.]+ s\\)"), "(T)");
}

}  // namespace

TEST(UpdateDecision, OnlyANewerRegularOutputThatIsNoSongIsUpToDate) {
  const std::string banner = std::string("SQRP  Gei-Tassha -> RCM Ver2.3 file converter ") + SQRP_VERSION_TEXT + "\n";
  const std::string not_read = "1 files that are neither songs nor disk images were not read.\n";
  struct Case {
    const char* what;
    const char* output;  // the bytes at lib/A.RCP, or nullptr for a folder there
    long output_age;     // seconds from now; the song is 100 s old, the table `table_age`
    long table_age;
    int status;
    std::string out;     // after the banner
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a newer output", "RCM-", -10, -100, 0,
       "0 converted, 0 converted with warnings, 0 failed, 1 skipped (T)\n1 songs up to date\n" + not_read, ""},
      {"an output older than the song", "RCM-", -200, -100, 0,
       "1 converted, 0 converted with warnings, 0 failed, 0 skipped (T)\n" + not_read, ""},
      {"an output older than the table", "RCM-", -10, -5, 0,
       "1 converted, 0 converted with warnings, 0 failed, 0 skipped (T)\n" + not_read, ""},
      {"a newer song at the output's name", "SEQ-", -10, -100, 1,
       "[1/1] lib/A.SEQ -> lib/A.RCP\n  skipped.\n"
       "0 converted, 0 converted with warnings, 0 failed, 1 skipped (T)\n"
       "  skipped: lib/A.SEQ: output is an existing song\n" + not_read,
       "File <lib/A.RCP> is a song file, so it is not overwritten.\n"},
      {"a newer folder at the output's name", nullptr, -10, -100, 1,
       "[1/1] lib/A.SEQ -> lib/A.RCP\n  not converted.\n"
       "0 converted, 0 converted with warnings, 1 failed, 0 skipped (T)\n"
       "  failed: lib/A.SEQ: File <lib/A.RCP> is a folder.\n",
       "File <lib/A.RCP> is a folder.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    put_file(root / "lib/A.SEQ", titled_song("A").bytes());
    put_file(root / "rhythm.tbl", testkit::default_rhythm_table());
    if (c.output) {
      put_file(root / "lib/A.RCP", c.output);
    } else {
      ASSERT_EQ(mkdir((root / "lib/A.RCP").c_str(), 0755), 0);
    }
    set_age(root / "lib/A.SEQ", -100);
    set_age(root / "rhythm.tbl", c.table_age);
    set_age(root / "lib/A.RCP", c.output_age);
    RunOptions o;
    o.cwd = root.path;
    o.env["SQRP_LANG"] = "en";
    const RunResult r = run_sqrp({"--batch", "lib", "--update", "-d"}, o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(without_time(r.out), banner + c.out);
    EXPECT_EQ(r.err, c.err);
    // Converted where it was not up to date, left alone where it was, or refused.
    const std::string now = c.output ? read_file(root / "lib/A.RCP") : std::string();
    const bool converted = c.status == 0 && c.out.find("up to date") == std::string::npos;
    if (c.output) {
      EXPECT_EQ(now.size() > 100, converted) << now.size();
    }
  }
}

// Many workers decide as one does: in a long run of songs up to date, the
// few that are not (an output older than its song, every song of a folder
// whose own table is newer than its outputs) are converted and no other
// file is touched, with the same console bytes at one job and at eight.
TEST(UpdateDecision, ParallelWorkersConvertExactlyTheSongsOneWorkerDoes) {
  const std::string banner = std::string("SQRP  Gei-Tassha -> RCM Ver2.3 file converter ") + SQRP_VERSION_TEXT + "\n";
  TempDir root;
  put_file(root / "rhythm.tbl", testkit::default_rhythm_table());
  std::vector<std::string> songs;  // below lib/, without .SEQ
  char name[16];
  for (int k = 0; k < 300; ++k) {
    std::snprintf(name, sizeof name, "f1/S%03d", k);
    songs.push_back(name);
  }
  for (int k = 0; k < 60; ++k) {
    std::snprintf(name, sizeof name, "f2/T%02d", k);
    songs.push_back(name);
  }
  for (const std::string& s : songs) put_file(root / ("lib/" + s + ".SEQ"), titled_song(s.substr(3)).bytes());
  put_file(root / "lib/f2/rhythm.tbl", testkit::default_rhythm_table());
  for (const std::string& s : songs) set_age(root / ("lib/" + s + ".SEQ"), -1000);
  set_age(root / "rhythm.tbl", -1000);
  set_age(root / "lib/f2/rhythm.tbl", -1000);
  RunOptions o;
  o.cwd = root.path;
  o.env["SQRP_LANG"] = "en";
  ASSERT_EQ(run_sqrp({"--batch", "lib", "-oout", "-d"}, o).status, 0);
  const std::vector<std::string> stale = {"f1/S007", "f1/S150", "f1/S299"};
  auto modified = [&](const std::string& s) {
    struct stat st;
    EXPECT_EQ(stat((root / ("out/" + s + ".RCP")).c_str(), &st), 0) << s;
    return st.st_mtim.tv_sec;
  };
  std::string first_out;
  for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
    SCOPED_TRACE(jobs);
    for (const std::string& s : songs) set_age(root / ("out/" + s + ".RCP"), -100);
    for (const std::string& s : stale) set_age(root / ("out/" + s + ".RCP"), -2000);
    set_age(root / "lib/f2/rhythm.tbl", -50);
    const long before = modified("f1/S000");
    const RunResult r = run_sqrp({"--batch", "lib", "-oout", "-d", "--update", jobs}, o);
    EXPECT_EQ(r.status, 0);
    // 3 stale outputs and the 60 songs of f2; the other 297 are counted in one line.
    EXPECT_EQ(without_time(r.out),
              banner + "63 converted, 0 converted with warnings, 0 failed, 297 skipped (T)\n297 songs up to date\n");
    EXPECT_EQ(r.err, "");
    if (first_out.empty()) first_out = r.out;
    EXPECT_EQ(without_time(r.out), without_time(first_out));
    for (const std::string& s : songs) {
      const bool converted = s.rfind("f2/", 0) == 0 || std::find(stale.begin(), stale.end(), s) != stale.end();
      EXPECT_EQ(modified(s) > before, converted) << s;
    }
  }
}

// Workers beyond the first third start only once songs are written: a run
// whose songs are all up to date or fail, and one that must write a folder
// of stale outputs after them, print and write what one worker does, at
// every job count (2: a single worker thread at first).
TEST(UpdateDecision, WorkersStartedAsSongsAreWrittenGiveWhatOneWorkerDoes) {
  TempDir root;
  put_file(root / "rhythm.tbl", testkit::default_rhythm_table());
  std::vector<std::string> songs;  // below lib/, without .SEQ
  char name[16];
  for (int k = 0; k < 40; ++k) {
    std::snprintf(name, sizeof name, "a/S%02d", k);
    songs.push_back(name);
  }
  for (int k = 0; k < 20; ++k) {
    std::snprintf(name, sizeof name, "c/N%02d", k);
    songs.push_back(name);
  }
  for (const std::string& s : songs) put_file(root / ("lib/" + s + ".SEQ"), titled_song(s.substr(2)).bytes());
  for (int k = 0; k < 5; ++k) put_file(root / ("lib/b/BAD" + std::to_string(k) + ".SEQ"), "not a song at all");
  for (const std::string& s : songs) set_age(root / ("lib/" + s + ".SEQ"), -1000);
  set_age(root / "rhythm.tbl", -1000);
  RunOptions o;
  o.cwd = root.path;
  o.env["SQRP_LANG"] = "en";
  ASSERT_EQ(run_sqrp({"--batch", "lib", "-oout", "-d"}, o).status, 1);  // the five that are no songs fail
  auto modified = [&](const std::string& s) {
    struct stat st;
    EXPECT_EQ(stat((root / ("out/" + s + ".RCP")).c_str(), &st), 0) << s;
    return st.st_mtim.tv_sec;
  };
  for (const bool stale_c : {false, true}) {
    SCOPED_TRACE(stale_c ? "folder c stale" : "all up to date");
    std::string first_out, first_err;
    for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=3", "--jobs=15"}) {
      SCOPED_TRACE(jobs);
      for (const std::string& s : songs)
        set_age(root / ("out/" + s + ".RCP"), stale_c && s.rfind("c/", 0) == 0 ? -2000 : -100);
      const long before = modified("a/S00");
      const RunResult r = run_sqrp({"--batch", "lib", "-oout", "-d", "--update", jobs}, o);
      EXPECT_EQ(r.status, 1);
      // The five that are no songs are numbered after folder a's 40; clean songs print nothing with -d.
      std::string expected = std::string("SQRP  Gei-Tassha -> RCM Ver2.3 file converter ") + SQRP_VERSION_TEXT + "\n";
      for (int k = 0; k < 5; ++k)
        expected += "[" + std::to_string(41 + k) + "/65] lib/b/BAD" + std::to_string(k) + ".SEQ -> out/b/BAD" +
                    std::to_string(k) + ".RCP\n  not converted.\n";
      expected += stale_c ? "20 converted, 0 converted with warnings, 5 failed, 40 skipped (T)\n"
                          : "0 converted, 0 converted with warnings, 5 failed, 60 skipped (T)\n";
      for (int k = 0; k < 5; ++k)
        expected += "  failed: lib/b/BAD" + std::to_string(k) + ".SEQ: File <lib/b/BAD" + std::to_string(k) +
                    ".SEQ> is only 17 bytes: too short for a Gei-Tassha song.\n";
      expected += stale_c ? "40 songs up to date\n" : "60 songs up to date\n";
      EXPECT_EQ(without_time(r.out), expected);
      if (first_out.empty()) {
        first_out = without_time(r.out);
        first_err = r.err;
      }
      EXPECT_EQ(without_time(r.out), first_out);
      EXPECT_EQ(r.err, first_err);
      for (const std::string& s : songs) EXPECT_EQ(modified(s) > before, stale_c && s.rfind("c/", 0) == 0) << s;
    }
  }
}
