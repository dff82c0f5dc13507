#include "support.h"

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
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test {

std::string sjis(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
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
  return lstat(path.c_str(), &st) == 0;
}

namespace {
void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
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
  std::sort(names.begin(), names.end());
  return names;
}

RunResult run_sqrp(const std::vector<std::string>& args, const RunOptions& options) {
  TempDir io;
  std::string out_path = io / "stdout", err_path = io / "stderr";
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : options.env) {
      if (v)
        setenv(k.c_str(), v->c_str(), 1);
      else
        unsetenv(k.c_str());
    }
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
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
      rlimit rl{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (options.memory_limit >= 0) {
      rlimit rl{static_cast<rlim_t>(options.memory_limit), static_cast<rlim_t>(options.memory_limit)};
      setrlimit(RLIMIT_AS, &rl);
    }
    std::vector<char*> argv;
    std::string bin = SQRP_BINARY;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > options.timeout_seconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  RunResult result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

std::string banner_utf8() {
  return "\x1b[46mＳＱＲＰ　芸達者→RCM Ver2.3ファイルコンバーター " SQRP_VERSION_TEXT "\x1b[m\n";
}

Bytes step_record(const std::array<std::uint8_t, 12>& levels, std::uint8_t step) {
  std::uint64_t n = 0;
  for (int i = 0; i < 12; ++i) n = n << 3 | (levels[static_cast<std::size_t>(i)] & 7);
  Bytes r(6, '\0');
  r[0] = static_cast<char>((n >> 32) & 0x0F);
  r[1] = static_cast<char>((n >> 24) & 0xFF);
  r[2] = static_cast<char>((n >> 16) & 0xFF);
  r[3] = static_cast<char>((n >> 8) & 0xFF);
  r[4] = static_cast<char>(n & 0xFF);
  r[5] = static_cast<char>(step);
  return r;
}

Bytes ev(std::uint8_t code, std::uint8_t step, std::uint8_t p0, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3,
         std::uint8_t b6, std::uint8_t b7) {
  const std::uint8_t b[8] = {code, step, p0, p1, p2, p3, b6, b7};
  return Bytes(reinterpret_cast<const char*>(b), 8);
}

SeqSong::SeqSong() : header(697, '\0') {
  set_text(0, "SEQ");
  set(626, 48);   // timebase
  set(655, 120);  // tempo
  set(657, 4);
  set(658, 4);
  for (int k = 0; k < 8; ++k) set(104 + 29 * static_cast<std::size_t>(k), static_cast<std::uint8_t>(k + 1));
  set(104 + 29 * 8, 10);
}

void SeqSong::set_text(std::size_t offset, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) header[offset + i] = text[i];
}

Bytes SeqSong::bytes() const {
  Bytes out = header;
  if (raw_patterns) {
    out += *raw_patterns;
  } else {
    for (const Pattern& p : patterns) {
      out.append(reinterpret_cast<const char*>(p.instruments.data()), 12);
      for (const PatternStep& s : p.steps) out += step_record(s.levels, s.step);
      out += Bytes("\x80\0\0\0\0\0", 6);
    }
    out += Bytes("\xFF\0\0\0\0\0", 6);
  }
  for (const Bytes& t : tracks) out += t + ev(0xFF);
  if (raw_after_tracks) {
    out += *raw_after_tracks;
  } else {
    for (auto [n, v] : sequence) {
      out += static_cast<char>(n);
      out += static_cast<char>(v);
    }
    out += Bytes("\xFF\0", 2);
  }
  return out;
}

std::string rhythm_table(const std::vector<std::tuple<std::string, int, int>>& lines) {
  std::string s;
  for (const auto& [name, gate, note] : lines) s += name + "\t" + std::to_string(gate) + " " + std::to_string(note) + "\n";
  return s;
}

std::string default_rhythm_table() {
  std::vector<std::tuple<std::string, int, int>> lines;
  for (int i = 1; i <= 70; ++i) lines.emplace_back("drum" + std::to_string(i), i, 30 + i);
  return rhythm_table(lines);
}

std::string check_structure(const Bytes& file) {
  if (file.size() < 1414) return "shorter than the header";
  if (file.compare(0, 32, Bytes("RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0", 32)) != 0) return "bad magic";
  std::size_t pos = 1414;
  for (int t = 1; t <= 18; ++t) {
    if (pos + 48 > file.size()) return "track " + std::to_string(t) + " missing";
    std::size_t len = static_cast<std::uint8_t>(file[pos]) | static_cast<std::uint8_t>(file[pos + 1]) << 8;
    if (static_cast<std::uint8_t>(file[pos + 2]) != t) return "track " + std::to_string(t) + " has a wrong number";
    if (len < 48 || (len - 44) % 4 != 0 || pos + len > file.size())
      return "track " + std::to_string(t) + " has a bad length " + std::to_string(len);
    if (file.compare(pos + len - 4, 4, "\xFE\xFE\xFE\xFE") != 0)
      return "track " + std::to_string(t) + " does not end in an end mark";
    pos += len;
  }
  if (pos != file.size()) return "bytes after track 18";
  return "";
}

RcpFile parse_rcp(const Bytes& file) {
  RcpFile r;
  r.header = file.substr(0, 1414);
  std::size_t pos = 1414;
  for (int t = 1; t <= 18 && pos + 44 <= file.size(); ++t) {
    RcpTrack tr;
    tr.offset = pos;
    std::size_t len = static_cast<std::uint8_t>(file[pos]) | static_cast<std::uint8_t>(file[pos + 1]) << 8;
    tr.header = file.substr(pos, 44);
    for (std::size_t e = pos + 44; e + 4 <= pos + len && e + 4 <= file.size(); e += 4)
      tr.events.push_back(e4(static_cast<std::uint8_t>(file[e]), static_cast<std::uint8_t>(file[e + 1]),
                             static_cast<std::uint8_t>(file[e + 2]), static_cast<std::uint8_t>(file[e + 3])));
    r.tracks.push_back(tr);
    pos += len < 44 ? 44 : len;
  }
  return r;
}

std::string hex(std::string_view bytes) {
  std::string s;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

std::array<std::uint8_t, 4> e4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return {a, b, c, d}; }

std::string Capture::text() const {
  std::fflush(f);
  long end = std::ftell(f);
  std::string s(static_cast<std::size_t>(end), '\0');
  std::rewind(f);
  s.resize(std::fread(s.data(), 1, s.size(), f));
  std::fseek(f, 0, SEEK_END);
  return s;
}

Converted convert_song(const Bytes& seq, const std::vector<std::string>& extra,
                       const std::map<std::string, std::string>& files, RunOptions options) {
  TempDir dir;
  write_file(dir / "SONG.SEQ", seq);
  write_file(dir / "rhythm.tbl", default_rhythm_table());
  for (const auto& [name, content] : files) write_file(dir / name, content);
  std::vector<std::string> args = {"SONG"};
  args.insert(args.end(), extra.begin(), extra.end());
  options.cwd = dir.path;
  Converted c{run_sqrp(args, options), {}, {}};
  if (file_exists(dir / "SONG.RCP")) c.rcp = read_file(dir / "SONG.RCP");
  c.entries = dir.entries();
  return c;
}

void expect_converted(const Converted& c) {
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  ASSERT_EQ(check_structure(c.rcp), "");
}

void expect_failed(const Converted& c) {
  EXPECT_EQ(c.run.status, 1);
  EXPECT_EQ(c.entries, (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl"}));
}

Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string dump(const Events& events) {
  std::string s;
  for (const auto& e : events) {
    if (!s.empty()) s += " | ";
    s += hex(std::string_view(reinterpret_cast<const char*>(e.data()), 4));
  }
  return s;
}

}  // namespace test
