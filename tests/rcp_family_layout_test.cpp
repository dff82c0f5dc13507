// The layouts of the RCP family and their headers: how each is told apart,
// the fields that reach the MIDI file, track blocks of every length, and
// damaged files that must end with a valid file or a refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "rcp_family_support.h"

namespace {

using namespace test::family;
using test::family::build;
using test::family::Bytes;
using sqrp::api::RcpFamilyKind;

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(Layouts, TheKindComesFromTheFirstBytes) {
  Song s;
  EXPECT_EQ(sqrp::api::rcp_family_info(build(s)).kind, RcpFamilyKind::rcp);
  s.layout = Layout::r36;
  EXPECT_EQ(sqrp::api::rcp_family_info(build(s)).kind, RcpFamilyKind::r36);
  s.layout = Layout::g36;
  EXPECT_EQ(sqrp::api::rcp_family_info(build(s)).kind, RcpFamilyKind::g36);
  EXPECT_TRUE(sqrp::api::rcp_family_info(build(s)).is_song);
  EXPECT_EQ(sqrp::api::rcp_family_info(cm6_file(1)).kind, RcpFamilyKind::cm6_control_file);
  EXPECT_EQ(sqrp::api::rcp_family_info(gsd_file(1)).kind, RcpFamilyKind::gsd_control_file);
  EXPECT_FALSE(sqrp::api::rcp_family_info(gsd_file(1)).is_song);
  const std::string seq = "a .SEQ song or anything else";
  EXPECT_EQ(sqrp::api::rcp_family_info(Bytes(seq.begin(), seq.end())).kind, RcpFamilyKind::unknown);
  // The text is enough: no CR LF after it is needed.
  Bytes bare = build(Song{});
  bare[28] = 'x';
  EXPECT_EQ(sqrp::api::rcp_family_info(bare).kind, RcpFamilyKind::rcp);
}

TEST(Layouts, ControlFilesAndOtherBytesAreRefused) {
  const Bytes song = build(Song{});
  struct Case {
    Bytes bytes;
    std::string message;
  } cases[] = {
      {cm6_file(1), "File <SONG.RCP> is a CM6 control file, not a song.\n"},
      {gsd_file(1), "File <SONG.RCP> is a GSD control file, not a song.\n"},
      {Bytes(100, 0), "File <SONG.RCP> cannot be read as an RCP-family song.\n"},
      {Bytes(song.begin(), song.begin() + 0x585), "File <SONG.RCP> cannot be read as an RCP-family song.\n"},
  };
  for (const Case& c : cases) {
    const auto r = play(c.bytes);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.midi.empty());
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].kind, sqrp::api::Kind::error);
    EXPECT_EQ(r.messages[0].text_en, c.message);
  }
}

TEST(Layouts, OneNoteAs2xAndAsG36GivesTheSameFile) {
  Bytes midi[2];
  int i = 0;
  for (Layout l : {Layout::rcp, Layout::g36}) {
    Song s = one_track(l, {ev(l, 60, 48, 40, 100)});
    s.tracks[0].comment = "piano";
    midi[i++] = play(build(s)).midi;
  }
  EXPECT_EQ(midi[0], midi[1]);
  EXPECT_EQ(read_strictly(midi[0]),
            "mthd format=1 tracks=2 division=48\ntrack 0\n0 timesig 4/4 24 8\n0 keysig C\n0 tempo 500000\n48 end\n"
            "track 1\n0 name \"piano\"\n0 note ch=0 key=60 vel=100 dur=40\n48 end\n");
}

TEST(Layouts, G36NotesTakeSixteenBitStepsAndGates) {
  const Layout l = Layout::g36;
  // 3C 64 2C 01 90 01: velocity 0x64, step 300, gate 400; FD and FE fillers add no time.
  const Bytes note{0x3C, 0x64, 0x2C, 0x01, 0x90, 0x01};
  const auto r = play(build(one_track(l, {fd(l), note, fd(l), ev(l, 62, 5, 5, 1)})));
  EXPECT_EQ(track_of(read_strictly(r.midi), 1), "0 note ch=0 key=60 vel=100 dur=400\n300 note ch=0 key=62 vel=1 dur=5\n400 end\n");
}

