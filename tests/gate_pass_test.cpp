// The repeated-note gate pass: a table of cases, and a comparison of
// adjust_repeated_gates with the plain walk-forward version of its rules
// (testkit) on many generated tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "convert/gate_pass.h"
#include "rcp/rcp_records.h"
#include "support.h"
#include "testkit/gate_pass_reference.h"

using sqrp::RcpEvent;
using Track = std::vector<RcpEvent>;
using Stats = sqrp::testkit::GateCounts;

namespace {

RcpEvent E(int code, int step, int gate, int vel) {
  return sqrp::make_event(static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(step),
                          static_cast<std::uint8_t>(gate), static_cast<std::uint8_t>(vel));
}
const RcpEvent kEnd = E(0xFE, 0xFE, 0xFE, 0xFE);

std::string dump(const Track& t) {
  std::string s;
  for (const RcpEvent& e : t) {
    if (!s.empty()) s += " | ";
    s += test::hex(std::string_view(reinterpret_cast<const char*>(e.bytes.data()), 4));
  }
  return s;
}

// ---- Cases by rule ----

struct GateCase {
  const char* what;
  Track in, out;  // without the end mark
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.what; }

class GatePassCases : public ::testing::TestWithParam<GateCase> {};

TEST_P(GatePassCases, GivesTheExpectedGates) {
  const GateCase& c = GetParam();
  SCOPED_TRACE(c.what);
  Track in = c.in, want = c.out;
  in.push_back(kEnd);
  want.push_back(kEnd);
  Track fast = in;
  sqrp::adjust_repeated_gates(fast);
  EXPECT_EQ(dump(fast), dump(want));
  Track slow = in;
  sqrp::testkit::reference_adjust_repeated_gates(slow);
  EXPECT_EQ(dump(slow), dump(want)) << "the reference itself disagrees with the case";
}

const GateCase kGateCases[] = {
    {"gate equal to step", {E(60, 24, 24, 90)}, {E(60, 24, 25, 90)}},
    {"step-0 note with gate 0", {E(60, 0, 0, 90)}, {E(60, 0, 1, 90)}},
    {"note of key 0, gate 0, velocity 0", {E(0, 0, 0, 0)}, {E(0, 0, 0, 0)}},
    {"rest", {E(0, 12, 0, 0)}, {E(0, 12, 0, 0)}},
    {"key 0 with gate equal to step", {E(0, 5, 5, 0)}, {E(0, 5, 6, 0)}},
    {"user exclusive call", {E(0x93, 0, 0, 0)}, {E(0x93, 0, 1, 0)}},
    {"code 0xBF with gate equal to step", {E(0xBF, 3, 3, 0)}, {E(0xBF, 3, 4, 0)}},
    {"codes from 0xC0 never change",
     {E(0xFD, 0, 0, 0), E(0xEC, 5, 5, 0), E(0xDE, 3, 3, 3), E(0xC0, 0, 0, 1), E(0xF9, 0, 0, 0)},
     {E(0xFD, 0, 0, 0), E(0xEC, 5, 5, 0), E(0xDE, 3, 3, 3), E(0xC0, 0, 0, 1), E(0xF9, 0, 0, 0)}},
    {"same key at the note's end",
     {E(60, 12, 24, 1), E(62, 12, 24, 2), E(60, 12, 12, 3)},
     {E(60, 12, 25, 1), E(62, 12, 24, 2), E(60, 12, 13, 3)}},
    {"same key after a step-0 event at the end",
     {E(60, 12, 24, 1), E(62, 12, 24, 2), E(64, 0, 24, 2), E(60, 12, 12, 3)},
     {E(60, 12, 25, 1), E(62, 12, 24, 2), E(64, 0, 24, 2), E(60, 12, 13, 3)}},
    {"another key with a step at the end stops the search",
     {E(60, 12, 24, 1), E(62, 12, 24, 2), E(64, 5, 24, 2), E(60, 12, 12, 3)},
     {E(60, 12, 24, 1), E(62, 12, 24, 2), E(64, 5, 24, 2), E(60, 12, 13, 3)}},
    {"no event starts at the note's end",
     {E(60, 12, 24, 1), E(62, 13, 24, 2), E(60, 12, 5, 3)},
     {E(60, 12, 24, 1), E(62, 13, 24, 2), E(60, 12, 5, 3)}},
    {"measure end at the note's end is examined and passed",
     {E(60, 12, 24, 1), E(62, 12, 5, 2), E(0xFD, 0, 0, 0), E(60, 12, 5, 3)},
     {E(60, 12, 25, 1), E(62, 12, 5, 2), E(0xFD, 0, 0, 0), E(60, 12, 5, 3)}},
    {"measure end inside the note does not shift the times",
     {E(60, 12, 24, 1), E(0xFD, 0, 0, 0), E(62, 12, 5, 2), E(60, 12, 5, 3)},
     {E(60, 12, 25, 1), E(0xFD, 0, 0, 0), E(62, 12, 5, 2), E(60, 12, 5, 3)}},
    {"step-0 events at the note's start",
     {E(60, 0, 12, 1), E(61, 0, 5, 2), E(62, 12, 5, 2), E(60, 3, 1, 3)},
     {E(60, 0, 13, 1), E(61, 0, 5, 2), E(62, 12, 5, 2), E(60, 3, 1, 3)}},
    {"same key as the last of a step-0 chain",
     {E(60, 6, 12, 1), E(62, 6, 1, 2), E(64, 0, 1, 2), E(65, 0, 1, 2), E(60, 3, 1, 3)},
     {E(60, 6, 13, 1), E(62, 6, 1, 2), E(64, 0, 1, 2), E(65, 0, 1, 2), E(60, 3, 1, 3)}},
    {"gate past the end mark", {E(60, 10, 20, 1)}, {E(60, 10, 20, 1)}},
    {"gate ending exactly at the end mark", {E(60, 10, 20, 1), E(60, 10, 5, 2)},
     {E(60, 10, 20, 1), E(60, 10, 5, 2)}},
    {"same key before the end is no match", {E(60, 5, 10, 1), E(60, 4, 3, 2), E(61, 6, 1, 3)},
     {E(60, 5, 10, 1), E(60, 4, 3, 2), E(61, 6, 1, 3)}},
    {"a rest can be the event at the end", {E(60, 10, 20, 1), E(0, 10, 0, 0), E(60, 1, 0, 2)},
     {E(60, 10, 21, 1), E(0, 10, 0, 0), E(60, 1, 0, 2)}},
    {"gate 255 equal to step is not lengthened", {E(60, 255, 255, 1)}, {E(60, 255, 255, 1)}},
    {"gate 255 ending on the same key is not lengthened",
     {E(60, 0, 255, 1), E(62, 255, 1, 2), E(60, 1, 0, 3)},
     {E(60, 0, 255, 1), E(62, 255, 1, 2), E(60, 1, 0, 3)}},
    {"gate 254 ending on the same key becomes 255",
     {E(60, 0, 254, 1), E(62, 254, 1, 2), E(60, 1, 0, 3)},
     {E(60, 0, 255, 1), E(62, 254, 1, 2), E(60, 1, 0, 3)}},
    {"a code above 0x7F with a long gate is no note", {E(0x90, 2, 10, 0), E(0x90, 8, 1, 0)},
     {E(0x90, 2, 10, 0), E(0x90, 8, 1, 0)}},
};

INSTANTIATE_TEST_SUITE_P(ByRule, GatePassCases, ::testing::ValuesIn(kGateCases),
                         [](const ::testing::TestParamInfo<GateCase>& case_info) {
                           return "case" + std::to_string(case_info.index);
                         });

TEST(GatePass, ListsOfNoneOrOneEventAreLeftAlone) {
  Track empty;
  sqrp::adjust_repeated_gates(empty);
  EXPECT_TRUE(empty.empty());
  // The last event is never visited, whatever it is.
  Track one = {E(60, 24, 24, 1)};
  sqrp::adjust_repeated_gates(one);
  EXPECT_EQ(dump(one), dump({E(60, 24, 24, 1)}));
}

// The last event is never visited but is the last one the search may reach
// and examine, whatever it is.
TEST(GatePass, TheLastEventIsExaminedEvenIfItIsNoEndMark) {
  // Events 1-9 start at ticks 1-9; the last one, key 60, at tick 10, where
  // the first note ends.
  Track far = {E(60, 1, 10, 1)};
  for (int i = 0; i < 8; ++i) far.push_back(E(61, 1, 0, 2));
  far.push_back(E(62, 1, 0, 2));
  far.push_back(E(60, 0, 0, 3));
  Track want = far;
  want[0] = E(60, 1, 11, 1);
  Track got = far;
  sqrp::adjust_repeated_gates(got);
  EXPECT_EQ(dump(got), dump(want));
  // The note ends on a run of step-0 events that reaches the last event:
  // the examination stops there, and key 60 is not among them.
  const Track run = {E(60, 1, 2, 1), E(61, 1, 0, 2), E(0xFD, 0, 0, 0), E(63, 0, 0, 2)};
  got = run;
  sqrp::adjust_repeated_gates(got);
  EXPECT_EQ(dump(got), dump(run));
}

// ---- Equivalence on generated tracks ----

struct Generator {
  std::mt19937 rng;
  explicit Generator(unsigned seed) : rng(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  template <typename T>
  T one_of(std::initializer_list<T> v) {
    return *(v.begin() + pick(0, static_cast<int>(v.size()) - 1));
  }

  int step(int zero_percent) {
    if (chance(zero_percent)) return 0;
    return chance(70) ? one_of({1, 2, 3, 6, 12, 24, 48}) : pick(0, 255);
  }

  // Events with codes, steps and velocities; gates are filled in afterwards.
  Track events(int n, int zero_percent, int keys) {
    Track t;
    for (int i = 0; i < n; ++i) {
      const int kind = pick(0, 99);
      const int s = step(zero_percent);
      if (kind < 70) t.push_back(E(60 + pick(0, keys - 1), s, 0, pick(0, 127)));
      else if (kind < 78) t.push_back(E(0, s, 0, 0));                        // rest
      else if (kind < 81) t.push_back(E(0, s, 0, chance(50) ? 0 : 40));      // key 0
      else if (kind < 85) t.push_back(E(0x90 + pick(0, 7), 0, 0, 0));        // user exclusive call
      else if (kind < 90) t.push_back(E(0xFD, 0, 0, 0));                     // measure end
      else t.push_back(E(pick(0x80, 0xFD), s, pick(0, 255), pick(0, 255)));  // anything else
    }
    return t;
  }

  // Gates: often exactly the distance to a later event's start (the case the
  // search is for), else the step, 255, or anything.
  void gates(Track& t, int exact_percent) {
    std::vector<int> start(t.size() + 1, 0);
    for (std::size_t i = 0; i < t.size(); ++i) start[i + 1] = start[i] + t[i].bytes[1];
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i].bytes[0] == 0 && t[i].bytes[3] == 0 && chance(50)) continue;  // keep rests as rests
      int g;
      if (chance(exact_percent) && i + 1 < t.size()) {
        std::size_t j = i + 1 + static_cast<std::size_t>(pick(0, std::min<int>(40, static_cast<int>(t.size() - i - 1))));
        g = start[std::min(j, t.size())] - start[i];
        if (g < 0 || g > 255) g = pick(0, 255);
      } else {
        const int choice = pick(0, 3);
        g = choice == 0 ? t[i].bytes[1] : choice == 1 ? 255 : choice == 2 ? t[i].bytes[1] + 1 : pick(0, 255);
        if (g > 255) g = 255;
      }
      t[i].bytes[2] = static_cast<std::uint8_t>(g);
    }
  }

  Track finish(Track t) {
    t.push_back(kEnd);
    return t;
  }
};

