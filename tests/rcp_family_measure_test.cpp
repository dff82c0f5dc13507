// The same-measure event (FC) and repeats in songs of any origin: replays,
// chains, and the guards against targets that would loop or read outside
// the track, each case finishing with its notes and its warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rcp_family_support.h"

namespace {

using namespace test::family;
using test::family::build;
using test::family::Bytes;

struct MeasureCase {
  const char* name;
  // Events of track 1, built for the layout.
  std::vector<Bytes> (*events)(Layout);
  std::string track;
  std::string warnings;  // ids, one a line
};

Bytes note(Layout l, int key) { return ev(l, key, 48, 40, 100); }

std::string ids(const sqrp::api::RcpResult& r) {
  std::string out;
  for (const auto& m : r.messages) out += std::string(m.id) + "\n";
  return out;
}

const MeasureCase kCases[] = {
    {"replays measure 0", [](Layout l) { return std::vector<Bytes>{note(l, 60), fd(l), fc(l, 0, 0)}; },
     "0 note ch=0 key=60 vel=100 dur=40\n48 note ch=0 key=60 vel=100 dur=40\n96 end\n", ""},
    {"a chain ends at the measure it leads to",
     [](Layout l) { return std::vector<Bytes>{note(l, 60), fd(l), fc(l, 0, 0), fc(l, 1, 2)}; },
     "0 note ch=0 key=60 vel=100 dur=40\n48 note ch=0 key=60 vel=100 dur=40\n96 note ch=0 key=60 vel=100 dur=40\n144 end\n", ""},
    {"the replay stops at the measure end",
     [](Layout l) { return std::vector<Bytes>{note(l, 60), fd(l), note(l, 62), fd(l), fc(l, 0, 0), note(l, 64)}; },
     "0 note ch=0 key=60 vel=100 dur=40\n48 note ch=0 key=62 vel=100 dur=40\n96 note ch=0 key=60 vel=100 dur=40\n"
     "144 note ch=0 key=64 vel=100 dur=40\n192 end\n", ""},
    {"a forward target is skipped", [](Layout l) { return std::vector<Bytes>{fc(l, 1, 2), fd(l), note(l, 60)}; },
     "0 note ch=0 key=60 vel=100 dur=40\n48 end\n", "rcp_same_measure_skipped\n"},
    {"a target at itself is skipped", [](Layout l) { return std::vector<Bytes>{note(l, 60), fd(l), fc(l, 1, 2)}; },
     "0 note ch=0 key=60 vel=100 dur=40\n48 end\n", "rcp_same_measure_skipped\n"},
    {"two events pointing at each other", [](Layout l) { return std::vector<Bytes>{fc(l, 1, 1), fc(l, 0, 0), note(l, 60)}; },
     "0 note ch=0 key=60 vel=100 dur=40\n48 end\n", "rcp_same_measure_skipped\n"},
    {"a wrong measure number with a good offset plays",
     [](Layout l) { return std::vector<Bytes>{note(l, 60), fd(l), fc(l, 5, 0)}; },
     "0 note ch=0 key=60 vel=100 dur=40\n48 note ch=0 key=60 vel=100 dur=40\n96 end\n", "rcp_same_measure_number\n"},
    {"a repeat around a same-measure event",
     [](Layout l) {
       return std::vector<Bytes>{note(l, 60), fd(l), ev(l, 0xF9, 0, 0, 0), fc(l, 0, 0), ev(l, 0xF8, 2, 0, 0)};
     },
     "0 note ch=0 key=60 vel=100 dur=40\n48 note ch=0 key=60 vel=100 dur=40\n96 note ch=0 key=60 vel=100 dur=40\n144 end\n", ""},
};

TEST(SameMeasure, EachCaseFinishesWithItsNotesAndWarnings) {
  for (Layout l : {Layout::rcp, Layout::g36})
    for (const MeasureCase& c : kCases) {
      const auto r = play(build(one_track(l, c.events(l))));
      ASSERT_EQ(r.status, 0) << c.name;
      EXPECT_EQ(track_of(read_strictly(r.midi), 1), c.track) << c.name;
      EXPECT_EQ(ids(r), c.warnings) << c.name;
    }
}

TEST(SameMeasure, OffsetsOutsideTheBlockOrBetweenEventsAreSkipped) {
  // 2.x: offset 0xFFFC (bytes FC FF), and offsets 40 and 0 (inside the track header).
  const Layout l = Layout::rcp;
  for (Bytes bad : {Bytes{0xFC, 0x00, 0xFC, 0xFF}, Bytes{0xFC, 0x00, 40, 0x00}, Bytes{0xFC, 0x00, 0x00, 0x00}}) {
    const auto r = play(build(one_track(l, {note(l, 60), fd(l), bad})));
    EXPECT_EQ(track_of(read_strictly(r.midi), 1), "0 note ch=0 key=60 vel=100 dur=40\n48 end\n");
    EXPECT_EQ(ids(r), "rcp_same_measure_skipped\n");
  }
  // G36: an index below 0x30, and one past the block.
  for (Bytes bad : {Bytes{0xFC, 0, 0, 0, 0x2F, 0}, Bytes{0xFC, 0, 0, 0, 0xFF, 0xFF}}) {
    const auto r = play(build(one_track(Layout::g36, {note(Layout::g36, 60), fd(Layout::g36), bad})));
    EXPECT_EQ(track_of(read_strictly(r.midi), 1), "0 note ch=0 key=60 vel=100 dur=40\n48 end\n");
    EXPECT_EQ(ids(r), "rcp_same_measure_skipped\n");
  }
}

TEST(SameMeasure, ALongChainIsCutAfterAHundredLinks) {
  // Event 2 replays measure 0; each later event j points at event j - 1, so
  // that event j reaches the note in j - 1 links: those up to event 101 play it.
  const Layout l = Layout::rcp;
  std::vector<Bytes> events{note(l, 60), fd(l), fc(l, 0, 0)};
  for (int j = 3; j <= 150; ++j) events.push_back(fc(l, j - 1, j - 1));
  const auto r = play(build(one_track(l, events)));
  const std::string track = track_of(read_strictly(r.midi), 1);
  // The note, a hundred replays of it, and the end.
  EXPECT_EQ(std::count(track.begin(), track.end(), '\n'), 1 + 100 + 1);
  EXPECT_NE(ids(r).find("rcp_same_measure_skipped"), std::string::npos);
}

TEST(Repeats, RunawayRepeatsAreCutAndSaidOnce) {
  // Ten nested repeats of 255 passes around a note: far past the played-event limit.
  for (Layout l : {Layout::rcp, Layout::g36}) {
    std::vector<Bytes> events;
    for (int k = 0; k < 10; ++k) events.push_back(ev(l, 0xF9, 0, 0, 0));
    events.push_back(ev(l, 60, 1, 1, 100));
    for (int k = 0; k < 10; ++k) events.push_back(ev(l, 0xF8, 255, 0, 0));
    const auto r = play(build(one_track(l, events)));
    ASSERT_EQ(r.status, 0);
    read_strictly(r.midi);
    EXPECT_EQ(ids(r), "rcp_track_cut\n");
  }
}

TEST(Repeats, CountsAndUnmatchedMarks) {
  const Layout l = Layout::g36;  // the count is the 16-bit step field
  struct Case {
    std::vector<Bytes> events;
    int notes;
    std::string warnings;
  } cases[] = {
      {{ev(l, 0xF9, 0, 0, 0), note(l, 60), ev(l, 0xF8, 3, 0, 0)}, 3, ""},
      {{ev(l, 0xF9, 0, 0, 0), note(l, 60), ev(l, 0xF8, 0, 0, 0)}, 2, ""},
      {{ev(l, 0xF9, 0, 0, 0), ev(l, 0xF9, 0, 0, 0), note(l, 60), ev(l, 0xF8, 2, 0, 0), ev(l, 0xF8, 3, 0, 0)}, 6, ""},
      {{note(l, 60), ev(l, 0xF8, 3, 0, 0)}, 1, "rcp_unmatched_repeat\n"},
      {{ev(l, 0xF9, 0, 0, 0), note(l, 60)}, 1, "rcp_unmatched_repeat\n"},
  };
  for (const Case& c : cases) {
    const auto r = play(build(one_track(l, c.events)));
    const std::string track = track_of(read_strictly(r.midi), 1);
    std::size_t notes = 0;
    for (std::size_t at = 0; (at = track.find(" note ", at)) != std::string::npos; ++at) ++notes;
    EXPECT_EQ(notes, static_cast<std::size_t>(c.notes));
    EXPECT_EQ(ids(r), c.warnings);
  }
}

}  // namespace

