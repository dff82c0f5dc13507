// The MIDI file rendered track by track while a song converts, on helper
// threads: songs are written through the pipeline's sink by the real RCP
// writer, block by block as a conversion writes them, and the file must be
// the one made from the finished RCP, warnings included, whatever the
// header did on the way. Runs under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "convert/song_midi.h"
#include "driver/midi_pipeline.h"
#include "rcp/rcp_writer.h"
#include "rcp_build.h"
#include "smf/smf_writer.h"
#include "testkit/captured_report.h"

using namespace test::rcp;

namespace {

// n notes of varied keys, steps and gates, with a repeated stretch.
std::vector<Event> notes(int n, int seed) {
  std::vector<Event> e;
  e.push_back(E(0xF9, 0, 0, 0));
  for (int i = 0; i < n; ++i) {
    const int k = i * 7 + seed;
    e.push_back(E(36 + k % 48, 1 + k % 5, 1 + k % 9, 40 + k % 80));
    if (i == 40) e.push_back(E(0xF8, 3, 0, 0));  // the first 41 notes play three times
  }
  return e;
}

// Eight tracks of 6,000 notes (24 KB of events each, enough to start
// helpers), tempo changes on two of them, a Roland parameter, and a user
// exclusive call of slot 1 on track 3, and a small rhythm track.
Song large_song() {
  Song s;
  s.title = "PIPELINE";
  s.slots[0] = {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x80, 0x81, 0x84, 0xF7};
  for (int t = 0; t < 8; ++t) {
    s.tracks[t].channel = t;
    s.tracks[t].comment = "Track " + std::to_string(t + 1);
    s.tracks[t].events = notes(6000, t);
  }
  s.tracks[1].events.insert(s.tracks[1].events.begin() + 100, {E(0xE7, 0, 80, 0), E(0xDD, 0, 0x10, 0x00)});
  s.tracks[1].events.insert(s.tracks[1].events.begin() + 200, E(0xDE, 2, 0x16, 0x40));
  s.tracks[2].events.insert(s.tracks[2].events.begin() + 300, E(0x90, 1, 0x05, 0x06));
  s.tracks[5].events.insert(s.tracks[5].events.begin() + 50, E(0xE7, 0, 32, 0));
  s.tracks[8].channel = 9;
  s.tracks[8].events = {E(36, 12, 1, 100), E(38, 12, 1, 90)};
  return s;
}

Song small_song() {
  Song s;
  s.tracks[0].events = {E(60, 24, 20, 100), E(64, 24, 20, 100), E(0x90, 0, 1, 2)};
  s.slots[0] = {0x43, 0x80, 0xF7};
  return s;
}

// Writes `final_bytes` through `sink` as the converter writes a song: the
// header, then each block, its events in pieces, with its length patched in once they are
// out, the header written again where the converter rewrites it. Blocks
// before `switch_after` go out under `early_header`, as when a conversion
// fills a user exclusive slot or the tempo only later.
// Block `altered` first goes out with another channel byte in its header,
// put right when its length is patched in.
// `wait_until_streamed` is called halfway through that block's events.
void write_song(sqrp::OutputSink sink, const Bytes& final_bytes, const Bytes& early_header, std::size_t switch_after,
                std::size_t altered, const std::function<void()>& wait_until_streamed, sqrp::Report& report) {
  sqrp::RcpWriter writer(std::move(sink), report);
  sqrp::RcpHeader header;
  std::memcpy(header.bytes.data(), early_header.data(), header.bytes.size());
  ASSERT_TRUE(writer.write(header));
  std::size_t at = sqrp::RcpHeader::kSize;
  for (std::size_t block = 0; block < 18; ++block) {
    const std::size_t length = final_bytes[at] | final_bytes[at + 1] << 8;
    const std::uint64_t start = writer.position();
    sqrp::RcpTrackHeader h;
    std::memcpy(h.bytes.data(), &final_bytes[at], h.bytes.size());
    h.set_length(0);
    if (block == altered) h.bytes[sqrp::RcpTrackHeader::kChannel] ^= 0x01;
    ASSERT_TRUE(writer.write(h));
    std::memcpy(h.bytes.data(), &final_bytes[at], h.bytes.size());
    // The events in pieces, as the rhythm track goes out, so that helpers
    // render blocks while they are still being written.
    for (std::size_t done = h.bytes.size(); done < length;) {
      const std::size_t piece = std::min<std::size_t>(4096, length - done);
      ASSERT_TRUE(writer.write_bytes({&final_bytes[at + done], piece}));
      done += piece;
      if (block == altered && done >= length / 2) wait_until_streamed();
    }
    ASSERT_TRUE(writer.patch_track_header(start, h, static_cast<std::uint16_t>(length)));
    if (block + 1 == switch_after) {
      std::memcpy(header.bytes.data(), final_bytes.data(), header.bytes.size());
      ASSERT_TRUE(writer.rewrite_header(header, true));
    }
    at += length;
  }
  std::memcpy(header.bytes.data(), final_bytes.data(), header.bytes.size());
  ASSERT_TRUE(writer.rewrite_header(header, false));
}

struct Made {
  Bytes midi;
  Bytes file;            // what the pipeline wrote to its MIDI file
  std::string warnings;  // the messages, as the console would show them
  int helpers = 0;
};

Bytes contents(std::FILE* f) {
  Bytes b;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<std::uint8_t>(c));
  return b;
}

