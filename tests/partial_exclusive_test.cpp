// MT-32 partial-reserve runs: user exclusive slots registered, reused and
// exhausted, runs that break off, and the read-ahead at the end of the input.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "convert/lookahead.h"
#include "convert/partial_exclusive.h"
#include "convert/conversion.h"
#include "seq/seq_reader.h"
#include "support.h"

using namespace test;

namespace {

using Values = std::array<std::uint8_t, 9>;  // the values of the 0xB3 event and the eight 0xB4 events

const Events kEnd = {e4(0xFE, 0xFE, 0xFE, 0xFE)};

Events track_events(const Bytes& rcp, int track) {
  return parse_rcp(rcp).tracks.at(static_cast<std::size_t>(track - 1)).events;
}

Values values(std::uint8_t first) {
  Values v;
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(first + 3 * i);
  return v;
}

// A complete run: 0xB3 with the partial-reserve address, eight 0xB4. Every
// event has its own step time and noise in the bytes that are not read.
Bytes run_of(const Values& v, std::uint8_t address_high = 0x10, std::uint8_t step = 5) {
  Bytes b = ev(0xB3, step, address_high, 0x00, 0x04, v[0], 0x66, 0x77);
  for (std::size_t k = 1; k < 9; ++k)
    b += ev(0xB4, static_cast<std::uint8_t>(step + k), 0x11, 0x22, 0x33, v[k], 0x44, 0x55);
  return b;
}

const std::array<std::uint8_t, 4> kDevice = e4(0xDF, 0, 0x10, 0x16);

// The first `count` events of a run converted event by event: the device
// event when they are the track's first Roland events, the base address,
// then Roland parameters at addresses 04, 05, ...
Events roland_events(const Values& v, std::size_t count = 9, std::uint8_t address_high = 0x10,
                     std::uint8_t step = 5, bool first_in_track = true) {
  Events e = {e4(0xDD, 0, address_high, 0x00)};
  if (first_in_track) e.insert(e.begin(), kDevice);
  for (std::size_t k = 0; k < count; ++k)
    e.push_back(e4(0xDE, static_cast<std::uint8_t>(step + k), static_cast<std::uint8_t>(0x04 + k), v[k]));
  return e;
}

// The call of user exclusive n, carrying the steps of the nine events it
// replaces (run_of with step 5: 5 + 6 + ... + 13 = 81), after the gate pass,
// which lengthens a gate of 0 only when the step is 0 too.
std::array<std::uint8_t, 4> call(int n, std::uint8_t total = 81) {
  return e4(static_cast<std::uint8_t>(0x8F + n), total, total == 0 ? 1 : 0, 0);
}

Bytes slot_bytes(const Bytes& rcp, int n) { return rcp.substr(0x406 + 48 * static_cast<std::size_t>(n - 1), 48); }

Bytes registered_slot(const std::string& memo, std::uint8_t address_high, const Values& v) {
  Bytes s = memo + std::string(24 - memo.size(), ' ');
  s += Bytes("\x41\x10\x16\x12\x83", 5);
  s += static_cast<char>(address_high);
  s += Bytes("\x00\x04", 2);
  for (std::uint8_t x : v) s += static_cast<char>(x);
  s += '\x84';
  s += Bytes(6, '\xF7');
  return s;
}

Bytes empty_slot() { return Bytes(24, ' ') + Bytes(24, '\xF7'); }

std::string no_slot_message() {
  return sjis("パーシャル・データがユーザー・イクスクルーシブに変換出来ませんでした。\n");
}

const std::string kDots = ".........\b\b\b\b\b\b\b\b\b";

TEST(PartialExclusive, RunBecomesSlotOneAndIsReusedInAnyTrack) {
  const Values v = values(10);
  SeqSong song;
  song.tracks[0] = ev(60, 10, 5, 100) + run_of(v) + ev(62, 10, 5, 100) + run_of(v, 0x10, 0);
  song.tracks[2] = run_of(v);
  Converted c = convert_song(song);
  expect_converted(c);
  EXPECT_EQ(c.run.err, "");
  // One call event of 4 bytes each, with the run's time: 81, and 0 + 1 + ... + 8 = 36.
  EXPECT_EQ(dump(track_events(c.rcp, 1)),
            dump(Events{e4(60, 10, 5, 126), call(1), e4(62, 10, 5, 126), call(1, 36)} + kEnd));
  EXPECT_EQ(dump(track_events(c.rcp, 3)), dump(Events{call(1)} + kEnd));
  EXPECT_EQ(hex(slot_bytes(c.rcp, 1)), hex(registered_slot("LA PARTIAL", 0x10, v)));
  for (int n = 2; n <= 8; ++n) EXPECT_EQ(hex(slot_bytes(c.rcp, n)), hex(empty_slot())) << "slot " << n;
}

TEST(PartialExclusive, PcmRunNeverReusesAnLaSlot) {
  const Values v = values(0);
  SeqSong song;
  song.tracks[1] = run_of(v, 0x10) + run_of(v, 0x52) + run_of(v, 0x10) + run_of(v, 0x52);
  Converted c = convert_song(song);
  expect_converted(c);
  EXPECT_EQ(c.run.err, "");
  EXPECT_EQ(dump(track_events(c.rcp, 2)), dump(Events{call(1), call(2), call(1), call(2)} + kEnd));
  EXPECT_EQ(hex(slot_bytes(c.rcp, 1)), hex(registered_slot("LA PARTIAL", 0x10, v)));
  EXPECT_EQ(hex(slot_bytes(c.rcp, 2)), hex(registered_slot("PCM PARTIAL", 0x52, v)));
  EXPECT_EQ(hex(slot_bytes(c.rcp, 3)), hex(empty_slot()));
}

TEST(PartialExclusive, NinthDistinctRunIsConvertedEventByEventAndSlotsStillServe) {
  SeqSong song;
  // Values stay below 0x80: a run holding a placeholder byte is never a call.
  for (int i = 0; i < 8; ++i) song.tracks[0] += run_of(values(static_cast<std::uint8_t>(11 * i)));
  const Values ninth = values(100);
  // The ninth distinct run, a note, a tenth run identical to slot 3's (run 2),
  // a new PCM run (also no slot left), and in another track slot 8's run.
  song.tracks[0] += run_of(ninth) + ev(64, 7, 3, 100) + run_of(values(22)) + run_of(values(1), 0x52);
  song.tracks[3] = run_of(values(77));
  Converted c = convert_song(song);
  expect_converted(c);
  EXPECT_EQ(c.run.err, no_slot_message() + no_slot_message());
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(hex(slot_bytes(c.rcp, i + 1)),
              hex(registered_slot("LA PARTIAL", 0x10, values(static_cast<std::uint8_t>(11 * i)))))
        << "slot " << i + 1;
  EXPECT_EQ(dump(track_events(c.rcp, 1)),
            dump(Events{call(1), call(2), call(3), call(4), call(5), call(6), call(7), call(8)} +
                 roland_events(ninth) + Events{e4(64, 7, 3, 126), call(3)} +
                 roland_events(values(1), 9, 0x52, 5, false) + kEnd));
  EXPECT_EQ(dump(track_events(c.rcp, 4)), dump(Events{call(8)} + kEnd));
}

TEST(PartialExclusive, RunBrokenByAnotherEventIsConvertedEventByEvent) {
  const Values v = values(30);
  struct Case {
    const char* what;
    std::size_t b4_count;  // 0xB4 events before the breaking event
    Bytes breaking;
    Events breaking_output;
    std::uint8_t last_address;  // of the Roland parameter before the final 0xB4
  };
  // The address counter goes on after the broken run unless another 0xB3 has
  // set it; after a call, the run's base address is set again first.
  const Case cases[] = {
      {"a note after two values", 2, ev(60, 9, 4, 100), {e4(60, 9, 4, 126)}, 0x06},
      {"a note right after the 0xB3", 0, ev(60, 9, 4, 100), {e4(60, 9, 4, 126)}, 0x04},
      {"a note after seven values", 7, ev(60, 9, 4, 100), {e4(60, 9, 4, 126)}, 0x0B},
      {"a control change", 3, ev(0xA1, 2, 7, 90), {e4(0xEB, 2, 7, 90)}, 0x07},
      {"a complete run", 2, run_of(values(90)), {call(1), e4(0xDD, 0, 0x10, 0x00)}, 0x0C},
      {"an 0xB3 of another address", 1, ev(0xB3, 4, 0x10, 0x00, 0x20, 9),
       {e4(0xDD, 0, 0x10, 0x00), e4(0xDE, 4, 0x20, 9)}, 0x20},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    SeqSong song;
    song.tracks[1] = run_of(v).substr(0, 8 * (1 + tc.b4_count)) + tc.breaking + ev(0xB4, 1, 0, 0, 0, 77);
    Converted c = convert_song(song);
    expect_converted(c);
    EXPECT_EQ(c.run.err, "");
    EXPECT_EQ(dump(track_events(c.rcp, 2)),
              dump(roland_events(v, 1 + tc.b4_count) + tc.breaking_output +
                   Events{e4(0xDE, 1, static_cast<std::uint8_t>(tc.last_address + 1), 77)} + kEnd));
    const bool registers = tc.breaking.size() > 8;
    EXPECT_EQ(hex(slot_bytes(c.rcp, 1)), hex(registers ? registered_slot("LA PARTIAL", 0x10, values(90)) : empty_slot()));
  }
}

TEST(PartialExclusive, RunBrokenByTheTrackEndEndsTheTrackNormally) {
  const Values v = values(50);
  SeqSong song;
  song.tracks[0] = run_of(v).substr(0, 8 * 4);  // 0xB3 and three 0xB4, then the end event
  song.tracks[1] = ev(61, 3, 2, 100);           // the next track starts from an empty queue
  Converted c = convert_song(song);
  expect_converted(c);
  EXPECT_EQ(c.run.err, "");
  EXPECT_EQ(dump(track_events(c.rcp, 1)), dump(roland_events(v, 4) + kEnd));
  EXPECT_EQ(dump(track_events(c.rcp, 2)), dump(Events{e4(61, 3, 2, 126)} + kEnd));
  EXPECT_EQ(hex(slot_bytes(c.rcp, 1)), hex(empty_slot()));
}

TEST(PartialExclusive, FileEndingInsideARunFailsTheTrackNamingWhere) {
  SeqSong song;
  song.tracks[0] = run_of(values(60)).substr(0, 8 * 3);  // 0xB3 and two 0xB4
  const Bytes full = song.bytes();
  const std::size_t track1 = 697 + 6;  // after the header and the empty pattern section
  for (std::size_t extra : {0, 5}) {   // end of file at an event boundary, or inside the next event
    SCOPED_TRACE(extra);
    Converted c = convert_song(full.substr(0, track1 + 24 + extra));
    EXPECT_EQ(c.run.status, 1);
    // The run's look-ahead met the end: the event after the three, at 727.
    EXPECT_EQ(c.run.err, sjis("曲がトラック1の途中で終わっています。（727バイト目まで、全" +
                              std::to_string(track1 + 24 + extra) + "バイト）\n"));
    EXPECT_EQ(c.entries, (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl"}));
    // Only the header's progress mark: track 1 never finishes.
    const std::size_t p = c.run.out.find(kDots);
    ASSERT_NE(p, std::string::npos);
    EXPECT_EQ(c.run.out.substr(p + kDots.size()), "\xA1");
  }
}

TEST(PartialExclusive, SwitchesKeepRunsOutOfTheHeader) {
  const Values v = values(70);
  SeqSong song;
  song.tracks[0] = run_of(v);
  // -x: the run as Roland events, the address counting up from 04.
  Converted x = convert_song(song, {"-x"});
  expect_converted(x);
  EXPECT_EQ(dump(track_events(x.rcp, 1)), dump(roland_events(v) + kEnd));
  EXPECT_EQ(hex(slot_bytes(x.rcp, 1)), hex(empty_slot()));
  // -m: every event of the run is a rest of its step time.
  Converted m = convert_song(song, {"-m"});
  expect_converted(m);
  Events rests;
  for (std::uint8_t s = 5; s < 14; ++s) rests.push_back(e4(0, s, 0, 0));
  EXPECT_EQ(dump(track_events(m.rcp, 1)), dump(rests + kEnd));
  EXPECT_EQ(hex(slot_bytes(m.rcp, 1)), hex(empty_slot()));
}

TEST(PartialExclusive, RolandAddressStartsAtZeroInEveryTrack) {
  SeqSong song;
  song.tracks[0] = ev(0xB3, 0, 0x10, 0x00, 0x40, 1) + ev(0xB4, 0, 0, 0, 0, 2);
  song.tracks[1] = ev(0xB4, 3, 0x10, 0x00, 0x40, 9);
  Converted c = convert_song(song);
  expect_converted(c);
  EXPECT_EQ(dump(track_events(c.rcp, 1)),
            dump(Events{kDevice, e4(0xDD, 0, 0x10, 0), e4(0xDE, 0, 0x40, 1), e4(0xDE, 0, 0x41, 2)} + kEnd));
  EXPECT_EQ(dump(track_events(c.rcp, 2)), dump(Events{kDevice, e4(0xDE, 3, 0x01, 9)} + kEnd));
}

// ---- register_partial_exclusive and read_event in-process ----

sqrp::SeqEvent seq_event(const Bytes& b) {
  sqrp::SeqEvent e;
  for (std::size_t i = 0; i < 8; ++i) e.bytes[i] = static_cast<std::uint8_t>(b[i]);
  return e;
}

// A conversion whose song holds `input`, with an output file of 2000 bytes
// positioned at 1500 (inside a track), and a header with empty slots.
struct Direct {
  ConversionRig rig;
  sqrp::Conversion& st = rig.conversion;
  explicit Direct(const Bytes& input) : rig(input) {
    const std::string filler(2000, 'z');
    rig.output.bytes.assign(filler.begin(), filler.end());
    rig.put(filler.substr(0, 1500));
    sqrp::init_partial_templates(st);
    st.rcp_header.bytes.fill(0x55);
    for (std::size_t n = 1; n <= 8; ++n) {
      sqrp::RcpUserExclusive u;
      const Bytes e = empty_slot();
      for (std::size_t i = 0; i < 48; ++i) u.bytes[i] = static_cast<std::uint8_t>(e[i]);
      st.rcp_header.put_user_exclusive(n, u);
    }
  }
  Bytes header_slot(std::size_t n) const {
    sqrp::RcpUserExclusive u = st.rcp_header.user_exclusive(n);
    return Bytes(reinterpret_cast<const char*>(u.bytes.data()), 48);
  }
  Bytes header_image() const { return Bytes(reinterpret_cast<const char*>(st.rcp_header.bytes.data()), 1414); }
  std::string file(std::size_t from = 0, std::size_t size = std::string::npos) const {
    return rig.file().substr(from, size);
  }
  std::string messages() const { return rig.captured.out + rig.captured.err; }
  long long input_offset() const { return rig.reader.offset(); }
};

TEST(PartialExclusiveDirect, NewSlotIsWrittenToTheFileAtOnceAndThePositionRestored) {
  const Values v = values(3);
  const Bytes run = run_of(v);
  Direct d(run.substr(8) + run.substr(8) + ev(60, 1, 2, 3));
  const sqrp::PartialCall first = sqrp::register_partial_exclusive(d.st, seq_event(run));
  EXPECT_EQ(first.slot, 1);
  EXPECT_FALSE(first.failed);
  EXPECT_EQ(first.total_step, 5u + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13);  // the steps of the nine events
  EXPECT_EQ(d.rig.writer.position(), 1500u);
  EXPECT_EQ(d.rig.output.position, 1500u);
  EXPECT_EQ(d.input_offset(), 64);  // exactly the eight 0xB4 events
  EXPECT_EQ(d.st.lookahead.count, 0u);
  EXPECT_EQ(d.st.user_exclusive_count, 1);
  EXPECT_EQ(hex(d.header_slot(1)), hex(registered_slot("LA PARTIAL", 0x10, v)));
  EXPECT_EQ(hex(d.file(0, 1414)), hex(d.header_image()));
  EXPECT_EQ(d.file(1414), std::string(2000 - 1414, 'z'));
  // The same run again: the same slot, nothing new registered.
  EXPECT_EQ(sqrp::register_partial_exclusive(d.st, seq_event(run)).slot, 1);
  EXPECT_EQ(d.st.user_exclusive_count, 1);
  EXPECT_EQ(hex(d.header_slot(2)), hex(empty_slot()));
  sqrp::SeqEvent next;
  ASSERT_TRUE(sqrp::read_event(d.st, next));
  EXPECT_EQ(next.code(), 60);
  EXPECT_EQ(d.messages(), "");
}

TEST(PartialExclusiveDirect, FailedHeaderRewriteFailsTheConversionKeepsTheSlotAndDropsTheValues) {
  const Values v = values(9);
  const Bytes run = run_of(v);
  Direct d(run.substr(8) + ev(60, 1, 2, 3));
  d.rig.output.write_limit = 100;  // the header cannot be written again
  const sqrp::PartialCall call = sqrp::register_partial_exclusive(d.st, seq_event(run));
  EXPECT_TRUE(call.failed);
  EXPECT_EQ(call.slot, 0);
  EXPECT_EQ(d.messages(), sjis("ファイルに書き込めません（警告）。\n"));
  EXPECT_TRUE(d.rig.writer.lost());  // reported once; nothing more is written
  EXPECT_EQ(d.st.user_exclusive_count, 1);
  EXPECT_EQ(hex(d.header_slot(1)), hex(registered_slot("LA PARTIAL", 0x10, v)));
  // The eight values read ahead are not handed back: the next event is the note.
  EXPECT_EQ(d.st.lookahead.count, 0u);
  sqrp::SeqEvent next;
  ASSERT_TRUE(sqrp::read_event(d.st, next));
  EXPECT_EQ(next.code(), 60);
}

TEST(PartialExclusiveDirect, BrokenRunLeavesTheEventsReadInTheQueue) {
  const Bytes run = run_of(values(1));
  Direct d(run.substr(8, 16) + ev(62, 1, 2, 3) + ev(63, 1, 2, 3));
  EXPECT_EQ(sqrp::register_partial_exclusive(d.st, seq_event(run)).slot, 0);
  EXPECT_EQ(d.st.lookahead.count, 3u);
  EXPECT_EQ(d.input_offset(), 24);  // nothing past the breaking event
  EXPECT_FALSE(d.st.end_of_input_seen);
  const std::uint8_t want[] = {0xB4, 0xB4, 62, 63};
  for (std::uint8_t code : want) {
    sqrp::SeqEvent e;
    ASSERT_TRUE(sqrp::read_event(d.st, e));
    EXPECT_EQ(e.code(), code);
  }
  sqrp::SeqEvent e;
  EXPECT_FALSE(sqrp::read_event(d.st, e));
}

TEST(PartialExclusiveDirect, OtherAddressesReadNothingAhead) {
  Direct d(run_of(values(1)).substr(8));
  Bytes b3 = ev(0xB3, 0, 0x10, 0x00, 0x05, 1);
  EXPECT_EQ(sqrp::register_partial_exclusive(d.st, seq_event(b3)).slot, 0);
  b3 = ev(0xB3, 0, 0x52, 0x01, 0x04, 1);
  EXPECT_EQ(sqrp::register_partial_exclusive(d.st, seq_event(b3)).slot, 0);
  EXPECT_EQ(d.input_offset(), 0);
  EXPECT_EQ(d.st.lookahead.count, 0u);
}

TEST(PartialExclusiveDirect, EndOfInputDuringTheReadAheadEndsAllReading) {
  const Bytes run = run_of(values(1));
  for (std::size_t extra : {0, 3}) {
    SCOPED_TRACE(extra);
    Direct d(run.substr(8, 16 + extra));  // two 0xB4, then the end (or a cut event)
    EXPECT_EQ(sqrp::register_partial_exclusive(d.st, seq_event(run)).slot, 0);
    EXPECT_TRUE(d.st.end_of_input_seen);
    sqrp::SeqEvent e;
    EXPECT_FALSE(sqrp::read_event(d.st, e));  // the queued events are never delivered
    EXPECT_FALSE(sqrp::read_event(d.st, e));
  }
}

TEST(PartialExclusiveDirect, AllSlotsInUseLeavesTheEightValuesQueued) {
  Bytes input;
  for (int i = 0; i < 9; ++i) input += run_of(values(static_cast<std::uint8_t>(i))).substr(8);
  Direct d(input);
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(sqrp::register_partial_exclusive(d.st, seq_event(run_of(values(static_cast<std::uint8_t>(i))))).slot, i + 1);
  EXPECT_EQ(d.messages(), "");
  EXPECT_EQ(sqrp::register_partial_exclusive(d.st, seq_event(run_of(values(8)))).slot, 0);
  EXPECT_EQ(d.messages(), no_slot_message());
  EXPECT_EQ(d.st.user_exclusive_count, 8);
  ASSERT_EQ(d.st.lookahead.count, 8u);
  const Values v = values(8);
  for (std::size_t k = 1; k < 9; ++k) {
    sqrp::SeqEvent e;
    ASSERT_TRUE(sqrp::read_event(d.st, e));
    EXPECT_EQ(e.code(), 0xB4);
    EXPECT_EQ(e.b(5), v[k]);
  }
  EXPECT_EQ(hex(d.file(0, 1414)), hex(d.header_image()));
}

}  // namespace