// Compares both versions; returns false (after reporting) on a difference.
bool same_result(const Track& in, Stats& stats, const std::string& label) {
  Track fast = in, slow = in;
  sqrp::adjust_repeated_gates(fast);
  sqrp::testkit::reference_adjust_repeated_gates(slow, &stats);
  if (fast == slow) return true;
  for (std::size_t i = 0; i < in.size(); ++i)
    if (!(fast[i] == slow[i])) {
      ADD_FAILURE() << label << ": event " << i << " of " << in.size() << " is " << dump({fast[i]})
                    << ", the rules give " << dump({slow[i]}) << " (input " << dump({in[i]}) << ")";
      break;
    }
  return false;
}

TEST(GatePassEquivalence, RandomTracks) {
  Generator g(20240611);
  Stats stats;
  for (int round = 0; round < 3000; ++round) {
    Track t = g.events(g.pick(0, 80), 30, g.pick(1, 6));
    g.gates(t, 50);
    if (!same_result(g.finish(t), stats, "random track " + std::to_string(round))) return;
  }
  // The corpus reaches both lengthening rules and the 255 guard.
  EXPECT_GT(stats.gate_equals_step, 500);
  EXPECT_GT(stats.same_key_at_end, 500);
  EXPECT_GT(stats.held_at_255, 50);
}

