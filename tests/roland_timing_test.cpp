// User exclusive calls keep the time of the run they replace; Roland events
// name their device and their address; the block limits are exact; rhythm
// notes that would be commands stay silent.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support.h"

using namespace test;

namespace {

const Events kEnd = {e4(0xFE, 0xFE, 0xFE, 0xFE)};
const std::array<std::uint8_t, 4> kDevice = e4(0xDF, 0x00, 0x10, 0x16);

Events track_events(const Bytes& rcp, int track) {
  return parse_rcp(rcp).tracks.at(static_cast<std::size_t>(track - 1)).events;
}

// The sum of the step times of a track's events, without the end mark.
unsigned track_time(const Events& events) {
  unsigned t = 0;
  for (const auto& e : events)
    if (e[0] != 0xFE) t += e[1];
  return t;
}

// A partial-reserve run of an LA partial: 0xB3 and eight 0xB4 with steps
// first, first + 1, ..., first + 8 and values 10, 13, ..., 34.
Bytes run_with_steps(std::uint8_t first, std::uint8_t placeholder_at = 9) {
  Bytes b;
  for (std::uint8_t k = 0; k < 9; ++k) {
    const std::uint8_t value = k == placeholder_at ? 0x80 : static_cast<std::uint8_t>(10 + 3 * k);
    b += k == 0 ? ev(0xB3, first, 0x10, 0x00, 0x04, value) : ev(0xB4, static_cast<std::uint8_t>(first + k), 0, 0, 0, value);
  }
  return b;
}

TEST(UserExclusiveTime, TheCallCarriesTheStepsOfTheNineEventsItReplaces) {
  struct Case {
    std::uint8_t first;
    Events call;  // what stands for the run in the track
  };
  // first + (first + 1) + ... + (first + 8) = 9 first + 36.
  const std::vector<Case> cases = {
      {0, {e4(0x90, 36, 0, 0)}},
      {5, {e4(0x90, 81, 0, 0)}},
      {24, {e4(0x90, 252, 0, 0)}},
      {40, {e4(0x90, 255, 0, 0), e4(0x00, 141, 0, 0)}},                       // 396
      {62, {e4(0x90, 255, 0, 0), e4(0x00, 255, 0, 0), e4(0x00, 84, 0, 0)}},  // 594
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.first));
    SeqSong song;
    song.tracks[0] = ev(60, 10, 5, 100) + run_with_steps(c.first) + ev(62, 10, 5, 100);
    Converted with_call = convert_song(song);
    Converted without = convert_song(song, {"-x"});
    expect_converted(with_call);
    expect_converted(without);
    const Events calls = track_events(with_call.rcp, 1);
    EXPECT_EQ(dump(calls), dump(Events{e4(60, 10, 5, 126)} + c.call + Events{e4(62, 10, 5, 126)} + kEnd));
    // Both forms play the rest of the track at the same time.
    EXPECT_EQ(track_time(calls), track_time(track_events(without.rcp, 1)));
    EXPECT_EQ(track_time(calls), 20u + 9u * c.first + 36u);
  }
}

TEST(RolandEvents, AParameterAfterACallSetsTheRunsBaseAddressAgain) {
  SeqSong song;
  song.tracks[0] = run_with_steps(0) + ev(0xB4, 3, 0, 0, 0, 0x55) + ev(0xB4, 4, 0, 0, 0, 0x56);
  Converted c = convert_song(song);
  expect_converted(c);
  // The run's last value went to 10 00 0C: the next ones go to 0D and 0E.
  EXPECT_EQ(dump(track_events(c.rcp, 1)), dump(Events{e4(0x90, 36, 0, 0), kDevice, e4(0xDD, 0, 0x10, 0x00),
                                                      e4(0xDE, 3, 0x0D, 0x55), e4(0xDE, 4, 0x0E, 0x56)} +
                                               kEnd));
}

TEST(RolandEvents, ARunHoldingAPlaceholderByteKeepsItsRolandEvents) {
  SeqSong song;
  song.tracks[0] = run_with_steps(1, 4);
  Converted c = convert_song(song);
  expect_converted(c);
  Events want = {kDevice, e4(0xDD, 0, 0x10, 0x00)};
  for (std::uint8_t k = 0; k < 9; ++k)
    want.push_back(e4(0xDE, static_cast<std::uint8_t>(1 + k), static_cast<std::uint8_t>(0x04 + k),
                      k == 4 ? 0x80 : static_cast<std::uint8_t>(10 + 3 * k)));
  EXPECT_EQ(dump(track_events(c.rcp, 1)), dump(want + kEnd));
  // No slot was registered.
  EXPECT_EQ(hex(c.rcp.substr(0x406, 24)), hex(Bytes(24, ' ')));
}

