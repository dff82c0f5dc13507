/*
 * Runs the converter as a child process on songs built in memory and hands back its exit status,
 * console bytes and output file. convert_song puts a song and a rhythm table in a temporary
 * folder, and run_sqrp forks, sets up the child's directory, environment, streams and limits, then
 * executes the binary, through a runner if one is configured. Whatever a test needs must be read
 * before its folder object is destroyed, since that deletes the folder. Environment changes for
 * one run belong in the child, after the fork, so that they never reach the next test.
 */
#include "support.h"

#include <filesystem>

#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test {

std::string sjis(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
  // Room to spare: あ is 3 bytes in UTF-8 and 2 in CP932, so the buffer is 14 bytes, o_left ends at
  // 12 and the final resize leaves 2.
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* o = out.data();
  std::size_t o_left = out.size();
  std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("not convertible to CP932");
  out.resize(out.size() - o_left);
  return out;
}

// A file that cannot be opened reads as an empty string, so a caller that must tell missing from
// empty asks file_exists first.
Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

namespace {
void remove_tree(const std::string& path) {
  struct stat st;
  // With lstat a link to a directory is unlinked below as a plain entry; following it would delete
  // files outside the tree.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken away the directory's permissions; without them its entries could be
    // neither listed nor removed, and rmdir would fail.
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") remove_tree(path + "/" + n);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}
}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/sqrp-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so tmpl holds the real path only after
  // this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}
TempDir::~TempDir() { remove_tree(path); }

std::vector<std::string> TempDir::entries() const { return list_directory(path); }

std::vector<std::string> list_directory(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir gives no fixed order. Sorting by byte value puts capitals first, which is why
  // expect_failed lists SONG.SEQ before rhythm.tbl.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
// The program reads its language, encoding and colours from the locale and
// these variables; every test starts from none of them (the C locale), so
// that what a test expects does not depend on the machine it runs on. A
// test that wants one sets it for its child.
const bool kNeutralLocale = [] {
  for (const char* var : {"LANG", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "SQRP_LANG", "SQRP_CONSOLE_ENCODING", "NO_COLOR"})
    unsetenv(var);
  return true;
}();
}  // namespace

void put_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  write_file(path, bytes);
}

std::map<std::string, std::string> files_below(const std::string& root) {
  std::map<std::string, std::string> files;
  // Keys are paths relative to root, so two trees in different places can be compared directly;
  // directories themselves leave no entry.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), root).string()] = read_file(e.path().string());
  return files;
}

// A song of random events: notes, measure ends, controls, Roland and
// partial-reserve events, the odd uninterpretable one; sometimes cut short.
Bytes generated_song(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto byte = [&] { return static_cast<std::uint8_t>(pick(256)); };
  SeqSong song;
  for (auto& track : song.tracks) {
    const int events = pick(60);
    for (int i = 0; i < events; ++i) {
      const int kind = pick(20);
      // A quarter of the draws force step 0, so that events at the same moment are common; the
      // rest give 0 to 47.
      const std::uint8_t step = static_cast<std::uint8_t>(pick(4) == 0 ? 0 : pick(48));
      // Kinds 0 to 11 make 12 events in 20 notes, with keys 36 to 83; kinds 18 and 19 both end in
      // the last branch.
      if (kind < 12)
        track += ev(static_cast<std::uint8_t>(36 + pick(48)), step, static_cast<std::uint8_t>(pick(60)), byte());
      else if (kind == 12)
        track += ev(0x80);
      else if (kind == 13)
        track += ev(0xA1, step, static_cast<std::uint8_t>(pick(128)), static_cast<std::uint8_t>(pick(128)));
      else if (kind == 14)
        track += ev(0xB3, step, 0x10, 0x00, 0x04, static_cast<std::uint8_t>(pick(128)));
      else if (kind == 15)
        track += ev(0xB4, step, 0, 0, 0, static_cast<std::uint8_t>(pick(128)));
      else if (kind == 16)
        track += ev(0x90) + ev(60, 6, 3, 90) + ev(0x91, static_cast<std::uint8_t>(pick(4)));
      else if (kind == 17)
        track += ev(0x82, step);  // a data warning
      else
        track += ev(0xC1, step, static_cast<std::uint8_t>(30 + pick(60)), 64);
    }
  }
  Pattern p;
  p.instruments = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0};
  PatternStep s;
  s.levels = {5, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  s.step = 24;
  p.steps = {s, s};
  song.patterns = {p};
  song.sequence = {{1, 100}, {1, 60}};
  Bytes bytes = song.bytes();
  // About one song in six is cut to a length from 0 to one byte less than the whole, so the cut
  // can fall in the header or leave nothing.
  if (pick(6) == 0) bytes.resize(static_cast<std::size_t>(pick(static_cast<int>(bytes.size()))));
  return bytes;
}

SeqSong titled_song(const std::string& title) {
  SeqSong s;
  s.set_text(3, title);
  s.tracks[0] = ev(60, 12, 6, 100) + ev(0x80) + ev(64, 12, 6, 90);
  return s;
}

std::string sqrp_binary() {
  const char* given = std::getenv("SQRP_TEST_BINARY");
  return given && *given ? given : SQRP_BINARY;
}

