// The rhythm pattern section: level decoding, the loader's states and ends,
// its failures, and what the loaded patterns give the rhythm track.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <optional>

#include "seq/rhythm_patterns.h"
#include "seq/seq_reader.h"
#include "seq/seq_records.h"
#include "support.h"
#include "tables/rhythm_table.h"

using namespace test;

namespace {

// Takes ints rather than a string literal, because records are full of zero bytes and a literal
// converted to Bytes would stop at the first one.
Bytes raw(std::initializer_list<int> bytes) {
  Bytes b;
  for (int v : bytes) b += static_cast<char>(v);
  return b;
}

Bytes head(std::uint8_t instrument_for_all) { return Bytes(12, static_cast<char>(instrument_for_all)); }
// Both end marks are six bytes long like a step record, and have bit 7 set in byte 0, which the
// step records in these tests leave clear. That byte alone tells a step from an end.
const Bytes kPatternEnd = raw({0x80, 0, 0, 0, 0, 0});
const Bytes kSectionEnd = raw({0xFF, 0, 0, 0, 0, 0});

// Unpacks the twelve 3-bit levels of a record. They fill 36 bits, the low four of byte 0 and then
// bytes 1 to 4, highest bit first; byte 5 is the step time.
std::array<std::uint8_t, 12> levels_of(const Bytes& record) {
  sqrp::SeqPatternStep s;
  for (std::size_t i = 0; i < 6; ++i) s.bytes[i] = static_cast<std::uint8_t>(record[i]);
  std::array<std::uint8_t, 12> l{};
  for (int slot = 0; slot < 12; ++slot) l[static_cast<std::size_t>(slot)] = s.level(slot);
  return l;
}

using Levels = std::array<std::uint8_t, 12>;

}  // namespace

