// Shared helpers of the test suite that run the real binary; building songs,
// reading the output back and in-process runs come from the test kit.
#pragma once
#include <array>
#include <cstdio>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "captured_report.h"
#include "harness.h"
#include "rcp_file.h"
#include "song_builder.h"
#include "tables.h"
#include "test_output.h"

namespace test {

using namespace testkit;

// UTF-8 text as the console's Shift-JIS (code page 932) bytes.
std::string sjis(std::string_view utf8);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool file_exists(const std::string& path);

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  // Names of the entries, sorted.
  std::vector<std::string> entries() const;
};
// Names of the entries of a directory, sorted; none when it cannot be read.
std::vector<std::string> list_directory(const std::string& path);

// Writes `bytes` at `path`, making the folders on the way.
void put_file(const std::string& path, const std::string& bytes);
// Every regular file below `root`, by its path relative to it, with its bytes.
std::map<std::string, std::string> files_below(const std::string& root);
// A short song of two notes with `title`.
SeqSong titled_song(const std::string& title);
// A song of random events: notes, measure ends, controls, Roland and
// partial-reserve events, the odd uninterpretable one; sometimes cut short.
Bytes generated_song(std::mt19937& rng);

// The program the tests run: SQRP_TEST_BINARY when set (sqrp.exe, say),
// else the one built here. SQRP_TEST_RUNNER, when set, holds the words put
// before it ("wine").
std::string sqrp_binary();
std::vector<std::string> runner_words();
// True when the program under test is the Windows one.
bool windows_binary();
// Skips a test of behaviour only a POSIX host has, saying why.
#define SKIP_ON_WINDOWS_BINARY(why) \
  do {                              \
    if (::test::windows_binary()) GTEST_SKIP() << "not on Windows: " << (why); \
  } while (0)

// In a child process: becomes the program with `args`. Never returns.
[[noreturn]] void exec_sqrp(const std::vector<std::string>& args);

// The environment of a child: each name set to a value, or removed.
using Env = std::map<std::string, std::optional<std::string>>;
// In a child, before exec: applies `env` to the environment.
void apply_environment(const Env& env);

struct RunOptions {
  std::string cwd;                          // default: the current directory
  Env env;                                  // nullopt unsets
  std::string stdin_path = "/dev/null";     // empty: stdin closed
  long long file_size_limit = -1;           // RLIMIT_FSIZE in bytes
  long long memory_limit = -1;              // RLIMIT_AS in bytes; not applied through a
                                            // runner (wine reserves more than any limit here)
  double timeout_seconds = 20;
  bool native = false;  // the program built here, whatever SQRP_TEST_BINARY names
};

struct RunResult {
  int status = -1;       // exit status, or -signal when killed
  std::string out, err;
  double seconds = 0;
};

// Runs the built sqrp with the given words. The console encoding is left to
// the program (not a terminal, so Shift-JIS) unless env sets it.
RunResult run_sqrp(const std::vector<std::string>& args, const RunOptions& options = {});

// The banner line as the program prints it, in UTF-8: without its colours
// into a file or a pipe, with them on a terminal.
std::string banner_utf8();
std::string coloured_banner_utf8();

// A stream that collects what the program writes to it.
struct Capture {
  std::FILE* f = std::tmpfile();
  Capture() = default;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() { std::fclose(f); }
  std::string text() const;  // everything written so far
};

// A fresh working folder holding `song` as SONG.SEQ and, unless told not to,
// the default rhythm table as rhythm.tbl; runs the binary in it.
struct SongFolder {
  TempDir dir;
  explicit SongFolder(const Bytes& song = SeqSong{}.bytes(), bool with_table = true);
  explicit SongFolder(const SeqSong& song, bool with_table = true) : SongFolder(song.bytes(), with_table) {}
  std::string operator/(const std::string& name) const { return dir / name; }
  const std::string& path() const { return dir.path; }
  std::vector<std::string> entries() const { return dir.entries(); }
  // Runs sqrp in the folder, or in options.cwd when that is set.
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) const;
};

struct Converted {
  RunResult run;
  Bytes rcp;                          // SONG.RCP, empty when none was left
  std::vector<std::string> entries;   // the directory after the run
};
// Runs `sqrp SONG extra...` in a fresh directory holding `seq` as SONG.SEQ
// and the default rhythm table as rhythm.tbl; `files` adds files or replaces
// the table.
Converted convert_song(const Bytes& seq, const std::vector<std::string>& extra = {},
                       const std::map<std::string, std::string>& files = {}, RunOptions options = {});
inline Converted convert_song(const SeqSong& song, const std::vector<std::string>& extra = {},
                              const std::map<std::string, std::string>& files = {}, RunOptions options = {}) {
  return convert_song(song.bytes(), extra, files, options);
}

// A conversion that succeeded and left a well-formed file.
void expect_converted(const Converted& c);
// A conversion that failed and left nothing but its inputs behind.
void expect_failed(const Converted& c);

}  // namespace test
