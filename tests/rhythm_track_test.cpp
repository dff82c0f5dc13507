// Track 9: the rhythm sequence played out into notes, rests and measure ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "convert/rhythm_track.h"
#include "support.h"

using namespace test;

namespace {

// The rhythm table may be replaced by another.
Converted convert(const SeqSong& song, const std::vector<std::string>& extra = {},
                  const std::string& table = default_rhythm_table()) {
  return convert_song(song, extra, {{"rhythm.tbl", table}});
}

const Events kEnd = {e4(0xFE, 0xFE, 0xFE, 0xFE)};
const Events kMeasureEnd = {e4(0xFD, 0, 0, 0)};

Events track9(const Bytes& rcp) { return parse_rcp(rcp).tracks.at(8).events; }

PatternStep step_of(std::uint8_t step, std::initializer_list<std::pair<int, std::uint8_t>> levels) {
  PatternStep s;
  s.step = step;
  for (auto [slot, level] : levels) s.levels[static_cast<std::size_t>(slot)] = level;
  return s;
}

Pattern pattern_of(std::initializer_list<std::pair<int, std::uint8_t>> instruments, std::vector<PatternStep> steps) {
  Pattern p;
  for (auto [slot, instrument] : instruments) p.instruments[static_cast<std::size_t>(slot)] = instrument;
  p.steps = std::move(steps);
  return p;
}

const std::string kDots = ".........\b\b\b\b\b\b\b\b\b";

std::string after_dots(const std::string& out) {
  std::size_t p = out.find(kDots);
  return p == std::string::npos ? "<no progress dots>" : out.substr(p + kDots.size());
}

TEST(RhythmTrack, TwoInstrumentPatternWithASilentStep) {
  SeqSong song;
  song.set_text(337, "RHYTHM");
  song.header.replace(345, 5, Bytes("kit\0A", 5));
  song.patterns = {pattern_of({{0, 0}, {1, 3}}, {step_of(12, {{0, 6}, {1, 3}}), step_of(12, {})})};
  song.sequence = {{1, 100}};
  Converted c = convert(song, {}, rhythm_table({{"BD", 1, 36}, {"x", 1, 37}, {"y", 1, 38}, {"HH", 1, 42}}));
  expect_converted(c);
  EXPECT_EQ(c.run.err, "");
  RcpTrack t = parse_rcp(c.rcp).tracks[8];
  // length 64, track 9, rhythm flag 0x80, channel 10, key offset 0x80, step
  // offset and mode 0, the record's name and comment with zeros as spaces.
  EXPECT_EQ(hex(t.header), hex(Bytes("\x40\x00\x09\x80\x0A\x80\x00\x00", 8) + "RHYTHM  kit A" + std::string(23, ' ')));
  EXPECT_EQ(dump(t.events), dump(Events{e4(0x24, 0, 1, 0x64), e4(0x2A, 0x0C, 1, 0x32), e4(0, 0x0C, 0, 0),
                                        e4(0xFD, 0, 0, 0)} + kEnd));
}

TEST(RhythmTrack, FmTownsHeaderLeavesTheFourUnreadCommentBytesAsSpaces) {
  SeqSong song;
  song.set(104, 17);  // FM-Towns data
  song.set(672, 9);
  song.set_text(673, "RHYTHMTW");
  song.set_text(681, "abcdefghijklmnop");  // comment bytes 0-15; bytes 16-19 lie past the header
  Converted c = convert(song);
  expect_converted(c);
  RcpTrack t = parse_rcp(c.rcp).tracks[8];
  EXPECT_EQ(hex(t.header), hex(Bytes("\x30\x00\x09\x80\x09\x80\x00\x00", 8) + "RHYTHMTWabcdefghijklmnop" +
                               std::string(12, ' ')));
}

TEST(RhythmTrack, SequenceEndsAtFfZeroOrAnUnloadedPatternWithoutReadingOn) {
  const std::vector<Pattern> two = {pattern_of({{0, 2}}, {step_of(4, {{0, 6}})}), pattern_of({{0, 0}}, {})};
  // Instrument 2 has note 33; level 6 gives the call's velocity.
  struct Case {
    const char* what;
    std::vector<Pattern> patterns;
    Bytes sequence;  // the whole section as it stands in the file
    Events want;     // track 9 without its end mark
  };
  const Case cases[] = {
      // A cut entry after the ending entry would be a read error if it were read.
      {"0xFF", two, Bytes("\x01\x50\xFF\x00\x01", 5), Events{e4(33, 4, 1, 0x50)} + kMeasureEnd},
      {"pattern 0", two, Bytes("\x01\x50\x00\x10\x01", 5), Events{e4(33, 4, 1, 0x50)} + kMeasureEnd},
      {"pattern above the count", two, Bytes("\x02\x50\x03\x60\x01", 5), kMeasureEnd},
      {"pattern 254 of 2", two, Bytes("\xFE\x60\x01", 3), {}},
      {"a step count of 0 gives only the measure end", two, Bytes("\x02\x50\x02\x00\xFF\x00", 6),
       kMeasureEnd + kMeasureEnd},
      {"no pattern loaded", {}, Bytes("\x01\x64\x02\x64\x01", 5), {}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    SeqSong song;
    song.patterns = tc.patterns;
    song.raw_after_tracks = tc.sequence;
    Converted c = convert(song);
    expect_converted(c);
    EXPECT_EQ(c.run.err, "");
    EXPECT_EQ(dump(track9(c.rcp)), dump(tc.want + kEnd));
  }
}

TEST(RhythmTrack, InputEndingInsideTheSequenceIsAReadError) {
  for (const Bytes& sequence : {Bytes(), Bytes("\x01\x64", 2), Bytes("\x01\x64\x01", 3)}) {
    SCOPED_TRACE(hex(sequence));
    SeqSong song;
    song.patterns = {pattern_of({{0, 0}}, {step_of(4, {{0, 6}})})};
    song.raw_after_tracks = sequence;
    Converted c = convert(song);
    expect_failed(c);
    EXPECT_EQ(c.run.err, sjis("ファイルが読み込めません。\n"));
  }
}

TEST(RhythmTrack, VelocitiesFollowLevelAndCallVelocityUpTo127) {
  // Slots 0-6 at levels 1-7, instruments 0-6 (notes 31-37); only the last
  // sounding slot carries the step time.
  SeqSong song;
  song.patterns = {pattern_of({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}},
                              {step_of(12, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}})})};
  const std::uint8_t calls[] = {100, 219, 0, 255, 6};
  for (std::uint8_t v : calls) song.sequence.emplace_back(1, v);
  Events want;
  for (std::uint8_t v : calls) {
    for (int level = 1; level <= 7; ++level) {
      const int vel = level * v / 6;  // level x (velocity / 6), truncated
      want.push_back(e4(static_cast<std::uint8_t>(30 + level), level == 7 ? 12 : 0, 1,
                        static_cast<std::uint8_t>(vel > 127 ? 127 : vel)));
    }
    want.push_back(e4(0xFD, 0, 0, 0));
  }
  Converted c = convert(song);
  expect_converted(c);  // level 7 with 220 or more no longer ends the program
  EXPECT_EQ(c.run.err, "");
  EXPECT_EQ(dump(track9(c.rcp)), dump(want + kEnd));
  // Spot values: level 6 gives the velocity byte; 7 with 219 would be 255.
  EXPECT_EQ(want[5][3], 100);
  EXPECT_EQ(want[8 + 5][3], 127);
  EXPECT_EQ(want[8 + 6][3], 127);
}