TEST(GatePassEquivalence, ArbitraryBytes) {
  Generator g(7);
  Stats stats;
  for (int round = 0; round < 2000; ++round) {
    Track t;
    const int n = g.pick(0, 60);
    for (int i = 0; i < n; ++i) {
      // Small values make equal steps, gates and keys common.
      auto byte = [&] { return g.chance(60) ? g.pick(0, 4) : g.pick(0, 255); };
      t.push_back(E(byte(), byte(), byte(), byte()));
    }
    // Every fourth list ends in whatever its last bytes are: the last event
    // is never visited, but the search may still reach and examine it.
    if (round % 4 != 3) t = g.finish(t);
    if (!same_result(t, stats, "byte track " + std::to_string(round))) return;
  }
  EXPECT_GT(stats.same_key_at_end, 100);
}

TEST(GatePassEquivalence, ManyStepZeroNotes) {
  Generator g(99);
  Stats stats;
  for (int round = 0; round < 1500; ++round) {
    Track t = g.events(g.pick(1, 120), 90, g.pick(1, 3));
    g.gates(t, 70);
    if (round % 4 != 3) t = g.finish(t);  // else the list ends on an event of the track
    if (!same_result(t, stats, "step-0 track " + std::to_string(round))) return;
  }
  EXPECT_GT(stats.same_key_at_end, 500);
}

