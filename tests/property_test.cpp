// Properties over many inputs: whatever the song bytes, a run either succeeds
// with a well-formed file or fails with status 1 and leaves nothing behind;
// a write that fails anywhere is reported once and fails the run. Most runs
// are in-process for speed; a sample goes through the real binary.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "cli/command_line.h"
#include "support.h"

using namespace test;

#if defined(__SANITIZE_ADDRESS__)
#define SQRP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SQRP_TEST_ASAN 1
#endif
#endif

namespace {

// ---- In-process runs ----

struct RunSetup {
  std::string table_path;
  sqrp::Options options;
  long long write_limit = -1;
  int fail_write = -1;  // 1-based number of the write call that fails
  std::array<bool, 8> maps_in_use{};
  sqrp::ProgramMap map{};
};

using InRun = HarnessRun;

// The run sequence of the program on a song in memory, the output in memory.
InRun run_in_process(const Bytes& seq, const RunSetup& s) {
  HarnessSetup h;
  h.options = s.options;
  h.options.rhythm_file_name = s.table_path;
  h.write_limit = s.write_limit;
  h.fail_write = s.fail_write;
  for (std::size_t k = 0; k < 8; ++k)
    if (s.maps_in_use[k]) h.maps[k] = s.map;
  return convert_in_memory(seq, h);
}

// ---- A realistic song ----

// Notes, measures, repeats, program and control changes, a partial-reserve
// run that becomes user exclusive 1, one with another address, one broken by
// a note, and a rhythm part of two patterns played three times.
struct Realistic {
  SeqSong song;
  Bytes bytes;
  // Where each record that the pattern loader reads begins, and whether it is
  // read as a head (true) or as a step (false).
  std::vector<std::pair<std::size_t, bool>> pattern_records;
  std::size_t patterns_begin = 697, tracks_begin = 0, sequence_begin = 0;
};

Pattern make_pattern(std::array<std::uint8_t, 12> instruments, std::vector<std::pair<std::array<std::uint8_t, 12>, int>> steps) {
  Pattern p;
  p.instruments = instruments;
  for (auto& [levels, t] : steps) p.steps.push_back(PatternStep{levels, static_cast<std::uint8_t>(t)});
  return p;
}

Realistic realistic_song() {
  Realistic r;
  SeqSong& s = r.song;
  s.set_text(3, "Property Song");
  s.set_text(105, "Piano");
  s.set_text(365, "A song for the property tests");
  s.patterns = {make_pattern({0, 2, 5}, {{{6, 4, 0}, 24}, {{0, 3, 0}, 24}, {{5, 4, 7}, 24}, {{0, 0, 0}, 24}}),
                make_pattern({1, 1, 3, 69}, {{{7, 0, 2, 1}, 48}, {{0, 7, 0, 0}, 48}}),
                make_pattern({4}, {})};
  Bytes t1 = ev(0xA0, 0, 5) + ev(0xA1, 0, 7, 100) + ev(0xB3, 0, 0x10, 0x00, 0x04, 3);
  for (int v : {4, 3, 2, 2, 2, 2, 2, 0}) t1 += ev(0xB4, 0, 0, 0, 0, static_cast<std::uint8_t>(v));
  for (int k = 0; k < 4; ++k) t1 += ev(static_cast<std::uint8_t>(60 + k), 48, 48, 100) + (k % 2 ? ev(0x80) : Bytes());
  s.tracks[0] = t1;
  s.tracks[1] = ev(0x90) + ev(36, 96, 90, 90) + ev(36, 96, 96, 127) + ev(0x91, 2) + ev(0xA4, 12, 0, 64) +
                ev(0xB3, 5, 0x10, 0x00, 0x16, 100) + ev(0xB4, 2, 0, 0, 0, 80) + ev(0x80);
  s.tracks[2] = ev(0xB3, 0, 0x52, 0x00, 0x04, 1) + ev(0xB4, 1, 0, 0, 0, 2) + ev(0xB4, 1, 0, 0, 0, 3) +
                ev(67, 24, 12, 64) + ev(0xC1, 0, 100) + ev(0xC0, 0, 3);
  s.tracks[3] = ev(0xB0, 3, 0, 0, 1, 2) + ev(0xB2, 0, 4, 2, 9, 9) + ev(0xA2, 4, 30) + ev(0xA3, 4, 60, 30);
  s.sequence = {{1, 100}, {2, 90}, {1, 64}, {3, 10}};
  r.bytes = s.bytes();

  std::size_t o = r.patterns_begin;
  for (const Pattern& p : s.patterns) {
    r.pattern_records.push_back({o, true});
    r.pattern_records.push_back({o + 6, true});
    o += 12;
    for (std::size_t k = 0; k <= p.steps.size(); ++k, o += 6) r.pattern_records.push_back({o, false});
  }
  r.pattern_records.push_back({o, true});  // the section end, where a head is expected
  o += 6;
  r.tracks_begin = o;
  for (const Bytes& t : s.tracks) o += t.size() + 8;
  r.sequence_begin = o;
  EXPECT_EQ(o + 2 * s.sequence.size() + 2, r.bytes.size());
  return r;
}

struct Fixture {
  TempDir dir;
  std::string table = dir / "rhythm.tbl";
  Fixture() { write_file(table, default_rhythm_table()); }
  RunSetup setup() const {
    RunSetup s;
    s.table_path = table;
    return s;
  }
};

std::string failure_text(const Realistic& r, std::size_t length) {
  // The first byte missing decides which reader meets the end of the file.
  if (length < r.patterns_begin)  // a short header: the song's size is named
    return sjis("ファイル<SONG.SEQ>は" + std::to_string(length) + "バイトしかないので、芸達者のデータには短すぎます。\n");
  if (length < r.tracks_begin) {
    bool head = true;
    for (auto [offset, is_head] : r.pattern_records)
      if (offset <= length) head = is_head;
    return head ? sjis("リズムパターンの読み込みに失敗しました。\n")
                : sjis("リズムパターンの途中で終わってしまいました。\nリズムパターンの読み込みに失敗しました。\n");
  }
  if (length < r.sequence_begin) {
    // Inside the tracks, all of 8-byte events: the event holding the first
    // missing byte is named, with its track and the song's size.
    const std::size_t cut = r.tracks_begin + (length - r.tracks_begin) / 8 * 8;
    std::size_t track = 1, end = r.tracks_begin + r.song.tracks[0].size() + 8;
    while (cut >= end) end += r.song.tracks[track++].size() + 8;
    return sjis("曲がトラック" + std::to_string(track) + "の途中で終わっています。（" + std::to_string(cut) +
                "バイト目まで、全" + std::to_string(length) + "バイト）\n");
  }
  return sjis("ファイルが読み込めません。\n");
}

const std::string kWriteWarning = sjis("ファイルに書き込めません（警告）。\n");

}  // namespace

