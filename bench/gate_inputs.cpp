// Awkward inputs of the gate pass made of groups of simultaneous notes (one
// tick apart, every note's gate ending two groups later), next to the typical
// track and the typical song of the same size: the gate pass alone, and the
// whole conversion in-process of a song whose eight melody tracks are all of
// one kind. Ends with the ratios of the median times of this run against the
// typical input.
//
//   sqrp_gate_inputs_bench [benchmark options]
//
// The main is bench_run.cpp's: unless given on the command line,
// repetitions default to 7, interleaved in random order, with only the
// aggregates shown.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "convert/gate_pass.h"
#include "cli/command_line.h"
#include "console/console.h"
#include "rcp/rcp_writer.h"
#include "seq/seq_reader.h"
#include "bench_harness.h"
#include "song_gen.h"
#include "testkit/gate_pass_reference.h"

namespace {

enum class Kind {
  typical,             // the typical track of song_gen
  groups17,            // groups of 17 notes of one key: 16 of step 0, one of step 1; gate 2
  groups17_key_last,   // the same, but a note finds its key only as the last of the group at its end
  groups40_key_absent, // groups of 40 notes whose key never sounds in the group at their end
  groups_mixed,        // groups of 15-40 notes, a few keys, gates 0-3 and 255, some steps of 2
};
constexpr Kind kKinds[] = {Kind::typical, Kind::groups17, Kind::groups17_key_last, Kind::groups40_key_absent,
                           Kind::groups_mixed};

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::typical: return "typical";
    case Kind::groups17: return "groups17";
    case Kind::groups17_key_last: return "groups17_key_last";
    case Kind::groups40_key_absent: return "groups40_key_absent";
    case Kind::groups_mixed: return "groups_mixed";
  }
  return "?";
}

struct Note {
  std::uint8_t key, step, gate;
};

// xorshift32, so that every run measures the same notes.
struct Rng {
  std::uint32_t state;
  std::uint32_t below(std::uint32_t n) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % n;
  }
};

// `events` notes in groups; the last note of a group has step 1 (2 now and
// then in the mixed kind), the others step 0.
std::vector<Note> group_notes(Kind kind, std::size_t events) {
  std::vector<Note> out;
  out.reserve(events);
  Rng rng{0x6A7E5EEDu};
  for (std::size_t g = 0; out.size() < events; ++g) {
    const auto main_key = static_cast<std::uint8_t>(40 + g % 3);
    std::size_t size = kind == Kind::groups40_key_absent ? 40 : kind == Kind::groups_mixed ? 15 + rng.below(26) : 17;
    size = std::min(size, events - out.size());
    for (std::size_t j = 0; j < size; ++j) {
      const bool last = j + 1 == size;
      Note n{main_key, static_cast<std::uint8_t>(last ? 1 : 0), 2};
      switch (kind) {
        case Kind::groups17: n.key = 60; break;
        case Kind::groups17_key_last:
          // The main key of the group two ticks earlier.
          if (last) n.key = static_cast<std::uint8_t>(40 + (g + 1) % 3);
          break;
        case Kind::groups_mixed: {
          n.key = static_cast<std::uint8_t>(40 + rng.below(6));
          static constexpr std::uint8_t kGates[] = {0, 1, 2, 2, 2, 3, 255};
          n.gate = kGates[rng.below(std::size(kGates))];
          if (last && rng.below(8) == 0) n.step = 2;
          break;
        }
        default: break;
      }
      out.push_back(n);
    }
  }
  return out;
}

// Every note has input velocity 100, which converts to 126.
std::vector<sqrp::RcpEvent> gate_input(Kind kind, std::size_t events) {
  if (kind == Kind::typical) return bench::gate_pass_input(bench::TrackKind::typical, events, 0x5EED0000u);
  std::vector<sqrp::RcpEvent> out;
  for (const Note& n : group_notes(kind, events)) out.push_back(sqrp::make_event(n.key, n.step, n.gate, 126));
  out.push_back(sqrp::kEndMark);
  return out;
}