TEST(Layouts, HeaderFields) {
  Song s = one_track(Layout::rcp, {ev(Layout::rcp, 60, 1, 1, 1)});
  s.timebase = 480;  // low byte 0xE0, high byte 0x01
  s.title = "Title  ";
  s.memo[0] = "first line  ";
  s.memo[3] = "fourth";
  s.key = 0x19;
  s.numerator = 3;
  s.denominator = 8;
  EXPECT_EQ(track_of(read_strictly(play(build(s)).midi), 0),
            "0 name \"Title\"\n0 text \"first line\"\n0 text \"fourth\"\n0 timesig 3/8 12 8\n0 keysig Dm\n0 tempo 500000\n1 end\n");
  EXPECT_EQ(first_line(read_strictly(play(build(s)).midi)), "mthd format=1 tracks=2 division=480");

  Song g = one_track(Layout::g36, {ev(Layout::g36, 60, 1, 1, 1)});
  g.tempo = 300;  // 16-bit: 200 000 us
  g.title = std::string(127, 'T') + "Z";
  const std::string listing = read_strictly(play(build(g)).midi);
  EXPECT_EQ(track_of(listing, 0), "0 name \"" + std::string(127, 'T') + "Z\"\n0 timesig 4/4 24 8\n0 keysig C\n0 tempo 200000\n1 end\n");
}

TEST(Layouts, TimebaseAndTempoFallBack) {
  for (Layout l : {Layout::rcp, Layout::g36}) {
    Song s = one_track(l, {ev(l, 60, 1, 1, 1)});
    s.timebase = l == Layout::g36 ? 0x8000 : 0;
    s.tempo = 0;
    const auto r = play(build(s));
    ASSERT_EQ(r.status, 0);
    const std::string listing = read_strictly(r.midi);
    EXPECT_EQ(first_line(listing), "mthd format=1 tracks=2 division=48");
    EXPECT_NE(track_of(listing, 0).find("0 tempo 500000"), std::string::npos);
    EXPECT_EQ(warnings_of(r),
              "rcp_timebase_fallback: Warning! MIDI file: the timebase is 0 or too large, so 48 is used (1). (track 0, byte 0)\n"
              "rcp_tempo_zero: Warning! MIDI file: the tempo is 0, so 120 is used (1). (track 0, byte 0)\n");
  }
}

TEST(Layouts, TrackCounts) {
  // A count of 0 means 18; 36 tracks; an odd count is read as stated, with a warning.
  struct Case {
    Layout layout;
    int count;
    std::size_t last;  // the last track that is read, from 1
    std::string warning;
  } cases[] = {{Layout::rcp, 0, 18, ""},  {Layout::rcp, 18, 18, ""}, {Layout::r36, 36, 36, ""},
               {Layout::rcp, 5, 5, "rcp_track_count_odd"},  {Layout::g36, 36, 36, ""},
               {Layout::g36, 1, 1, "rcp_track_count_odd"}};
  for (const Case& c : cases) {
    Song s;
    s.layout = c.layout;
    s.track_count = c.count;
    s.tracks.resize(std::max<std::size_t>(c.last, 18) + 1);
    s.tracks[c.last - 1].events = {ev(c.layout, 60, 1, 1, 1)};
    s.tracks[c.last].events = {ev(c.layout, 61, 1, 1, 1)};  // beyond the count: never read
    const auto r = play(build(s));
    const std::string listing = read_strictly(r.midi);
    EXPECT_EQ(first_line(listing), "mthd format=1 tracks=2 division=48") << c.count;
    EXPECT_EQ(track_of(listing, 1), "0 note ch=0 key=60 vel=1 dur=1\n1 end\n") << c.count;
    EXPECT_EQ(r.messages.empty() ? "" : std::string(r.messages[0].id), c.warning);
  }
}