TEST(Properties, EveryTruncationOfARealisticSongFailsWithTheMessageOfItsSection) {
  Fixture fx;
  const Realistic r = realistic_song();
  const InRun full = run_in_process(r.bytes, fx.setup());
  ASSERT_EQ(full.status, 0) << full.err;
  ASSERT_EQ(full.err, "");
  ASSERT_EQ(check_structure(full.file), "");
  // Slot 1 holds the LA run; track 1's events start with the program and
  // control change, then its call [0x90, 0, 1, 0] after the gate pass.
  ASSERT_EQ(full.file.substr(0x406, 10), "LA PARTIAL");
  ASSERT_EQ(hex(full.file.substr(1414 + 44, 12)), "EC 00 05 00 EB 00 07 64 90 00 01 00");

  for (std::size_t length = 0; length < r.bytes.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    InRun cut = run_in_process(r.bytes.substr(0, length), fx.setup());
    ASSERT_EQ(cut.status, 1);
    ASSERT_EQ(cut.err, failure_text(r, length));
    if (length >= r.patterns_begin && length < r.tracks_begin && cut.err.find(sjis("途中")) == std::string::npos) {
      EXPECT_NE(cut.out.find(sjis("先頭で終わってしまいました。\n")), std::string::npos);
    }
  }
  // Bytes after the rhythm sequence's end entry are never read.
  InRun longer = run_in_process(r.bytes + Bytes(100, '\xAB'), fx.setup());
  EXPECT_EQ(longer.status, 0);
  EXPECT_EQ(longer.file, full.file);
}