TEST(GatePassEquivalence, RepeatedKeysEndingExactlyOnLaterStarts) {
  Generator g(4242);
  Stats stats;
  for (int round = 0; round < 1500; ++round) {
    Track t;
    const int n = g.pick(2, 100);
    for (int i = 0; i < n; ++i) t.push_back(E(g.chance(80) ? 60 : 61, g.one_of({0, 0, 6, 12}), 0, 100));
    g.gates(t, 95);
    if (!same_result(g.finish(t), stats, "repeated-key track " + std::to_string(round))) return;
  }
  EXPECT_GT(stats.same_key_at_end, 2000);
}

TEST(GatePassEquivalence, LongTracksOfStepZeroGate255Notes) {
  Stats stats;
  // Every note sounds at tick 0 and reaches past the end mark.
  Track all_zero;
  for (int i = 0; i < 3000; ++i) all_zero.push_back(E(60 + i % 3, 0, 255, 100));
  all_zero.push_back(kEnd);
  EXPECT_TRUE(same_result(all_zero, stats, "step-0 gate-255 chain"));
  // A chain at tick 0 with gates 254 and 255, chains of the same keys at ticks
  // 254 and 255: the 254 gates match and grow, the 255 gates match but are held.
  Track held;
  for (int i = 0; i < 1000; ++i) held.push_back(E(60 + i % 3, 0, i % 2 ? 255 : 254, 100));
  held.push_back(E(70, 254, 1, 1));
  for (int i = 0; i < 1000; ++i) held.push_back(E(60 + i % 3, 0, 3, 100));
  held.push_back(E(71, 1, 2, 1));
  for (int i = 0; i < 1000; ++i) held.push_back(E(60 + i % 3, 0, 3, 100));
  held.push_back(E(72, 10, 1, 1));
  held.push_back(kEnd);
  Stats s2;
  EXPECT_TRUE(same_result(held, s2, "held chain"));
  EXPECT_GT(s2.held_at_255, 400);
  EXPECT_GT(s2.same_key_at_end, 400);
}