namespace {

TEST(Repeats, ManyRunawayTracksShareOneBudget) {
  // 255 tracks of runaway repeats in a file of a few kilobytes: the song plays
  // at most as many events as 18 tracks at their limit, and says so once.
  Song s;
  s.track_count = 255;
  for (int t = 0; t < 255; ++t) {
    Track tr;
    tr.events = {ev(Layout::rcp, 0xF9, 0, 0, 0), ev(Layout::rcp, 0xF9, 0, 0, 0), ev(Layout::rcp, 0xF9, 0, 0, 0),
                 ev(Layout::rcp, 60, 1, 1, 100), ev(Layout::rcp, 0xF8, 255, 0, 0), ev(Layout::rcp, 0xF8, 255, 0, 0),
                 ev(Layout::rcp, 0xF8, 255, 0, 0)};
    s.tracks.push_back(tr);
  }
  const Bytes song = build(s);
  ASSERT_LT(song.size(), 24000u);
  const auto r = play(song);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(testkit::check_smf_structure(r.midi), "");
  // Each played note is at most 8 bytes (two delta times and two messages).
  EXPECT_LT(r.midi.size(), 8u * 18 * (1u << 18) + 255 * 64);
  ASSERT_EQ(r.messages.size(), 2u) << warnings_of(r);
  EXPECT_EQ(r.messages[0].id, "rcp_track_count_odd");
  EXPECT_EQ(r.messages[1].id, "rcp_track_cut");
  EXPECT_EQ(r.messages[1].args[0].number, 255);  // every track was cut, 18 of them at their own limit
}

}  // namespace

namespace {

TEST(Repeats, TheCallerCanLowerTheSongsEventLimit) {
  const Layout l = Layout::rcp;
  const Bytes song = build(one_track(l, {ev(l, 0xF9, 0, 0, 0), ev(l, 60, 1, 1, 100), ev(l, 0xF8, 255, 0, 0),
                                         ev(l, 0xF9, 0, 0, 0), ev(l, 62, 1, 1, 100), ev(l, 0xF8, 255, 0, 0)}));
  sqrp::api::RcpRequest q;
  q.song = song;
  q.played_event_limit = 100;
  const auto r = sqrp::api::rcp_to_midi(q);
  ASSERT_EQ(r.status, 0);
  const std::string track = track_of(read_strictly(r.midi), 1);
  // F9, then 99 notes and F8s in turn: 50 notes, and the track is cut.
  std::size_t notes = 0;
  for (std::size_t at = 0; (at = track.find(" note ", at)) != std::string::npos; ++at) ++notes;
  EXPECT_EQ(notes, 50u);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].id, "rcp_track_cut");
  // Without the lower limit the song plays its 510 notes.
  EXPECT_EQ(play(song).messages.size(), 0u);
}

}  // namespace