Made through_pipeline(const Bytes& final_bytes, const Bytes& early_header, std::size_t switch_after, int helpers,
                      std::size_t altered = SIZE_MAX) {
  Made m;
  testkit::CapturedReport captured;
  sqrp::Report report{captured.sink()};
  std::FILE* file = std::tmpfile();
  sqrp::MidiPipeline pipeline(helpers);
  pipeline.write_to(file);
  // A helper takes the altered block while it is written (it has rendered
  // the blocks before it by then), so that its first header is the one used.
  auto streamed = [&pipeline] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pipeline.blocks_streamed() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(pipeline.blocks_streamed(), 0);
  };
  write_song(pipeline.sink(), final_bytes, early_header, switch_after, altered, streamed, report);
  EXPECT_EQ(Bytes(pipeline.rcp().begin(), pipeline.rcp().end()), final_bytes);
  m.helpers = pipeline.helpers_started();
  auto pieces = pipeline.finish(report, "SONG.SEQ");
  if (pieces) m.midi = pieces->joined();
  EXPECT_TRUE(pipeline.midi_written());
  m.file = contents(file);
  std::fclose(file);
  m.warnings = captured.err;
  return m;
}

Made from_finished(const Bytes& final_bytes) {
  Made m;
  testkit::CapturedReport captured;
  sqrp::Report report{captured.sink()};
  auto pieces = sqrp::make_midi_file(final_bytes, report, "SONG.SEQ");
  if (pieces) m.midi = pieces->joined();
  m.warnings = captured.err;
  return m;
}

Bytes header_of(const Bytes& song) { return Bytes(song.begin(), song.begin() + sqrp::RcpHeader::kSize); }