TEST(GatePassEquivalence, OneLongMixedTrack) {
  Generator g(1);
  Track t = g.events(16371, 40, 4);
  g.gates(t, 60);
  Stats stats;
  EXPECT_TRUE(same_result(g.finish(t), stats, "long track"));
}

// ---- Groups of simultaneous notes ----

// Groups of `size` notes of key 60 at consecutive ticks: size - 1 of step 0,
// the last of step 1; every gate 2.
Track seventeen_note_groups(int groups, int size = 17) {
  Track t;
  for (int g = 0; g < groups; ++g)
    for (int j = 0; j < size; ++j) t.push_back(E(60, j + 1 == size ? 1 : 0, 2, 100));
  t.push_back(kEnd);
  return t;
}

TEST(GatePassGroups, NotesGrowWhereTheirKeyStartsTwoTicksLater) {
  for (int size : {1, 2, 8, 9, 16, 17, 18, 40}) {
    SCOPED_TRACE("group size " + std::to_string(size));
    const int groups = 30;
    Track t = seventeen_note_groups(groups, size);
    sqrp::adjust_repeated_gates(t);
    // A note at tick T ends at T + 2, where the group of T + 2 starts with
    // key 60. The last group's notes end past the end mark; those of the one
    // before end exactly on it, and the end mark is no note of key 60.
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      const bool in_last_two = i >= static_cast<std::size_t>((groups - 2) * size);
      ASSERT_EQ(t[i].bytes[2], in_last_two ? 2 : 3) << "event " << i;
    }
    EXPECT_EQ(t.back(), kEnd);
  }
}

// Tracks of groups like the ones above, varied: group sizes 15-40, mixed
// keys, gates 0-3 and 255 or exactly the distance to a later group, closing
// steps of 1 or 2 (now and then 0, which merges two groups), events from 0x80
// inside the groups, rests, and tracks that stop in the middle of a group.
struct GroupTrackGenerator : Generator {
  using Generator::Generator;

  RcpEvent other_event(int step) {
    switch (pick(0, 4)) {
      case 0: return E(0xFD, 0, 0, 0);                       // measure end
      case 1: return E(0x90 + pick(0, 7), 0, 0, 0);          // user exclusive call
      case 2: return E(0, step, 0, 0);                       // rest
      case 3: return E(0x80 + pick(0, 0x3F), step, pick(0, 255), pick(0, 127));  // a code from 0x80 that looks like a note
      default: return E(pick(0xC0, 0xFD), step, pick(0, 255), pick(0, 255));
    }
  }