// The bundled example song, with its own rhythm table: whole it converts into
// a well-formed file with its partial-reserve run in user exclusive 1; cut
// anywhere it fails, as every section needs its end mark.
TEST(Properties, EveryTruncationOfTheExampleSongFails) {
  const Bytes song = read_file(SQRP_SOURCE_DIR "/examples/EXAMPLE.SEQ");
  ASSERT_GT(song.size(), 697u);
  RunSetup s;
  s.table_path = SQRP_SOURCE_DIR "/examples/rhythm.tbl";
  const InRun whole = run_in_process(song, s);
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
  ASSERT_EQ(check_structure(whole.file), "");
  EXPECT_EQ(whole.file.substr(0x406, 10), "LA PARTIAL");
  for (std::size_t length = 0; length < song.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    const InRun cut = run_in_process(song.substr(0, length), s);
    ASSERT_EQ(cut.status, 1);
  }
}

TEST(Properties, AWriteLimitAnywhereFailsTheRunWithOneWarning) {
  Fixture fx;
  const Realistic r = realistic_song();
  const InRun full = run_in_process(r.bytes, fx.setup());
  ASSERT_EQ(full.status, 0);
  const long long size = static_cast<long long>(full.file.size());
  // Every limit short of the whole file; the header is rewritten only within
  // bytes already written, so no limit can fail that rewrite alone.
  for (long long limit = 0; limit <= size + 1; ++limit) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    RunSetup s = fx.setup();
    s.write_limit = limit;
    InRun run = run_in_process(r.bytes, s);
    if (limit < size) {
      ASSERT_EQ(run.status, 1);
      ASSERT_EQ(run.err, kWriteWarning);
    } else {
      ASSERT_EQ(run.status, 0) << run.err;
      ASSERT_EQ(run.err, "");
      ASSERT_EQ(run.file, full.file);
    }
  }
}

TEST(Properties, AFailedWriteCallAnywhereFailsTheRunWithOneWarning) {
  Fixture fx;
  const Realistic r = realistic_song();
  const InRun full = run_in_process(r.bytes, fx.setup());
  ASSERT_EQ(full.status, 0);
  // Writes at offset 0: the first header, its rewrite for the new slot 1 (the
  // only user exclusive of the song) and the final rewrite.
  std::vector<int> at_zero;
  for (std::size_t k = 0; k < full.write_offsets.size(); ++k)
    if (full.write_offsets[k] == 0) at_zero.push_back(static_cast<int>(k) + 1);
  ASSERT_EQ(at_zero.size(), 3u);

  for (int k = 1; k <= static_cast<int>(full.write_offsets.size()); ++k) {
    SCOPED_TRACE("write call " + std::to_string(k) + " of " + std::to_string(full.write_offsets.size()) +
                 " at offset " + std::to_string(full.write_offsets[static_cast<std::size_t>(k - 1)]));
    RunSetup s = fx.setup();
    s.fail_write = k;
    InRun run = run_in_process(r.bytes, s);
    // The header rewrite for the new slot is no exception: with the slot
    // registered, an output without it cannot be completed.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kWriteWarning);
  }
}