TEST(ParallelMidi, TheFileIsTheOneTheFinishedSongMakes) {
  struct Case {
    const char* what;
    Song song;
    // The header before the switch differs from the final one here (offset, value).
    std::vector<std::pair<std::size_t, std::uint8_t>> early_changes;
    std::size_t switch_after = 0;
    int helpers = 2;
    bool expect_helpers;
    std::size_t altered = SIZE_MAX;  // a block whose header is first written otherwise
  };
  Song port_b = large_song();
  port_b.tracks[4].channel = 0x14;  // port B: every track gets port events
  // Without tempo changes the head is known from the first track on, and
  // every chunk written as it is rendered stays where it went; with them
  // (the large song's tracks 2 and 6), the head grows and all is written again.
  Song steady = large_song();
  for (Track& t : steady.tracks)
    std::erase_if(t.events, [](const Event& e) { return e[0] == 0xE7; });
  Song warned = large_song();
  warned.tracks[3].events.insert(warned.tracks[3].events.begin() + 10, {E(0xEB, 0, 0x07, 0x90), E(0xF8, 0, 0, 0)});
  const std::size_t slot1_data = 0x406 + 24;
  const std::vector<Case> cases = {
      {"tracks rendered beside the conversion", large_song(), {}, 0, 2, true},
      {"no tempo change: chunks written where they stay", steady, {}, 0, 2, true},
      {"one helper", large_song(), {}, 0, 1, true},
      {"no helper: everything rendered at the end", large_song(), {}, 0, 0, false},
      {"a small song renders without helpers", small_song(), {}, 0, 2, false},
      // Track 3 calls slot 1, which was different while track 3 was written.
      {"a slot rewritten after the track that calls it", large_song(), {{slot1_data + 5, 0x41}}, 4, 2, true},
      // Slot 1 changes only after its caller, track 3, and before nothing else calls it.
      {"a slot changed that no earlier track calls", large_song(), {{0x406 + 48 + 24, 0x42}}, 2, 2, true},
      {"the tempo byte changed after two tracks", large_song(), {{0x1C1, 100}}, 2, 2, true},
      {"a track on port B", port_b, {}, 0, 2, true},
      {"warnings from the tracks", warned, {}, 0, 2, true},
      // Track 4's channel is put right only with its length, after helpers
      // may have rendered it from its first header.
      {"a block header changed when its length is patched in", large_song(), {}, 0, 2, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes final_bytes = build(c.song);
    Bytes early = header_of(final_bytes);
    for (auto [at, value] : c.early_changes) early[at] = value;
    const Made expected = from_finished(final_bytes);
    ASSERT_FALSE(expected.midi.empty());
    const Made made = through_pipeline(final_bytes, early, c.switch_after, c.helpers, c.altered);
    EXPECT_TRUE(made.midi == expected.midi) << made.midi.size() << " bytes against " << expected.midi.size();
    EXPECT_TRUE(made.file == expected.midi) << "the file holds " << made.file.size() << " bytes";
    EXPECT_EQ(made.warnings, expected.warnings);
    EXPECT_EQ(made.helpers > 0, c.expect_helpers) << made.helpers << " helpers";
    EXPECT_LE(made.helpers, c.helpers);
  }
  // The warned song does warn, so the comparison above compared something.
  EXPECT_NE(from_finished(build(warned)).warnings, "");
}

TEST(ParallelMidi, ACompletedBlockCannotBeWrittenAgain) {
  const Bytes song = build(small_song());
  testkit::CapturedReport captured;
  sqrp::Report report{captured.sink()};
  sqrp::MidiPipeline pipeline(2);
  sqrp::OutputSink sink = pipeline.sink();
  const std::size_t first_block = song[sqrp::RcpHeader::kSize] | song[sqrp::RcpHeader::kSize + 1] << 8;
  const std::size_t end = sqrp::RcpHeader::kSize + first_block;
  ASSERT_TRUE(sink.write({song.data(), end}));
  sink.settled(end);
  const std::uint8_t byte[] = {0x55};
  EXPECT_FALSE(sink.write_at(sqrp::RcpHeader::kSize, byte));  // the block's first byte
  EXPECT_FALSE(sink.write_at(end - 1, byte));                 // its last
  EXPECT_TRUE(sink.write_at(sqrp::RcpHeader::kSize - 1, byte));  // the header stays writable
  ASSERT_TRUE(sink.seek(end - 2));
  EXPECT_FALSE(sink.write({byte, 1}));
  ASSERT_TRUE(sink.seek(end));
  EXPECT_TRUE(sink.write({song.data() + end, song.size() - end}));
  EXPECT_EQ(pipeline.rcp()[sqrp::RcpHeader::kSize], song[sqrp::RcpHeader::kSize]);
  EXPECT_EQ(pipeline.rcp()[end - 1], song[end - 1]);
}

TEST(ParallelMidi, ASongAbandonedHalfwayStopsItsHelpers) {
  const Bytes song = build(large_song());
  for (int rounds = 0; rounds < 4; ++rounds) {
    testkit::CapturedReport captured;
    sqrp::Report report{captured.sink()};
    sqrp::MidiPipeline pipeline(2);
    sqrp::OutputSink sink = pipeline.sink();
    std::size_t at = sqrp::RcpHeader::kSize;
    ASSERT_TRUE(sink.write({song.data(), at}));
    for (int block = 0; block < 3 + rounds; ++block) {
      const std::size_t length = song[at] | song[at + 1] << 8;
      ASSERT_TRUE(sink.write({song.data() + at, length}));
      at += length;
      sink.settled(at);
    }
    EXPECT_GE(pipeline.helpers_started(), 1);
    // And a block half written when the song is given up.
    const std::size_t length = song[at] | song[at + 1] << 8;
    ASSERT_TRUE(sink.write({song.data() + at, length / 2}));
    // The conversion fails here: the pipeline goes without finish.
  }
}

}  // namespace