TEST(RhythmTrack, VelocityForEveryLevelAndByte) {
  for (int level = 0; level <= 7; ++level)
    for (int v = 0; v < 256; ++v) {
      const int exact = level * v / 6;
      EXPECT_EQ(sqrp::rhythm_velocity(level, static_cast<std::uint8_t>(v)), exact > 127 ? 127 : exact)
          << "level " << level << ", velocity " << v;
    }
}

TEST(RhythmTrack, NotesComeFromInstrumentNumbersInSlotOrder) {
  std::vector<std::tuple<std::string, int, int>> lines;
  for (int i = 1; i <= 70; ++i) lines.emplace_back("i" + std::to_string(i), 1, i == 1 ? 120 : i == 70 ? 100 : i);
  SeqSong song;
  // Slot 3 names instrument 69 (line 70, note 100), slot 11 instrument 5
  // (note 6), slots 7 and 8 both instrument 0 (note 120).
  song.patterns = {pattern_of({{3, 69}, {11, 5}, {7, 0}, {8, 0}},
                              {step_of(9, {{11, 1}, {3, 2}}), step_of(7, {{7, 6}, {8, 6}}), step_of(1, {{11, 6}})})};
  song.sequence = {{1, 60}};
  Converted c = convert(song, {}, rhythm_table(lines));
  expect_converted(c);
  // Velocities: level 2 of 60 is 20, level 1 is 10, level 6 is 60. The last
  // note (step 1, gate 1) shows that the melody gate pass does not run here.
  EXPECT_EQ(dump(track9(c.rcp)), dump(Events{e4(100, 0, 1, 20), e4(6, 9, 1, 10), e4(120, 0, 1, 60),
                                              e4(120, 7, 1, 60), e4(6, 1, 1, 60)} +
                                       kMeasureEnd + kEnd));
}

TEST(RhythmTrack, SlotsNamingNoTableEntryAreSilent) {
  SeqSong song;
  // Slot 0 instrument 1 (note 32); slot 1 instrument 70 and slot 2 instrument
  // 0xFF have no entry of the table.
  song.patterns = {pattern_of({{0, 1}, {1, 70}, {2, 0xFF}},
                              {step_of(5, {{0, 3}, {1, 5}, {2, 7}}), step_of(6, {{1, 4}, {2, 1}}),
                               step_of(7, {{2, 2}, {0, 6}})})};
  song.sequence = {{1, 12}};
  Converted c = convert(song);
  expect_converted(c);
  // The step time goes with the last slot that really sounds; a step with no
  // such slot is a rest.
  EXPECT_EQ(dump(track9(c.rcp)),
            dump(Events{e4(32, 5, 1, 6), e4(0, 6, 0, 0), e4(32, 7, 1, 12)} + kMeasureEnd + kEnd));
}