TEST(PatternLevels, Decoding) {
  struct Case {
    Bytes record;
    Levels levels;
    int step;
  };
  // The first row traced: the low half of 05 and then 39 77 05 39 give the bits 010 100 111 001
  // 011 101 110 000 010 100 111 001, which are levels 2 4 7 1 3 5 6 0 2 4 7 1, and 0x18 is step
  // 24.
  const Case cases[] = {
      {raw({0x05, 0x39, 0x77, 0x05, 0x39, 0x18}), {2, 4, 7, 1, 3, 5, 6, 0, 2, 4, 7, 1}, 24},
      {raw({0x08, 0x00, 0x00, 0x00, 0x01, 0x0C}), {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 12},
      {raw({0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}), {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, 0},
      {raw({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, 255},  // bits 6-4 ignored
      {raw({0x70, 0x00, 0x00, 0x00, 0x00, 0x01}), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
      // Slots that straddle bytes: 1 (byte 0 bit 0, byte 1 bits 7-6), 6 and 9.
      {raw({0x01, 0x00, 0x00, 0x00, 0x00, 0x00}), {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {raw({0x00, 0xC0, 0x00, 0x00, 0x00, 0x00}), {0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {raw({0x00, 0x00, 0x03, 0x80, 0x00, 0x00}), {0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0}, 0},
      {raw({0x00, 0x00, 0x00, 0x01, 0x40, 0x00}), {0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(levels_of(c.record), c.levels) << hex(c.record);
    sqrp::SeqPatternStep s;
    for (std::size_t i = 0; i < 6; ++i) s.bytes[i] = static_cast<std::uint8_t>(c.record[i]);
    EXPECT_EQ(s.step(), c.step);
    // The helper that builds songs for the end-to-end tests encodes the same way.
    if ((c.record[0] & 0x70) == 0) {
      // Rows with bits 6-4 set are left out, since the decoded levels keep no trace of those bits
      // and encoding them again could not give the same byte 0.
      EXPECT_EQ(hex(step_record(c.levels, static_cast<std::uint8_t>(c.step))), hex(c.record));
    }
  }
}

// ---- The loader, in-process ----

namespace {

// Loads a pattern section into a store, counting the instruments of every
// head into a table as the conversion does.
int load_section(sqrp::SeqReader& reader, sqrp::Report& report, sqrp::PatternStore& store,
                 sqrp::RhythmTable& table) {
  auto count = [&table](const std::array<std::uint8_t, 12>& instruments) {
    sqrp::count_instrument_usage(table, instruments);
  };
  // Turns the loader's true for success into 0, so the tests compare against 0 for a loaded
  // section and 1 for a failed one.
  return sqrp::load_rhythm_patterns(reader, report, store, count) ? 0 : 1;
}

// The span only points into b, so the Bytes passed in must outlive any reader built on it.
std::span<const std::uint8_t> as_span(const Bytes& b) {
  return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}

// Members are built in this order, and report takes its sink from captured, so captured has to
// stay ahead of it. Each test gets its own fixture object; load itself resets neither the store
// nor the table.
struct LoaderFixture : ::testing::Test {
  CapturedReport captured;
  sqrp::Report report{captured.sink()};
  sqrp::RhythmTable rhythm_table = sqrp::empty_rhythm_table();
  sqrp::PatternStore store;
  Bytes input;
  std::optional<sqrp::SeqReader> reader;
  // 0 when the section loaded, 1 when the song ended inside it.
  int load(const Bytes& section) {
    // The section is copied into the fixture before the reader is made, because callers pass
    // temporaries and the reader would otherwise look at bytes that are gone once load returns.
    input = section;
    reader.emplace(as_span(input));
    return load_section(*reader, report, store, rhythm_table);
  }
  // Valid only after load, since the optional reader is empty until then.
  long consumed() { return static_cast<long>(reader->offset()); }
};

}  // namespace

// The section end stands where a head could begin, and there it takes six bytes; the five bytes of
// "after" must stay unread for whatever follows the section.
TEST_F(LoaderFixture, SectionEndAloneTakesSixBytes) {
  EXPECT_EQ(load(kSectionEnd + "after"), 0);
  EXPECT_EQ(store.pattern_count, 0);
  EXPECT_TRUE(store.callable.empty());
  EXPECT_EQ(consumed(), 6);
  EXPECT_EQ(captured.out, "");
  EXPECT_EQ(captured.err, "");
}

TEST_F(LoaderFixture, PatternsWithStepsAndTheirEnds) {
  const Bytes s1 = raw({0x05, 0x39, 0x77, 0x05, 0x39, 0x18});
  const Bytes s2 = raw({0x08, 0x00, 0x00, 0x00, 0x01, 0x0C});
  Bytes h1 = raw({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  // Three patterns, each closed in a different way: by an end record with used-up tail bytes, by
  // the plain end record right after the head, and by the section end itself.
  Bytes section = h1 + s1 + s2 + raw({0xFE, 1, 2, 3, 4, 5})  // an end record: the rest is not used
                  + head(3) + kPatternEnd                    // no steps
                  + head(7) + s2 + kSectionEnd + "\x01\x02"  // the section end closes pattern 3
                  + "after";
  ASSERT_EQ(load(section), 0);
  // Pattern 1 takes 12 + 12 + 6 bytes, pattern 2 takes 12 + 6, pattern 3 takes 12 + 6, and the end
  // takes 8, so 74 of the 79 bytes are read.
  EXPECT_EQ(consumed(), static_cast<long>(section.size() - 5));  // 8 bytes for the end in step state
  ASSERT_EQ(store.pattern_count, 3);
  // The size is asserted, not just expected, because the lines below index into the vector.
  ASSERT_EQ(store.callable.size(), 3u);
  const auto& p1 = store.callable[0];
  EXPECT_EQ(p1.step_count, 2);
  EXPECT_EQ(p1.instruments, (Levels{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(p1.steps[0].step, 24);
  EXPECT_EQ(p1.steps[0].levels, (Levels{2, 4, 7, 1, 3, 5, 6, 0, 2, 4, 7, 1}));
  EXPECT_EQ(p1.steps[1].step, 12);
  EXPECT_EQ(p1.steps[1].levels, (Levels{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(store.callable[1].step_count, 0);
  EXPECT_EQ(store.callable[2].step_count, 1);  // still open at the end: the steps read
  EXPECT_EQ(store.callable[2].steps[0].step, 12);
  // Usage: instruments 0 to 11 once, 3 twelve times more, 7 twelve times more.
  EXPECT_EQ(rhythm_table[0].usage, 1);
  EXPECT_EQ(rhythm_table[3].usage, 13);
  EXPECT_EQ(rhythm_table[7].usage, 13);
  EXPECT_EQ(rhythm_table[11].usage, 1);
  EXPECT_EQ(rhythm_table[12].usage, 0);
  EXPECT_EQ(captured.out, "");
  EXPECT_EQ(captured.err, "");
}

// The two bytes read after a section end in step state may be absent: input that stops right after
// the six-byte mark still counts as loaded.
TEST_F(LoaderFixture, SectionEndInStepStateNeedsNoTrailingBytes) {
  EXPECT_EQ(load(head(1) + kSectionEnd), 0);
  EXPECT_EQ(store.pattern_count, 1);
  EXPECT_EQ(store.callable[0].step_count, 0);
  EXPECT_EQ(captured.err, "");
}

TEST_F(LoaderFixture, InstrumentNumbersBeyondTheTableAreNotCounted) {
  // The table covers numbers 0 to 69, so the first four slots fall outside it. The other eight,
  // two of 69 and six of 0, make up the total checked at the end.
  Bytes h = raw({70, 0x80, 0xFE, 200, 69, 69, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(load(h + kPatternEnd + kSectionEnd), 0);
  EXPECT_EQ(store.callable[0].instruments[0], 70);  // stored unchanged
  EXPECT_EQ(rhythm_table[69].usage, 2);
  EXPECT_EQ(rhythm_table[0].usage, 6);
  int total = 0;
  for (const auto& e : rhythm_table) total += e.usage;
  EXPECT_EQ(total, 8);
}

// A pattern's step_count can exceed the steps it holds, so code walking the steps must not take
// step_count as the bound for indexing them.
TEST_F(LoaderFixture, StepsPastThe24thAreCountedButNotStored) {
  Bytes section = head(0);
  for (int i = 0; i < 30; ++i) {
    Levels l{};
    // Level and step time both follow from i, so a shifted or overwritten entry shows: step 24 (i
    // = 23) has level 1 + 23 % 7 = 3.
    l[0] = static_cast<std::uint8_t>(1 + i % 7);
    section += step_record(l, static_cast<std::uint8_t>(i + 1));
  }
  section += kPatternEnd + head(1) + step_record(Levels{5}, 9) + kPatternEnd + kSectionEnd;
  ASSERT_EQ(load(section), 0);
  ASSERT_EQ(store.pattern_count, 2);
  EXPECT_EQ(store.callable[0].step_count, 30);
  // Stops at 24, the last step that is stored, although the count above is 30.
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(store.callable[0].steps[static_cast<std::size_t>(i)].step, i + 1);
    EXPECT_EQ(store.callable[0].steps[static_cast<std::size_t>(i)].levels[0], 1 + i % 7);
  }
  // The next pattern is read from the right place.
  EXPECT_EQ(store.callable[1].step_count, 1);
  EXPECT_EQ(store.callable[1].steps[0].step, 9);
  EXPECT_EQ(store.callable[1].steps[0].levels[0], 5);
}

TEST_F(LoaderFixture, MoreThan254PatternsAreCountedButOnlyThoseAreCallable) {
  Bytes section;
  // The step time equals the pattern's index, which identifies each pattern when it is checked.
  // The instrument is i % 70, so every head stays inside the table and each of its twelve slots
  // counts.
  for (int i = 0; i < 256; ++i) section += head(static_cast<std::uint8_t>(i % 70)) + step_record(Levels{}, static_cast<std::uint8_t>(i)) + kPatternEnd;
  section += kSectionEnd;
  ASSERT_EQ(load(section), 0);
  EXPECT_EQ(store.pattern_count, 256);
  ASSERT_EQ(store.callable.size(), 254u);
  EXPECT_EQ(store.callable[253].steps[0].step, 253);
  EXPECT_EQ(store.callable[253].instruments[0], 253 % 70);
  // Every head is counted: 256 heads of 12 slots.
  int total = 0;
  for (const auto& e : rhythm_table) total += e.usage;
  EXPECT_EQ(total, 256 * 12);
  EXPECT_EQ(consumed(), static_cast<long>(section.size()));
}

TEST_F(LoaderFixture, InputEndingInsideARecord) {
  // at_head tells which of two failures is due. Input ending in a head is reported on standard
  // output, and input ending where a step record is due on standard error, even when the records
  // before it were whole.
  struct Case {
    const char* what;
    Bytes section;
    bool at_head;
  };
  const Case cases[] = {
      {"nothing at all", "", true},
      {"first half of a head", Bytes(5, '\1'), true},
      {"second half of a head", Bytes(6, '\1'), true},
      {"second half cut short", Bytes(11, '\1'), true},
      {"no step record", head(1), false},
      {"step record cut short", head(1) + Bytes(5, '\0'), false},
      {"after a step", head(1) + step_record(Levels{1}, 1), false},
      {"head after a pattern", head(1) + kPatternEnd + Bytes(3, '\2'), true},
  };
  for (const Case& c : cases) {
    for (int messages_on : {1, 0}) {
      // Every run gets its own objects instead of the fixture's, so text captured from an earlier
      // row cannot satisfy or spoil the checks, and the report can be made with messages off.
      CapturedReport fresh;
      sqrp::Report fresh_report(fresh.sink(), messages_on != 0);
      sqrp::RhythmTable fresh_table = sqrp::empty_rhythm_table();
      sqrp::PatternStore fresh_store;
      sqrp::SeqReader in(as_span(c.section));
      EXPECT_EQ(load_section(in, fresh_report, fresh_store, fresh_table), 1) << c.what;
      if (c.at_head) {
        // Only this message obeys the switch; the one for input ending among the steps appears
        // with messages off as well.
        EXPECT_EQ(fresh.out, messages_on ? sjis("先頭で終わってしまいました。\n") : "") << c.what;
        EXPECT_EQ(fresh.err, "") << c.what;
      } else {
        EXPECT_EQ(fresh.out, "") << c.what;
        EXPECT_EQ(fresh.err, sjis("リズムパターンの途中で終わってしまいました。\n")) << c.what;
      }
    }
  }
}

// ---- End to end ----

namespace {

// A pattern of two steps: instrument `a` at level 6 then instrument `b` at level 3.
Pattern two_steps(std::uint8_t a, std::uint8_t b) {
  Pattern p;
  p.instruments.fill(a);
  // Slot 1 alone has instrument b. The first step sounds slot 0 and the second slot 1, so each
  // step yields one note and the two can be told apart.
  p.instruments[1] = b;
  PatternStep s0, s1;
  s0.levels[0] = 6;
  s0.step = 12;
  s1.levels[1] = 3;
  s1.step = 24;
  p.steps = {s0, s1};
  return p;
}

// Writes the patterns with their end records but no section end, so the caller chooses how the
// section finishes.
Bytes patterns_bytes(const std::vector<Pattern>& ps) {
  Bytes out;
  for (const Pattern& p : ps) {
    out.append(reinterpret_cast<const char*>(p.instruments.data()), 12);
    for (const PatternStep& s : p.steps) out += step_record(s.levels, s.step);
    out += kPatternEnd;
  }
  return out;
}

}  // namespace

TEST(PatternsEndToEnd, CalledPatternPlaysItsSteps) {
  // Default table: instrument i has note 31 + i. Level 6 gives the call's
  // velocity, level 3 half of it (3 x 100 / 6).
  SeqSong song;
  song.patterns = {two_steps(4, 9)};
  // A call holds the pattern's number, counted from 1, and its velocity.
  song.sequence = {{1, 100}};
  Converted c = convert_song(song);
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  ASSERT_EQ(check_structure(c.rcp), "");
  std::vector<std::array<std::uint8_t, 4>> want = {e4(35, 12, 1, 100), e4(40, 24, 1, 50), e4(0xFD, 0, 0, 0),
                                                   e4(0xFE, 0xFE, 0xFE, 0xFE)};
  // The rhythm track is the ninth, index 8. A call gives its notes followed by one 0xFD event, and
  // 0xFE closes the track.
  EXPECT_EQ(parse_rcp(c.rcp).tracks[8].events, want);
}

TEST(PatternsEndToEnd, APatternOpenAtTheSectionEndKeepsTheStepsRead) {
  // The section end in place of the pattern's end record takes 8 bytes; the
  // song then reads exactly like its twin whose pattern is closed normally.
  SeqSong closed;
  closed.patterns = {two_steps(4, 9), two_steps(2, 3)};
  closed.tracks[0] = ev(60, 48, 40, 100);
  closed.sequence = {{2, 90}, {1, 60}};
  // Copied before the patterns are replaced, so the two songs differ in nothing but the pattern
  // section.
  SeqSong open = closed;
  Bytes section = patterns_bytes(closed.patterns);
  section.resize(section.size() - 6);  // drop the last end record
  // The two filler bytes complete the eight that the loader takes here. Without them it would
  // swallow the first two bytes of the data behind the section, and the rest of the song would be
  // read out of place.
  open.raw_patterns = section + kSectionEnd + "\xAB\xCD";
  Converted a = convert_song(closed), b = convert_song(open);
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  ASSERT_EQ(b.run.status, 0) << b.run.err;
  ASSERT_EQ(check_structure(b.rcp), "");
  EXPECT_EQ(hex(b.rcp), hex(a.rcp));
  // Two calls of two notes and one 0xFD each, then the track end: seven events.
  EXPECT_EQ(parse_rcp(b.rcp).tracks[8].events.size(), 2u + 1 + 2 + 1 + 1);
}

TEST(PatternsEndToEnd, Pattern254IsCallableAndEveryHeadIsCounted) {
  // 254 patterns name instrument 0 in every slot, pattern 255 names line 70's
  // instrument. Counts: instrument 0 254 x 12, instrument 69 12. The choice then
  // exchanges entry 1 with entry 69, so definitions 0-15 are lines 1, 3-16, 70.
  SeqSong song;
  Pattern plain;
  PatternStep s;
  s.levels[0] = 6;
  s.step = 48;
  plain.steps = {s};
  for (int i = 0; i < 253; ++i) song.patterns.push_back(plain);
  song.patterns.push_back(two_steps(0, 0));  // pattern 254, told apart by its steps
  Pattern last;
  last.instruments.fill(69);
  song.patterns.push_back(last);             // pattern 255: counted, never callable
  // Calls the highest callable pattern. Being off by one would show in the events: pattern 253
  // gives a single note of step 48 instead of two of 12 and 24.
  song.sequence = {{254, 100}};
  Converted c = convert_song(song);
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  ASSERT_EQ(check_structure(c.rcp), "");
  std::vector<std::array<std::uint8_t, 4>> want = {e4(31, 12, 1, 100), e4(31, 24, 1, 50), e4(0xFD, 0, 0, 0),
                                                   e4(0xFE, 0xFE, 0xFE, 0xFE)};
  EXPECT_EQ(parse_rcp(c.rcp).tracks[8].events, want);
  std::vector<int> lines = {1};
  for (int l = 3; l <= 16; ++l) lines.push_back(l);
  lines.push_back(70);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name = "drum" + std::to_string(lines[i]);
    // Definitions are 16 bytes apart and begin with a name padded with spaces to 14 characters, so
    // "drum70" is followed by eight spaces.
    EXPECT_EQ(c.rcp.substr(0x206 + 16 * i, 14), name + std::string(14 - name.size(), ' ')) << i;
  }
}

TEST(PatternsEndToEnd, A25StepPatternConvertsUntilItIsCalled) {
  SeqSong song;
  Pattern long_one;
  // One step more than the 24 the store keeps. Loading such a pattern is not an error; only the
  // second sequence, which calls it, fails.
  for (int i = 0; i < 25; ++i) {
    PatternStep s;
    s.levels[0] = 1;
    s.step = 1;
    long_one.steps.push_back(s);
  }
  song.patterns = {long_one, two_steps(4, 9)};
  song.sequence = {{2, 100}};
  Converted ok = convert_song(song);
  ASSERT_EQ(ok.run.status, 0) << ok.run.err;
  std::vector<std::array<std::uint8_t, 4>> want = {e4(35, 12, 1, 100), e4(40, 24, 1, 50), e4(0xFD, 0, 0, 0),
                                                   e4(0xFE, 0xFE, 0xFE, 0xFE)};
  EXPECT_EQ(parse_rcp(ok.rcp).tracks[8].events, want);

  // The good call comes first, so the failure arises at the second entry, after part of the rhythm
  // sequence was already acceptable.
  song.sequence = {{2, 100}, {1, 100}};
  Converted bad = convert_song(song, {"-d"});
  EXPECT_EQ(bad.run.status, 1);
  EXPECT_EQ(bad.run.err, sjis("データ異常です。\n"));
}

TEST(PatternsEndToEnd, LoaderFailuresGetTheRunSequencesMessage) {
  SongFolder dir(SeqSong{}.header + head(1) + step_record(Levels{1}, 1));  // then the file ends
  RunResult r = dir.run({"SONG", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, sjis(banner_utf8()));
  // Two messages in a fixed order: the loader names the place where the input ended, then its
  // caller reports that loading failed.
  EXPECT_EQ(r.err, sjis("リズムパターンの途中で終わってしまいました。\nリズムパターンの読み込みに失敗しました。\n"));
  EXPECT_FALSE(file_exists(dir / "SONG.RCP"));

  // A file of exactly the header: the loader ends at a head.
  write_file(dir / "SONG.SEQ", SeqSong{}.header);
  // Without -d the loader's own message goes to standard output among other text, hence the search
  // instead of a comparison. The caller's message is all that standard error gets.
  r = dir.run({"SONG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(sjis("先頭で終わってしまいました。\n")), std::string::npos) << r.out;
  EXPECT_EQ(r.err, sjis("リズムパターンの読み込みに失敗しました。\n"));
  // With -d the same failure leaves just the banner on standard output, while the caller's message
  // on standard error remains.
  r = dir.run({"SONG", "-d"});
  EXPECT_EQ(r.out, sjis(banner_utf8()));
  EXPECT_EQ(r.err, sjis("リズムパターンの読み込みに失敗しました。\n"));
  EXPECT_FALSE(file_exists(dir / "SONG.RCP"));
}
