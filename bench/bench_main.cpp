// Throughput of the whole conversion in-process and of the gate pass alone,
// on the typical song, the largest song and the awkward songs of the same
// event count. After the usual table it prints the ratios of the median
// times of this run (adversarial against typical, naive against real gate
// pass), since on a shared machine only times measured side by side compare.
//
// The main is bench_run.cpp's: unless given on the command line,
// repetitions default to 7, interleaved in random order, with only the
// aggregates shown.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/gate_pass.h"
#include "cli/command_line.h"
#include "rcp/rcp_writer.h"
#include "seq/seq_reader.h"
#include "bench_harness.h"
#include "song_gen.h"
#include "testkit/gate_pass_reference.h"

namespace {

using bench::TrackKind;

// The rules walked literally, without the counts: the yardstick of the real pass.
void naive_gate_pass(std::vector<sqrp::RcpEvent>& events) { sqrp::testkit::reference_adjust_repeated_gates(events); }

enum class SongId { typical, step0_gate255, step0_chain, gate_on_start, largest };

const bench::Song& song(SongId id) {
  static std::map<SongId, bench::Song> cache;
  auto it = cache.find(id);
  if (it != cache.end()) return it->second;
  bench::Song s;
  switch (id) {
    case SongId::typical: s = bench::typical_song(); break;
    case SongId::step0_gate255: s = bench::adversarial_song(TrackKind::step0_gate255); break;
    case SongId::step0_chain: s = bench::adversarial_song(TrackKind::step0_chain); break;
    case SongId::gate_on_start: s = bench::adversarial_song(TrackKind::gate_on_start); break;
    case SongId::largest: s = bench::largest_song(); break;
  }
  return cache.emplace(id, std::move(s)).first->second;
}

using bench::convert_once;

void bm_convert(benchmark::State& state, SongId id) {
  const bench::Song& s = song(id);
  for (auto _ : state) {
    if (std::string error = convert_once(s); !error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.events()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.seq.size() + s.rcp_size));
  state.counters["events"] = static_cast<double>(s.events());
}

const std::vector<sqrp::RcpEvent>& gate_input(TrackKind kind, std::size_t events) {
  static std::map<std::pair<TrackKind, std::size_t>, std::vector<sqrp::RcpEvent>> cache;
  auto key = std::make_pair(kind, events);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, bench::gate_pass_input(kind, events, 0x5EED0000u)).first;
  return it->second;
}

// The pass changes gates in place, so every iteration works on a fresh copy
// (a memcpy of at most 64 KiB, the same for every kind of track).
template <void (*Pass)(std::vector<sqrp::RcpEvent>&)>
void bm_gate_pass(benchmark::State& state, TrackKind kind, std::size_t events) {
  const std::vector<sqrp::RcpEvent>& input = gate_input(kind, events);
  if (Pass != &sqrp::adjust_repeated_gates) {
    // The yardstick must agree with the real pass, or the comparison means nothing.
    std::vector<sqrp::RcpEvent> a = input, b = input;
    Pass(a);
    sqrp::adjust_repeated_gates(b);
    if (a != b) {
      state.SkipWithError("the naive pass and the real pass disagree on this track");
      return;
    }
  }
  std::vector<sqrp::RcpEvent> work;
  for (auto _ : state) {
    work = input;
    Pass(work);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

std::string size_text(std::size_t n) { return std::to_string(n); }

constexpr SongId kAdversarialSongs[] = {SongId::step0_gate255, SongId::step0_chain, SongId::gate_on_start};
constexpr TrackKind kAdversarialTracks[] = {TrackKind::step0_gate255, TrackKind::step0_chain, TrackKind::gate_on_start};
constexpr std::size_t kGateSizes[] = {bench::kTypicalTrackEvents, bench::kMaxTrackEvents};
// Longer than any track can be: only to show how the pass grows with length.
constexpr std::size_t kScalingEvents = 65536;

std::string convert_name(SongId id) {
  switch (id) {
    case SongId::typical: return "convert/typical";
    case SongId::largest: return "convert/largest";
    case SongId::step0_gate255: return "convert/step0_gate255";
    case SongId::step0_chain: return "convert/step0_chain";
    case SongId::gate_on_start: return "convert/gate_on_start";
  }
  return "convert/?";
}
std::string gate_name(const char* pass, TrackKind kind, std::size_t events) {
  return std::string(pass) + "/" + bench::track_kind_name(kind) + "/" + size_text(events);
}

// Two decimals, for the headings that give the ratio of linear growth.
std::string two_decimals(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", x);
  return text;
}

}  // namespace

void bench::register_benchmarks(RatioLines& ratios) {
  for (SongId id : {SongId::typical, SongId::step0_gate255, SongId::step0_chain, SongId::gate_on_start,
                    SongId::largest})
    benchmark::RegisterBenchmark(convert_name(id).c_str(), bm_convert, id)->Unit(benchmark::kMicrosecond);
  for (std::size_t n : kGateSizes)
    for (TrackKind kind : bench::kTrackKinds)
      benchmark::RegisterBenchmark(gate_name("gate_pass", kind, n).c_str(), bm_gate_pass<sqrp::adjust_repeated_gates>,
                                   kind, n)
          ->Unit(benchmark::kMicrosecond);
  for (TrackKind kind : bench::kTrackKinds)
    benchmark::RegisterBenchmark(gate_name("gate_pass", kind, kScalingEvents).c_str(),
                                 bm_gate_pass<sqrp::adjust_repeated_gates>, kind, kScalingEvents)
        ->Unit(benchmark::kMicrosecond);
  // The walk of the rules as written, on the smaller tracks only: on the
  // largest ones it would take seconds per iteration.
  for (TrackKind kind : bench::kTrackKinds)
    benchmark::RegisterBenchmark(gate_name("gate_pass_naive", kind, bench::kTypicalTrackEvents).c_str(),
                                 bm_gate_pass<naive_gate_pass>, kind, bench::kTypicalTrackEvents)
        ->Unit(benchmark::kMicrosecond);

  ratios.heading("adversarial song against the typical song of the same event count:");
  for (SongId id : kAdversarialSongs) ratios.ratio(convert_name(id), convert_name(SongId::typical), 2);
  for (std::size_t n : kGateSizes) {
    ratios.heading("gate pass alone, adversarial track against typical track of " + size_text(n) + " events:");
    for (TrackKind kind : kAdversarialTracks)
      ratios.ratio(gate_name("gate_pass", kind, n), gate_name("gate_pass", TrackKind::typical, n));
  }
  const auto growth = [&](std::size_t large, std::size_t small) {
    ratios.heading("gate pass, " + size_text(large) + " against " + size_text(small) + " events (" +
                   two_decimals(static_cast<double>(large) / static_cast<double>(small)) + " for linear growth):");
    for (TrackKind kind : bench::kTrackKinds)
      ratios.ratio(gate_name("gate_pass", kind, large), gate_name("gate_pass", kind, small));
  };
  growth(bench::kMaxTrackEvents, bench::kTypicalTrackEvents);
  growth(kScalingEvents, bench::kMaxTrackEvents);
  ratios.heading("naive forward walk against the gate pass, " + size_text(bench::kTypicalTrackEvents) + " events:");
  for (TrackKind kind : bench::kTrackKinds)
    ratios.ratio(gate_name("gate_pass_naive", kind, bench::kTypicalTrackEvents),
                 gate_name("gate_pass", kind, bench::kTypicalTrackEvents));
}