// How this C library prints a null reference with "%p".
std::string null_text() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", static_cast<void*>(nullptr));
  return buf;
}

// The lines "%d=%p\n" of the slots from `loaded` to 34, which hold nothing.
std::string corrupt_lines(std::size_t loaded) {
  std::string s;
  for (std::size_t i = loaded; i < 35; ++i) s += std::to_string(i) + "=" + null_text() + "\n";
  return s;
}

Pattern steps_pattern(int n) {
  Pattern p = pattern_of({{0, 0}}, {});
  for (int i = 0; i < n; ++i) p.steps.push_back(step_of(1, {{0, 6}}));
  return p;
}

TEST(RhythmTrack, CalledPatternWithMoreThan24StepsFailsTheConversion) {
  SeqSong song;
  song.patterns = {steps_pattern(24), steps_pattern(25)};
  song.sequence = {{1, 60}, {2, 60}};
  Converted c = convert(song);
  expect_failed(c);
  EXPECT_EQ(c.run.err, sjis("データ異常です。\n"));
  // After the nine progress marks: the step count and the 35 slots of the
  // store, two in use (each some address) and 33 empty ones.
  const std::string tail = after_dots(c.run.out);
  const std::string head = std::string(9, '\xA1') + "all_shot=25\n";
  ASSERT_EQ(tail.substr(0, head.size()), head);
  std::string rest = tail.substr(head.size());
  for (int i = 0; i < 2; ++i) {
    const std::string prefix = std::to_string(i) + "=";
    ASSERT_EQ(rest.substr(0, prefix.size()), prefix);
    const std::size_t nl = rest.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const std::string shown = rest.substr(prefix.size(), nl - prefix.size());
    EXPECT_FALSE(shown.empty());
    EXPECT_NE(shown, null_text()) << "slot " << i << " is in use but shows a null reference";
    rest = rest.substr(nl + 1);
  }
  EXPECT_EQ(rest, corrupt_lines(2));
}

TEST(RhythmTrack, CorruptPatternWithMessagesOffStillFails) {
  SeqSong song;
  song.patterns = {steps_pattern(30)};
  song.sequence = {{1, 60}};
  Converted c = convert(song, {"-d"});
  expect_failed(c);
  EXPECT_EQ(c.run.err, sjis("データ異常です。\n"));
  EXPECT_EQ(c.run.out, sjis(banner_utf8()));
}

TEST(RhythmTrack, CorruptPatternThatIsNeverCalledDoesNothing) {
  SeqSong song;
  song.patterns = {steps_pattern(24), steps_pattern(25)};
  song.sequence = {{1, 60}};
  Converted c = convert(song);
  expect_converted(c);
  EXPECT_EQ(c.run.err, "");
  Events want;
  for (int i = 0; i < 24; ++i) want.push_back(e4(31, 1, 1, 60));
  EXPECT_EQ(dump(track9(c.rcp)), dump(want + kMeasureEnd + kEnd));
}

// ---- The 65,532-byte limit ----

std::string too_long() {
  return sjis("9トラックのデータが多すぎて変換できません。（65532バイトを超えました）\n");
}

// Pattern 1 has no steps: each call is one measure end. Pattern 2 is one step
// with two notes: each call is three events.
SeqSong limit_song(int empty_calls, int note_calls) {
  SeqSong song;
  song.patterns = {pattern_of({}, {}), pattern_of({{0, 0}, {1, 1}}, {step_of(3, {{0, 6}, {1, 6}})})};
  for (int i = 0; i < empty_calls; ++i) song.sequence.emplace_back(1, 10);
  for (int i = 0; i < note_calls; ++i) song.sequence.emplace_back(2, 10);
  return song;
}

TEST(RhythmTrackLimit, SixteenThousand371EventsFitTheBlock) {
  for (auto [empty_calls, note_calls] : {std::pair{16371, 0}, std::pair{16368, 1}}) {
    SCOPED_TRACE(empty_calls);
    Converted c = convert(limit_song(empty_calls, note_calls));
    expect_converted(c);
    EXPECT_EQ(c.run.err, "");
    RcpTrack t = parse_rcp(c.rcp).tracks[8];
    EXPECT_EQ(hex(t.header.substr(0, 2)), "FC FF");  // 44 + 4 x (16,371 + 1)
    EXPECT_EQ(t.events.size(), 16372u);
  }
}

TEST(RhythmTrackLimit, OneEventMoreFailsNamingTrack9) {
  // One measure end too many, or a call whose notes pass the limit midway.
  for (auto [empty_calls, note_calls] : {std::pair{16372, 0}, std::pair{16370, 1}}) {
    SCOPED_TRACE(empty_calls);
    Converted c = convert(limit_song(empty_calls, note_calls));
    expect_failed(c);
    EXPECT_EQ(c.run.err, too_long());
  }
}

}  // namespace