TEST(Layouts, ALongTrackKeepsItsLengthsHighBits) {
  // 16 500 notes: 66 048 bytes, stored as (L & 0xFFFC) | (L >> 16).
  Song s;
  Track t;
  for (int i = 0; i < 16500; ++i) t.events.push_back(ev(Layout::rcp, 40 + i % 40, 1, 1, 64));
  s.tracks = {t, one_track(Layout::rcp, {ev(Layout::rcp, 100, 1, 1, 1)}).tracks[0]};
  const auto r = play(build(s));
  const std::string listing = read_strictly(r.midi);
  EXPECT_EQ(first_line(listing), "mthd format=1 tracks=3 division=48");
  const std::string first = track_of(listing, 1);
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 16501);
  EXPECT_EQ(track_of(listing, 2), "0 note ch=0 key=100 vel=1 dur=1\n1 end\n");
  EXPECT_EQ(warnings_of(r), "");
}

TEST(Layouts, ABlockWithoutItsEndMarkEndsAtTheFirstOne) {
  // Track 1 says it is 4 bytes shorter than it is: its last event is not FE,
  // so it ends after its first FE and the next block is found there.
  Song s = one_track(Layout::rcp, {ev(Layout::rcp, 60, 1, 1, 1), ev(Layout::rcp, 61, 1, 1, 1)});
  s.tracks[0].stored_length = 44 + 4 * 3 - 4;
  s.tracks.push_back(one_track(Layout::rcp, {ev(Layout::rcp, 62, 1, 1, 1)}).tracks[0]);
  const auto r = play(build(s));
  const std::string listing = read_strictly(r.midi);
  EXPECT_EQ(track_of(listing, 1), "0 note ch=0 key=60 vel=1 dur=1\n1 note ch=0 key=61 vel=1 dur=1\n2 end\n");
  EXPECT_EQ(track_of(listing, 2), "0 note ch=0 key=62 vel=1 dur=1\n1 end\n");
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages[0].id, "rcp_block_length_scanned");
}

TEST(Layouts, StepOffsets) {
  // A signed offset; a note moved before tick 0 plays at 0 with its full gate.
  Song s = one_track(Layout::rcp, {ev(Layout::rcp, 60, 10, 20, 64), ev(Layout::rcp, 62, 5, 5, 64)});
  s.track_count = 18;
  s.tracks[0].step_offset = 0xFB;  // -5
  s.tracks.push_back(one_track(Layout::rcp, {ev(Layout::rcp, 64, 5, 5, 64)}).tracks[0]);
  s.tracks[1].step_offset = 3;
  std::string listing = read_strictly(play(build(s)).midi);
  EXPECT_EQ(track_of(listing, 1), "0 note ch=0 key=60 vel=64 dur=20\n5 note ch=0 key=62 vel=64 dur=5\n20 end\n");
  EXPECT_EQ(track_of(listing, 2), "3 note ch=0 key=64 vel=64 dur=5\n8 end\n");
  // Early songs (count byte 0) with an offset outside -99..99 read every offset unsigned.
  s.track_count = 0;
  s.tracks[1].step_offset = 0x9C;
  listing = read_strictly(play(build(s)).midi);
  EXPECT_EQ(track_of(listing, 1), "251 note ch=0 key=60 vel=64 dur=20\n261 note ch=0 key=62 vel=64 dur=5\n271 end\n");
  EXPECT_EQ(track_of(listing, 2), "156 note ch=0 key=64 vel=64 dur=5\n161 end\n");
}

TEST(Layouts, PortBTracksGetPortEvents) {
  Song s = one_track(Layout::rcp, {ev(Layout::rcp, 60, 1, 1, 1)}, 0x10);
  s.tracks.push_back(one_track(Layout::rcp, {ev(Layout::rcp, 61, 1, 1, 1)}, 0x0F).tracks[0]);
  const std::string listing = read_strictly(play(build(s)).midi);
  EXPECT_EQ(track_of(listing, 1), "0 port 1\n0 note ch=0 key=60 vel=1 dur=1\n1 end\n");
  EXPECT_EQ(track_of(listing, 2), "0 port 0\n0 note ch=15 key=61 vel=1 dur=1\n1 end\n");
}

