// Whole conversions through the real binary.
#include <gtest/gtest.h>

#include "support.h"

using namespace test;

namespace {

// The rhythm table may be replaced by another.
Converted convert(const SeqSong& song, const std::vector<std::string>& extra = {},
                  const std::string& table = default_rhythm_table()) {
  // The table goes in under the name rhythm.tbl, so a test changes the rhythm mapping by passing
  // other contents, not another file name.
  return convert_song(song, extra, {{"rhythm.tbl", table}});
}

}  // namespace

// The size is the 1414-byte header plus 18 blocks of 48 bytes. Each block is a 44-byte track
// header and one 4-byte end mark, hence the length bytes 30 00, low byte first.
TEST(EndToEnd, SongWithOnlyEndMarksIs2278BytesOfEmptyTracks) {
  Converted c = convert(SeqSong{});
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.run.err, "");
  ASSERT_EQ(c.rcp.size(), 1414u + 18 * 48);
  EXPECT_EQ(check_structure(c.rcp), "");
  RcpFile f = parse_rcp(c.rcp);
  for (const RcpTrack& t : f.tracks) {
    EXPECT_EQ(t.header.substr(0, 2), Bytes("\x30\x00", 2));
    ASSERT_EQ(t.events.size(), 1u);
  }
}

// Instruments 0 and 3 pick table rows BD and HH, keys 36 (0x24) and 42 (0x2A). Both hits share one
// step, so the first event has step 0 and the last carries the 12; the silent second step becomes
// a key 0 event. Five 4-byte events after the 44-byte header give length 64, the 40 00.
TEST(EndToEnd, RhythmExampleGivesTheDocumentedTrack9) {
  SeqSong song;
  Pattern p;
  p.instruments[0] = 0;
  p.instruments[1] = 3;
  PatternStep s0;
  s0.levels[0] = 6;
  s0.levels[1] = 3;
  s0.step = 12;
  PatternStep s1;
  s1.step = 12;
  p.steps = {s0, s1};
  song.patterns = {p};
  song.sequence = {{1, 100}};
  auto table = rhythm_table({{"BD", 1, 36}, {"x", 1, 37}, {"y", 1, 38}, {"HH", 1, 42}});
  Converted c = convert(song, {}, table);
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  ASSERT_EQ(check_structure(c.rcp), "");
  RcpTrack t9 = parse_rcp(c.rcp).tracks[8];
  EXPECT_EQ(hex(t9.header.substr(0, 6)), "40 00 09 80 0A 80");
  std::vector<std::array<std::uint8_t, 4>> want = {e4(0x24, 0, 1, 0x64), e4(0x2A, 0x0C, 1, 0x32),
                                                   e4(0, 0x0C, 0, 0), e4(0xFD, 0, 0, 0), e4(0xFE, 0xFE, 0xFE, 0xFE)};
  EXPECT_EQ(t9.events, want);
}