  Track track(int groups) {
    Track t;
    std::vector<std::size_t> group_start;  // index of each group's first event
    // A few keys, among them those at the ends and in the middle of the key range.
    std::vector<int> keys;
    for (int k = pick(1, 6); k > 0; --k) keys.push_back(one_of({0, 1, 60, 61, 62, 63, 64, 65, 126, 127}));
    auto any_key = [&] { return keys[static_cast<std::size_t>(pick(0, static_cast<int>(keys.size()) - 1))]; };
    for (int g = 0; g < groups; ++g) {
      group_start.push_back(t.size());
      const int size = chance(30) ? 17 : pick(15, 40);
      const int key_mode = pick(0, 2);  // one key for the group, mixed keys, or one key but the last
      const int group_key = any_key();
      for (int j = 0; j < size; ++j) {
        const bool last = j + 1 == size;
        const int step = last ? one_of({1, 1, 1, 2, 0}) : chance(3) ? one_of({1, 2}) : 0;
        if (chance(8)) {
          t.push_back(other_event(step));
          continue;
        }
        int key = group_key;
        if (key_mode == 1 || (key_mode == 2 && last)) key = any_key();
        t.push_back(E(key, step, one_of({0, 1, 2, 2, 2, 3, 255}), chance(95) ? 100 : 0));
      }
    }
    // Gates that end exactly where a later group starts (near and far, for
    // the search both ways from the previous answer), or one tick off it.
    std::vector<int> start(t.size() + 1, 0);
    for (std::size_t i = 0; i < t.size(); ++i) start[i + 1] = start[i] + t[i].bytes[1];
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i].bytes[0] >= 0x80 || !chance(25)) continue;
      const std::size_t later = static_cast<std::size_t>(std::upper_bound(group_start.begin(), group_start.end(), i) -
                                                         group_start.begin()) +
                                static_cast<std::size_t>(pick(0, chance(50) ? 3 : 80));
      if (later >= group_start.size()) continue;
      const int gate = start[group_start[later]] - start[i] + one_of({0, 0, 0, -1, 1});
      if (gate > 0 && gate <= 255) t[i].bytes[2] = static_cast<std::uint8_t>(gate);
    }
    // Stop inside a group now and then; then the end mark, or (rarely) some
    // other last event, which the search reaches but which is never visited.
    if (chance(30) && !t.empty()) t.resize(static_cast<std::size_t>(pick(1, static_cast<int>(t.size()))));
    t.push_back(chance(90) ? kEnd : E(any_key(), one_of({0, 1}), pick(0, 3), 100));
    return t;
  }
};

TEST(GatePassEquivalence, GroupsOfSimultaneousNotes) {
  GroupTrackGenerator g(1717);
  Stats stats;
  for (int round = 0; round < 600; ++round) {
    // Every tenth track is long enough for gates of 255 to end inside it.
    const Track t = g.track(round % 10 == 9 ? g.pick(200, 320) : g.pick(1, 30));
    if (!same_result(t, stats, "group track " + std::to_string(round))) return;
  }
  // The corpus reaches both ways of lengthening and the 255 guard often.
  EXPECT_GT(stats.gate_equals_step, 30000);
  EXPECT_GT(stats.same_key_at_end, 80000);
  EXPECT_GT(stats.held_at_255, 3000);
  // The exact shape the groups were built from, long enough for many searches.
  EXPECT_TRUE(same_result(seventeen_note_groups(1000), stats, "17-note groups"));
  EXPECT_TRUE(same_result(g.track(700), stats, "one long group track"));
}

// ---- Through the program ----

TEST(GatePassEndToEnd, RunsOverMelodyTracks) {
  using namespace test;
  SeqSong song;
  // Input velocity 100 gives 126. From the "same key at the note's end" case.
  song.tracks[2] = ev(60, 12, 24, 100) + ev(62, 12, 24, 100) + ev(60, 12, 12, 100) + ev(0x80, 4) +
                   ev(64, 0, 0, 100) + ev(0xB3, 0, 0x10, 0x00, 0x04, 1) + ev(0x82, 0);
  SongFolder dir(song);
  RunResult r = dir.run({"SONG", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes rcp = read_file(dir / "SONG.RCP");
  ASSERT_EQ(check_structure(rcp), "");
  const auto events = parse_rcp(rcp).tracks[2].events;
  // The cut-short partial reserve falls back to its two Roland events, after
  // the device event, all 0xC0 or above, which keep byte 2.
  const std::vector<std::array<std::uint8_t, 4>> want = {
      e4(60, 12, 25, 126),      e4(62, 12, 24, 126),  e4(60, 12, 13, 126),  e4(0xFD, 0, 0, 0),
      e4(64, 0, 1, 126),        e4(0xDF, 0, 0x10, 0x16), e4(0xDD, 0, 0x10, 0), e4(0xDE, 0, 0x04, 1),
      e4(0xFE, 0xFE, 0xFE, 0xFE)};
  EXPECT_EQ(events, want);
}

}  // namespace