std::vector<std::string> runner_words() {
  // Found along PATH once, before any test changes PATH for its child.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    const char* runner = std::getenv("SQRP_TEST_RUNNER");
    std::istringstream in(runner ? runner : "");
    for (std::string word; in >> word;) w.push_back(word);
    // exec_sqrp uses execv, which does not search PATH, so a bare name is resolved here. With
    // PATH=/a:/b and "run -q", an executable /b/run gives {"/b/run", "-q"}; a name found nowhere
    // stays as it is.
    if (!w.empty() && w[0].find('/') == std::string::npos) {
      std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
      for (std::string dir; std::getline(path, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + w[0];
        if (access(candidate.c_str(), X_OK) == 0) {
          w[0] = candidate;
          break;
        }
      }
    }
    return w;
  }();
  return words;
}

bool windows_binary() {
  const std::string bin = sqrp_binary();
  // The size test comes first because compare throws when its start position lies past the end.
  return bin.size() >= 4 && bin.compare(bin.size() - 4, 4, ".exe") == 0;
}

// Looked up before any test changes PATH for a child it forks.
[[maybe_unused]] const bool kRunnerFound = !runner_words().empty();

// Replaces the calling process and never returns, so call it only in a forked child. Status 127
// means that the program could not be started.
void exec_sqrp(const std::vector<std::string>& args) {
  std::vector<std::string> words = runner_words();
  words.push_back(sqrp_binary());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// An entry without a value removes the variable, which differs from setting it to an empty string.
void apply_environment(const Env& env) {
  for (const auto& [k, v] : env) {
    if (v)
      setenv(k.c_str(), v->c_str(), 1);
    else
      unsetenv(k.c_str());
  }
}

RunResult run_sqrp(const std::vector<std::string>& args, const RunOptions& options) {
  TempDir io;
  // Output goes to files, not pipes, so a child that writes a lot cannot block while the parent
  // only waits.
  std::string out_path = io / "stdout", err_path = io / "stderr";
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    apply_environment(options.env);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    // A descriptor of 1 or 2 is already a standard stream here, and closing it would lose the
    // output.
    if (out > 2) close(out);
    if (err > 2) close(err);
    // Standard input last, so that a closed one really stays closed.
    if (options.stdin_path.empty()) {
      close(0);
    } else {
      int in = open(options.stdin_path.c_str(), O_RDONLY);
      dup2(in, 0);
      if (in != 0) close(in);
    }
    if (options.file_size_limit >= 0) {
      // The limit covers every file the child writes, its captured stdout and stderr included.
      rlimit rl{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    // With a runner the address space limit would bind the runner too, so it is skipped unless the
    // run is native.
    if (options.memory_limit >= 0 && (runner_words().empty() || options.native)) {
      rlimit rl{static_cast<rlim_t>(options.memory_limit), static_cast<rlim_t>(options.memory_limit)};
      setrlimit(RLIMIT_AS, &rl);
    }
    if (options.native) {
      // A native run takes the built-in path, passing over both the runner and SQRP_TEST_BINARY.
      std::vector<std::string> words = {SQRP_BINARY};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    exec_sqrp(args);
  }
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child runs, which lets the loop check the timeout between short
    // sleeps.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > options.timeout_seconds) {
      kill(pid, SIGKILL);
      // The killed child must still be reaped; this also fills status, so a timeout is reported as
      // -9.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  RunResult result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // An exit gives its code, 0 or more, and a death by signal the negated signal number, so the two
  // cannot be confused.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

std::string coloured_banner_utf8() {
  return "\x1b[46mＳＱＲＰ　芸達者→RCM Ver2.3ファイルコンバーター " SQRP_VERSION_TEXT "\x1b[m\n";
}

std::string banner_utf8() { return "ＳＱＲＰ　芸達者→RCM Ver2.3ファイルコンバーター " SQRP_VERSION_TEXT "\n"; }

std::string Capture::text() const {
  std::fflush(f);
  long end = std::ftell(f);
  std::string s(static_cast<std::size_t>(end), '\0');
  std::rewind(f);
  s.resize(std::fread(s.data(), 1, s.size(), f));
  // Back to the end, so that later writes append and the next call's ftell again gives the full
  // length.
  std::fseek(f, 0, SEEK_END);
  return s;
}

SongFolder::SongFolder(const Bytes& song, bool with_table) {
  write_file(dir / "SONG.SEQ", song);
  if (with_table) write_file(dir / "rhythm.tbl", default_rhythm_table());
}

RunResult SongFolder::run(const std::vector<std::string>& args, RunOptions options) const {
  if (options.cwd.empty()) options.cwd = dir.path;
  return run_sqrp(args, options);
}

Converted convert_song(const Bytes& seq, const std::vector<std::string>& extra,
                       const std::map<std::string, std::string>& files, RunOptions options) {
  SongFolder dir(seq);
  // Written after the song and the default table, so an entry named rhythm.tbl replaces that
  // table.
  for (const auto& [name, content] : files) write_file(dir / name, content);
  std::vector<std::string> args = {"SONG"};
  args.insert(args.end(), extra.begin(), extra.end());
  options.cwd = dir.path();
  Converted c{dir.run(args, options), {}, {}};
  // Without an output file rcp stays empty, which tests of refused songs rely on.
  if (file_exists(dir / "SONG.RCP")) c.rcp = read_file(dir / "SONG.RCP");
  c.entries = dir.entries();
  return c;
}

void expect_converted(const Converted& c) {
  // ASSERT leaves only this function, so the calling test goes on after a failure.
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  ASSERT_EQ(check_structure(c.rcp), "");
}

void expect_failed(const Converted& c) {
  EXPECT_EQ(c.run.status, 1);
  // The exact listing shows that no partial output stayed behind; it also means that a run given
  // extra files cannot pass.
  EXPECT_EQ(c.entries, (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl"}));
}

}  // namespace test