namespace {

// Random songs: mostly well framed, with event codes, patterns and sequence
// entries drawn from everything the readers distinguish, then sometimes cut
// or with a few bytes changed.
struct SongGenerator {
  std::mt19937 rng;
  explicit SongGenerator(unsigned seed) : rng(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(pick(0, 255)); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  Bytes event() {
    static constexpr std::uint8_t codes[] = {0x80, 0x81, 0x90, 0x91, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xB0, 0xB1, 0xB2,
                                             0xB3, 0xB4, 0xC0, 0xC1, 0xC2, 0xFD, 0x82, 0xC5, 0xFE, 0xFC};
    std::uint8_t code = chance(50) ? static_cast<std::uint8_t>(pick(0, 127)) : codes[pick(0, sizeof codes - 1)];
    Bytes e = ev(code, chance(30) ? 0 : byte(), byte(), byte(), byte(), byte(), byte(), byte());
    if (code == 0xB3 && chance(70)) {
      // A partial-reserve address and usually a run of 0xB4 values after it.
      e[2] = chance(50) ? 0x10 : 0x52;
      e[3] = 0;
      e[4] = 4;
      int run = chance(60) ? 8 : pick(0, 9);
      for (int k = 0; k < run; ++k) e += ev(0xB4, byte(), 0, 0, 0, static_cast<std::uint8_t>(pick(0, 3)));
    }
    if (code == 0xB2 && chance(70)) {
      e[2] = static_cast<std::uint8_t>(pick(0, 7));
      e[3] = static_cast<std::uint8_t>(pick(0, 4));
    }
    return e;
  }

  Bytes song() {
    if (chance(5)) {  // plain noise
      Bytes b(static_cast<std::size_t>(pick(0, 2000)), '\0');
      for (char& c : b) c = static_cast<char>(byte());
      if (chance(50) && b.size() >= 3) b.replace(0, 3, "SEQ");
      return b;
    }
    SeqSong s;
    for (int i = 3; i < 697; ++i)
      if (chance(10)) s.set(static_cast<std::size_t>(i), byte());
    if (chance(20)) s.set(104 + 29 * static_cast<std::size_t>(pick(0, 8)), static_cast<std::uint8_t>(pick(17, 254)));
    s.set(626, std::array<std::uint8_t, 5>{24, 48, 96, 48, 120}[static_cast<std::size_t>(pick(0, 4))]);
    s.set(656, static_cast<std::uint8_t>(pick(0, 40)));
    int patterns = pick(0, 6);
    for (int p = 0; p < patterns; ++p) {
      Pattern pat;
      for (auto& i : pat.instruments) i = static_cast<std::uint8_t>(chance(90) ? pick(0, 69) : pick(70, 254));
      int steps = chance(90) ? pick(0, 24) : pick(25, 30);
      for (int k = 0; k < steps; ++k) {
        PatternStep st;
        for (auto& l : st.levels) l = static_cast<std::uint8_t>(chance(40) ? pick(0, 7) : 0);
        st.step = byte();
        pat.steps.push_back(st);
      }
      s.patterns.push_back(pat);
    }
    for (auto& t : s.tracks) {
      int n = chance(20) ? 0 : pick(0, 40);
      for (int k = 0; k < n; ++k) t += event();
    }
    int calls = pick(0, 12);
    for (int k = 0; k < calls; ++k)
      s.sequence.push_back({static_cast<std::uint8_t>(chance(90) ? pick(1, patterns + 1) : byte()), byte()});
    Bytes b = s.bytes();
    if (chance(25)) b.resize(static_cast<std::size_t>(pick(0, static_cast<int>(b.size()))));
    if (chance(25))
      for (int k = pick(1, 4); k > 0 && !b.empty(); --k) b[static_cast<std::size_t>(pick(0, static_cast<int>(b.size()) - 1))] = static_cast<char>(byte());
    return b;
  }

  sqrp::Options options() {
    sqrp::Options o;
    o.skip_fb01 = chance(30);
    o.skip_mt32 = chance(30);
    o.skip_tx = chance(30);
    o.no_user_exclusive = chance(30);
    o.timebase_for_midifile = chance(30);
    o.messages_on = chance(50);
    return o;
  }
};

}  // namespace

TEST(Properties, GeneratedSongsGiveAWellFormedFileOrStatusOne) {
  Fixture fx;
  SongGenerator gen(20240605);
  int converted = 0;
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE("generated song " + std::to_string(i));
    Bytes song = gen.song();
    RunSetup s = fx.setup();
    s.options = gen.options();
    if (gen.chance(30)) {
      for (auto& f : s.maps_in_use) f = gen.chance(50);
      for (std::size_t k = 0; k < s.map.size(); ++k) s.map[k] = static_cast<std::uint8_t>(127 - k);
    }
    InRun run = run_in_process(song, s);
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status;
    if (run.status == 0) {
      ++converted;
      ASSERT_EQ(check_structure(run.file), "") << hex(song.substr(0, 64));
    }
  }
  // The generator is meant to reach the success path often, not only the errors.
  EXPECT_GT(converted, 100);
}