// The typical song with the melody tracks replaced: the song of no melody
// events, its eight empty track sections cut out and the new ones put in
// their place. Every note converts to one output event.
bench::Song song_of(Kind kind) {
  if (kind == Kind::typical) return bench::typical_song();
  const bench::RhythmSetup rhythm = bench::typical_rhythm();
  bench::Song song = bench::make_song(bench::TrackKind::typical, 0, rhythm);
  const std::size_t sequence_bytes = 2 * rhythm.calls.size() + 2, empty_tracks = 8 * 8;
  const std::string tail = song.seq.substr(song.seq.size() - sequence_bytes);
  song.seq.resize(song.seq.size() - sequence_bytes - empty_tracks);
  const std::vector<Note> notes = group_notes(kind, bench::kTypicalTrackEvents);
  for (int t = 0; t < 8; ++t) {
    for (const Note& n : notes) {
      const char e[8] = {static_cast<char>(n.key), static_cast<char>(n.step), static_cast<char>(n.gate), 100, 0, 0, 0, 0};
      song.seq.append(e, 8);
    }
    song.seq.append("\xFF\0\0\0\0\0\0\0", 8);
  }
  song.seq += tail;
  song.melody_events = 8 * notes.size();
  song.rcp_size += 8 * notes.size() * sqrp::RcpEvent::kSize;
  return song;
}

const bench::Song& song(Kind kind) {
  static std::map<Kind, bench::Song> cache;
  auto it = cache.find(kind);
  if (it == cache.end()) it = cache.emplace(kind, song_of(kind)).first;
  return it->second;
}

const std::vector<sqrp::RcpEvent>& track(Kind kind, std::size_t events) {
  static std::map<std::pair<Kind, std::size_t>, std::vector<sqrp::RcpEvent>> cache;
  auto it = cache.find({kind, events});
  if (it == cache.end()) it = cache.emplace(std::make_pair(kind, events), gate_input(kind, events)).first;
  return it->second;
}

using bench::convert_once;

void bm_convert(benchmark::State& state, Kind kind) {
  const bench::Song& s = song(kind);
  for (auto _ : state) {
    if (std::string error = convert_once(s); !error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.events()));
}

void bm_gate_pass(benchmark::State& state, Kind kind, std::size_t events) {
  const std::vector<sqrp::RcpEvent>& input = track(kind, events);
  {
    // A fast pass that gives other gates than the rules would measure nothing.
    std::vector<sqrp::RcpEvent> a = input, b = input;
    sqrp::adjust_repeated_gates(a);
    sqrp::testkit::reference_adjust_repeated_gates(b);
    if (a != b) {
      state.SkipWithError("the gate pass and the literal rules disagree on this track");
      return;
    }
  }
  std::vector<sqrp::RcpEvent> work;
  for (auto _ : state) {
    work = input;
    sqrp::adjust_repeated_gates(work);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

constexpr std::size_t kSizes[] = {bench::kTypicalTrackEvents, bench::kMaxTrackEvents};

std::string convert_name(Kind k) { return std::string("convert/") + kind_name(k); }
std::string gate_name(Kind k, std::size_t events) {
  return std::string("gate_pass/") + kind_name(k) + "/" + std::to_string(events);
}

}  // namespace

void bench::register_benchmarks(RatioLines& ratios) {
  for (Kind k : kKinds)
    benchmark::RegisterBenchmark(convert_name(k).c_str(), bm_convert, k)->Unit(benchmark::kMicrosecond);
  for (std::size_t n : kSizes)
    for (Kind k : kKinds)
      benchmark::RegisterBenchmark(gate_name(k, n).c_str(), bm_gate_pass, k, n)->Unit(benchmark::kMicrosecond);

  ratios.heading("whole conversion, song of group tracks against the typical song of the same event count:");
  for (Kind k : kKinds)
    if (k != Kind::typical) ratios.ratio(convert_name(k), convert_name(Kind::typical), 1.3);
  for (std::size_t n : kSizes) {
    ratios.heading("gate pass alone, group track against the typical track of " + std::to_string(n) + " events:");
    for (Kind k : kKinds)
      if (k != Kind::typical) ratios.ratio(gate_name(k, n), gate_name(Kind::typical, n));
  }
}