TEST(Layouts, ATrailerAfterTheTracksIsNotATrack) {
  Song s;
  s.track_count = 36;
  s.layout = Layout::r36;
  s.tracks.resize(2);
  s.tracks[0].events = {ev(Layout::r36, 60, 1, 1, 1)};
  const Bytes full = build(s);
  // Cut after the second block, with an RCFW trailer there.
  Bytes cut(full.begin(), full.begin() + 0x586 + 52 + 48);
  const std::string trailer = "RCFW trailer bytes that are not a track";
  cut.insert(cut.end(), trailer.begin(), trailer.end());
  const auto r = play(cut);
  EXPECT_EQ(track_of(read_strictly(r.midi), 1), "0 note ch=0 key=60 vel=1 dur=1\n1 end\n");
  ASSERT_EQ(r.messages.size(), 1u) << warnings_of(r);
  EXPECT_EQ(r.messages[0].id, "rcp_tracks_missing");
}

// Damaged files: each ends quickly with a valid file or a refusal (the
// suite also runs under AddressSanitizer, which catches any read outside).
TEST(Robustness, DamagedFilesEndWithAValidFileOrARefusal) {
  std::mt19937 rng(30);
  std::vector<Bytes> inputs;
  for (Layout l : {Layout::rcp, Layout::r36, Layout::g36}) {
    Song s = one_track(l, {ev(l, 60, 10, 20, 64), fc(l, 0, 0), ev(l, 0x98, 0, 0, 0), line(l, {0x41})});
    const Bytes good = build(s);
    for (std::size_t cut : {std::size_t{0}, std::size_t{40}, good.size() / 2, good.size() - 1}) inputs.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    for (std::size_t length : {std::size_t{0}, std::size_t{43}, std::size_t{45}, std::size_t{0xFFFF}, std::size_t{0xFFFFFFFF}}) {
      Song bad = s;
      bad.tracks[0].stored_length = length;
      inputs.push_back(build(bad));
    }
    for (int count : {0, 1, 36, 255}) {
      Song bad = s;
      bad.track_count = count;
      inputs.push_back(build(bad));
    }
    for (int i = 0; i < 60; ++i) {
      Bytes random = good;
      const std::size_t header = l == Layout::g36 ? 0xC98 : 0x586;
      for (std::size_t k = header; k < random.size(); ++k) random[k] = static_cast<std::uint8_t>(rng());
      for (int k = 0; k < 2000; ++k) random.push_back(static_cast<std::uint8_t>(rng()));
      inputs.push_back(random);
    }
  }
  for (const Bytes& in : inputs) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = play(in);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    if (r.status == 0) {
      EXPECT_EQ(testkit::check_smf_structure(r.midi), "");
    } else {
      EXPECT_TRUE(r.midi.empty());
    }
  }
  // A sample of them through every reader.
  for (std::size_t i = 0; i < inputs.size(); i += 23) {
    const auto r = play(inputs[i]);
    if (r.status == 0) read_strictly(r.midi);
  }
}

}  // namespace

namespace {

// The committed seeds of the reader's fuzz target run clean, and each makes a MIDI file.
TEST(FuzzSeeds, EveryRcpFamilySeedRunsClean) {
  const auto committed = test::list_directory(SQRP_SOURCE_DIR "/fuzz/corpus/rcp_family");
  ASSERT_EQ(committed.size(), 6u);
  for (const std::string& name : committed) {
    const test::Bytes seed = test::read_file(SQRP_SOURCE_DIR "/fuzz/corpus/rcp_family/" + name);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
    EXPECT_EQ(testkit::family::check_family_input(bytes), "") << name;
    sqrp::api::RcpRequest r;
    r.song = bytes.subspan(1);
    EXPECT_EQ(sqrp::api::rcp_to_midi(r).status, 0) << name;
  }
}

}  // namespace

namespace {

TEST(Layouts, AG36SongReadsAtMost255Tracks) {
  // A stated count of 65535 and 300 blocks that each play a note: the MIDI
  // file's 16-bit track count must still be right.
  Song s;
  s.layout = Layout::g36;
  s.track_count = 65535;
  for (int t = 0; t < 300; ++t) s.tracks.push_back(one_track(Layout::g36, {ev(Layout::g36, 60, 1, 1, 1)}).tracks[0]);
  const auto r = play(build(s));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(testkit::check_smf_structure(r.midi), "");
  EXPECT_EQ(r.midi[10] << 8 | r.midi[11], 256);  // the conductor and 255 tracks
}

}  // namespace
