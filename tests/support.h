// Shared helpers of the test suite: running the real binary, building songs
// byte by byte, and reading the output back.
#pragma once
#include <array>
#include <cstdio>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test {

using Bytes = std::string;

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

struct RunOptions {
  std::string cwd;                          // default: the current directory
  std::map<std::string, std::optional<std::string>> env;  // nullopt unsets
  std::string stdin_path = "/dev/null";     // empty: stdin closed
  long long file_size_limit = -1;           // RLIMIT_FSIZE in bytes
  long long memory_limit = -1;              // RLIMIT_AS in bytes
  double timeout_seconds = 20;
};

struct RunResult {
  int status = -1;       // exit status, or -signal when killed
  std::string out, err;
  double seconds = 0;
};

// Runs the built sqrp with the given words. The console encoding is left to
// the program (not a terminal, so Shift-JIS) unless env sets it.
RunResult run_sqrp(const std::vector<std::string>& args, const RunOptions& options = {});

// The banner line as the program prints it, in UTF-8.
std::string banner_utf8();

// A stream that collects what the program writes to it.
struct Capture {
  std::FILE* f = std::tmpfile();
  Capture() = default;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() { std::fclose(f); }
  std::string text() const;  // everything written so far
};

// ---- Building songs ----

struct PatternStep {
  std::array<std::uint8_t, 12> levels{};
  std::uint8_t step = 0;
};
struct Pattern {
  std::array<std::uint8_t, 12> instruments{};
  std::vector<PatternStep> steps;
};

// The 6 bytes of a step record for these levels (0-7) and step time.
Bytes step_record(const std::array<std::uint8_t, 12>& levels, std::uint8_t step);
// An 8-byte event.
Bytes ev(std::uint8_t code, std::uint8_t step = 0, std::uint8_t p0 = 0, std::uint8_t p1 = 0, std::uint8_t p2 = 0,
         std::uint8_t p3 = 0, std::uint8_t b6 = 0, std::uint8_t b7 = 0);

struct SeqSong {
  Bytes header;                       // 697 bytes
  std::vector<Pattern> patterns;
  std::array<Bytes, 8> tracks;        // events without the 0xFF end event
  std::vector<std::pair<std::uint8_t, std::uint8_t>> sequence;  // without the 0xFF end entry
  // Raw bytes for the sections instead of the structured ones (when set).
  std::optional<Bytes> raw_patterns;
  std::optional<Bytes> raw_after_tracks;

  SeqSong();  // "SEQ", timebase 48, tempo 120, 4/4, key 0, channels 1-8 and 10
  void set(std::size_t offset, std::uint8_t value) { header[offset] = static_cast<char>(value); }
  void set_text(std::size_t offset, std::string_view text);
  // Builds the file. Each track ends with 0xFF, the sequence with 0xFF 0x00.
  Bytes bytes() const;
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

// A rhythm table whose line i (from 1) is "name<TAB>gate note".
std::string rhythm_table(const std::vector<std::tuple<std::string, int, int>>& lines);
// The table the end-to-end tests use unless they need another: 70 lines,
// line i named "drum<i>", gate i, note 30 + i.
std::string default_rhythm_table();

// A conversion that succeeded and left a well-formed file.
void expect_converted(const Converted& c);
// A conversion that failed and left nothing but its inputs behind.
void expect_failed(const Converted& c);

// ---- Reading output ----

struct RcpTrack {
  std::size_t offset = 0;            // start of the block in the file
  Bytes header;                      // 44 bytes
  std::vector<std::array<std::uint8_t, 4>> events;  // including the end mark
};
struct RcpFile {
  Bytes header;                      // 1414 bytes
  std::vector<RcpTrack> tracks;
};
// Checks the structure of a finished file: the magic, 18 blocks whose length
// equals their size and which end in FE FE FE FE, nothing after block 18.
// Returns an empty string when well formed, else what is wrong.
std::string check_structure(const Bytes& file);
RcpFile parse_rcp(const Bytes& file);   // the file must be well formed
std::string hex(std::string_view bytes);
using Events = std::vector<std::array<std::uint8_t, 4>>;
Events operator+(Events a, const Events& b);
std::string dump(const Events& events);  // "AA BB CC DD | ..."
std::array<std::uint8_t, 4> e4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

}  // namespace test
