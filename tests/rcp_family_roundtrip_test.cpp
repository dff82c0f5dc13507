// An RCP that sqrp writes plays the same through the reader of any RCP
// song as through the MIDI writer of the SEQ road: byte for byte, over
// many generated songs of the codes sqrp writes, and for the example song
// converted with --smf.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rcp_build.h"
#include "rcp_family_support.h"
#include "smf/smf_writer.h"
#include "tables.h"

namespace {

namespace rcp = test::rcp;

// Songs of the shape sqrp writes: 18 tracks, step offsets 0, every code
// sqrp writes and the codes both readers take as meaningless; the channel
// bytes, key offsets, modes, velocities and values in their whole ranges.
struct RcpGenerator {
  std::mt19937 rng;
  explicit RcpGenerator(unsigned seed) : rng(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(int percent) { return pick(0, 99) < percent; }
  int byte() { return pick(0, 255); }

  rcp::Event event() {
    const int kind = pick(0, 99);
    if (kind < 55) return rcp::E(pick(0, 127), pick(0, 40), chance(10) ? 0 : pick(1, 80), chance(10) ? byte() : pick(0, 127));
    static const int codes[] = {0xEC, 0xEB, 0xEA, 0xED, 0xEE, 0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC8,
                                0xC9, 0xCC, 0xCD, 0xCE, 0xCF, 0xDD, 0xDE, 0xDF, 0x90, 0x91, 0x92, 0x97, 0xE6,
                                0xE7, 0xF9, 0xF8, 0xFD, 0x80, 0x8F, 0xA0, 0xBF, 0xF7, 0xFA, 0xFB};
    const int code = codes[pick(0, static_cast<int>(std::size(codes)) - 1)];
    const int step = code == 0xF8 ? pick(0, 4) : pick(0, 30);
    int p1 = chance(90) ? pick(0, 127) : byte(), p2 = chance(90) ? pick(0, 127) : byte();
    if (code == 0xE6) p1 = pick(0, 40);
    if (code == 0xE7) p1 = pick(0, 0x90);
    return rcp::E(code, step, p1, p2);
  }

  rcp::Song song() {
    rcp::Song s;
    s.timebase = chance(10) ? 0 : std::array<int, 4>{24, 48, 96, 120}[static_cast<std::size_t>(pick(0, 3))];
    s.tempo = chance(5) ? 0 : pick(1, 255);
    s.numerator = pick(0, 9);
    s.denominator = std::array<int, 5>{0, 2, 4, 8, 3}[static_cast<std::size_t>(pick(0, 4))];
    s.key = pick(0, 0x1F);
    s.title = chance(50) ? "A SONG" : "";
    s.memo[static_cast<std::size_t>(pick(0, 11))] = "memo";
    for (auto& slot : s.slots)
      if (chance(30)) slot = {0x41, 0x10, 0x16, 0x12, 0x83, static_cast<std::uint8_t>(byte() & 0x7F), 0x80, 0x81, 0x82, 0x84};
    for (rcp::Track& t : s.tracks) {
      t.channel = chance(10) ? 0xFF : pick(0, 0x1F);
      t.key_offset = chance(60) ? 0 : chance(50) ? 0x80 : byte();
      t.mode = chance(5) ? 1 : 0;
      t.comment = chance(50) ? "track" : "";
      const int n = chance(20) ? 0 : pick(0, 60);
      for (int k = 0; k < n; ++k) t.events.push_back(event());
    }
    return s;
  }
};

TEST(RoundTrip, SqrpsRcpFilesPlayTheSameThroughBothReaders) {
  RcpGenerator gen(20270104);
  int with_port_b = 0;
  for (int i = 0; i < 600; ++i) {
    SCOPED_TRACE("generated song " + std::to_string(i));
    const rcp::Bytes bytes = rcp::build(gen.song());
    const auto old_road = sqrp::smf::rcp_to_smf(bytes);
    ASSERT_TRUE(old_road);
    const auto r = test::family::play(bytes);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.midi, old_road->bytes);
    const std::uint8_t port_b[] = {0xFF, 0x21, 0x01, 0x01};
    if (std::search(r.midi.begin(), r.midi.end(), std::begin(port_b), std::end(port_b)) != r.midi.end()) ++with_port_b;
  }
  EXPECT_GT(with_port_b, 100);  // the port events are reached often
}

TEST(RoundTrip, TheExampleSongWithSmfGivesTheSameFileFromItsRcp) {
  const test::Bytes song = test::read_file(std::string(SQRP_SOURCE_DIR) + "/examples/EXAMPLE.SEQ");
  const std::string table = testkit::default_rhythm_table();
  sqrp::api::Request request;
  request.song = std::span(reinterpret_cast<const std::uint8_t*>(song.data()), song.size());
  request.rhythm_table = table;
  request.options.smf = true;
  const sqrp::api::Result converted = sqrp::api::convert(request);
  ASSERT_EQ(converted.status, 0);
  ASSERT_FALSE(converted.midi.empty());
  const auto r = test::family::play(converted.rcp);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.midi, converted.midi);
  EXPECT_EQ(r.kind, sqrp::api::RcpFamilyKind::rcp);
  test::family::read_strictly(r.midi);
}

}  // namespace