TEST(RolandEvents, EachTrackWithRolandEventsNamesTheDeviceOnceBeforeTheFirst) {
  SeqSong song;
  song.tracks[0] = ev(60, 4, 2, 100) + ev(0xB3, 2, 0x05, 0x00, 0x01, 7) + ev(0xB3, 3, 0x05, 0x00, 0x02, 8);
  song.tracks[1] = ev(0xB4, 1, 0, 0, 0, 9);
  song.tracks[2] = ev(60, 4, 2, 100);
  Converted c = convert_song(song);
  expect_converted(c);
  EXPECT_EQ(dump(track_events(c.rcp, 1)),
            dump(Events{e4(60, 4, 2, 126), kDevice, e4(0xDD, 0, 0x05, 0x00), e4(0xDE, 2, 0x01, 7),
                        e4(0xDD, 0, 0x05, 0x00), e4(0xDE, 3, 0x02, 8)} +
                 kEnd));
  EXPECT_EQ(dump(track_events(c.rcp, 2)), dump(Events{kDevice, e4(0xDE, 1, 0x01, 9)} + kEnd));
  EXPECT_EQ(dump(track_events(c.rcp, 3)), dump(Events{e4(60, 4, 2, 126)} + kEnd));
  // -m leaves no Roland events and so no device event.
  Converted m = convert_song(song, {"-m"});
  expect_converted(m);
  EXPECT_EQ(dump(track_events(m.rcp, 2)), dump(Events{e4(0x00, 1, 0, 0)} + kEnd));
}

Bytes notes(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b += ev(static_cast<std::uint8_t>(40 + i % 30), 2, 1, 64);
  return b;
}

TEST(TrackLimit, TheEventThatLeavesNoRoomForTheEndMarkFailsAtOnce) {
  const std::string too_long = sjis("1トラックのデータが多すぎて変換できません。（65532バイトを超えました）\n");
  // 16,371 events and the end mark: 44 + 4 x 16,372 = 65,532 bytes.
  SeqSong fits;
  fits.tracks[0] = notes(16371);
  expect_converted(convert_song(fits, {"-d"}));
  // The 16,372nd fails before anything after it is read: no warning, no key wait.
  SeqSong over;
  over.tracks[0] = notes(16372) + ev(0x82, 0, 1, 2, 3, 4, 5, 6);
  Converted c = convert_song(over, {"-d"});
  expect_failed(c);
  EXPECT_EQ(c.run.err, too_long);
}

TEST(TrackLimit, TheRhythmTrackKeepsRoomForItsEndMark) {
  // Pattern 1 writes one note and a measure end, pattern 2 only a measure end.
  SeqSong song;
  Pattern one, two;
  one.instruments[0] = 0;
  PatternStep s;
  s.levels[0] = 3;
  s.step = 1;
  one.steps = {s};
  song.patterns = {one, two};
  for (int i = 0; i < 8185; ++i) song.sequence.emplace_back(1, 60);
  song.sequence.emplace_back(2, 60);  // 2 x 8,185 + 1 = 16,371 events
  Converted fits = convert_song(song, {"-d"});
  expect_converted(fits);
  EXPECT_EQ(parse_rcp(fits.rcp).tracks.at(8).events.size(), 16372u);
  song.sequence.back() = {1, 60};  // 16,372: no room for the end mark
  Converted over = convert_song(song, {"-d"});
  expect_failed(over);
  EXPECT_EQ(over.run.err, sjis("9トラックのデータが多すぎて変換できません。（65532バイトを超えました）\n"));
}

TEST(RhythmNotes, ANoteOf128OrMoreIsSilentWithOneWarningAndKeptInTheHeader) {
  // Line 3 (instrument 2) plays note 200, line 4 (instrument 3) note 127.
  std::vector<std::tuple<std::string, int, int>> lines;
  for (int i = 1; i <= 70; ++i) lines.emplace_back("drum" + std::to_string(i), 1, i == 3 ? 200 : i == 4 ? 127 : 30 + i);
  SeqSong song;
  Pattern p;
  p.instruments = {2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PatternStep step;
  step.levels[0] = 6;
  step.levels[1] = 6;
  step.step = 12;
  PatternStep only_high;
  only_high.levels[0] = 6;
  only_high.step = 12;
  p.steps = {step, only_high};
  song.patterns = {p};
  song.sequence = {{1, 60}, {1, 60}};
  Converted c = convert_song(song, {"-d"}, {{"rhythm.tbl", rhythm_table(lines)}});
  expect_converted(c);
  EXPECT_EQ(c.run.err, sjis("警告！リズム定義3行目のノート番号 200 は使えないので、その楽器は鳴らしません。\n"));
  // Velocity 6 x (60 / 6) = 60. The silent slot leaves its step to the
  // last sounding one, or to a rest when none sounds.
  const Events one_call = {e4(127, 12, 1, 60), e4(0x00, 12, 0, 0), e4(0xFD, 0, 0, 0)};
  EXPECT_EQ(dump(track_events(c.rcp, 9)), dump(one_call + one_call + kEnd));
  // The header lists the instrument as the table gives it.
  bool found = false;
  for (std::size_t i = 0; i < 32; ++i) {
    const Bytes def = c.rcp.substr(0x206 + 16 * i, 16);
    if (def.substr(0, 5) == "drum3" && def[5] == ' ') {
      found = true;
      EXPECT_EQ(static_cast<unsigned char>(def[14]), 200);
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