namespace {

bool has_temp_file(const TempDir& dir) {
  for (const std::string& n : dir.entries())
    if (n.rfind(".sqrp-", 0) == 0) return true;
  return false;
}

// End-to-end run with an earlier output at the output path. Memory: 64 MiB of
// address space for the whole process. The converter holds at most one melody
// track's events (16,372 events of 4 bytes), 254 patterns of 24 steps, and the
// header images, all well under a megabyte; the rest is the C++ runtime.
// AddressSanitizer reserves terabytes of shadow address space, so the limit
// applies only to a build without it.
constexpr long long kMemoryLimit = 64ll << 20;

void check_end_to_end(const Bytes& song, const std::vector<std::string>& extra = {}) {
  SongFolder dir(song);
  const Bytes earlier = "an earlier output, kept unless a conversion succeeds";
  write_file(dir / "SONG.RCP", earlier);
  RunOptions o;
#ifndef SQRP_TEST_ASAN
  o.memory_limit = kMemoryLimit;
#endif
  std::vector<std::string> args = {"SONG", "-d"};
  args.insert(args.end(), extra.begin(), extra.end());
  RunResult r = dir.run(args, o);
  ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
  EXPECT_EQ(r.out.find(sjis("メモリが足りません。")), std::string::npos);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"SONG.RCP", "SONG.SEQ", "rhythm.tbl"}));
  EXPECT_FALSE(has_temp_file(dir.dir));
  if (r.status == 0)
    EXPECT_EQ(check_structure(read_file(dir / "SONG.RCP")), "");
  else
    EXPECT_EQ(read_file(dir / "SONG.RCP"), earlier);
}

}  // namespace

TEST(Properties, EndToEndSampleOfTruncationsAndGeneratedSongs) {
  const Realistic r = realistic_song();
  // One cut in each reader's territory, and the whole song.
  for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{696}, std::size_t{700}, r.tracks_begin - 1,
                             r.tracks_begin + 20, r.sequence_begin - 1, r.sequence_begin + 1, r.bytes.size() - 1,
                             r.bytes.size()}) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    check_end_to_end(r.bytes.substr(0, length));
  }
  SongGenerator gen(77);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE("generated song " + std::to_string(i));
    check_end_to_end(gen.song());
  }
}

TEST(Properties, OversizedTracksStayWithinTheTimeAndMemoryBounds) {
  SKIP_ON_WINDOWS_BINARY("an address space limit (RLIMIT_AS) is POSIX, and wine needs more");
  // Track 1 with more events than a 16-bit block length can describe, and a
  // rhythm sequence that plays a full 24-step, 12-slot pattern until track 9
  // overflows: both fail with status 1 within the bounds.
  SeqSong melody;
  for (int i = 0; i < 17000; ++i) melody.tracks[0] += ev(static_cast<std::uint8_t>(i % 128), 1, 1, 64);
  SeqSong rhythm;
  Pattern p;
  for (auto& i : p.instruments) i = 1;
  for (int k = 0; k < 24; ++k) {
    PatternStep s;
    s.levels.fill(3);
    s.step = 6;
    p.steps.push_back(s);
  }
  rhythm.patterns = {p};
  for (int k = 0; k < 100; ++k) rhythm.sequence.push_back({1, 90});
  for (const SeqSong* s : {&melody, &rhythm}) {
    SongFolder dir(*s);
    RunOptions o;
#ifndef SQRP_TEST_ASAN
    o.memory_limit = kMemoryLimit;
#endif
    RunResult r = dir.run({"SONG", "-d"}, o);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, sjis(banner_utf8()));  // in particular no "out of memory"
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl"}));
  }
}

TEST(Properties, AFileSizeLimitAnywhereLeavesNothingBehind) {
  SKIP_ON_WINDOWS_BINARY("a file size limit (RLIMIT_FSIZE) is POSIX");
  // The real disk-full case: RLIMIT_FSIZE on the process. The limit binds the
  // captured standard output and error too, so it starts above their size.
  const Realistic r = realistic_song();
  SongFolder dir(r.bytes);
  RunOptions o;
  RunResult ok = dir.run({"SONG", "-d"}, o);
  ASSERT_EQ(ok.status, 0) << ok.err;
  const Bytes full = read_file(dir / "SONG.RCP");
  const Bytes earlier = "kept";
  const long long size = static_cast<long long>(full.size());
  std::vector<long long> limits = {200, 1413, 1414, 1415, 1458, 1459, size - 49, size - 48, size - 1, size, size + 1};
  for (long long limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    write_file(dir / "SONG.RCP", earlier);
    o.file_size_limit = limit;
    RunResult run = dir.run({"SONG", "-d"}, o);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"SONG.RCP", "SONG.SEQ", "rhythm.tbl"}));
    if (limit < size) {
      EXPECT_EQ(run.status, 1);
      // Wherever the stream buffer surfaces the failure, it is reported once.
      EXPECT_EQ(run.err, kWriteWarning);
      EXPECT_EQ(read_file(dir / "SONG.RCP"), earlier);
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(read_file(dir / "SONG.RCP"), full);
    }
  }
}
