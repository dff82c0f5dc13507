#include "song_gen.h"

#include <algorithm>
#include <stdexcept>

#include "seq/seq_records.h"
#include "song_builder.h"

namespace bench {

namespace {

// xorshift32: the same numbers on every platform and standard library.
struct Rng {
  std::uint32_t state;
  explicit Rng(std::uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

constexpr std::uint8_t kMeasureTicks = 192;  // 4/4 at timebase 48

SeqEventBytes note(std::uint8_t key, std::uint8_t step, std::uint8_t gate, std::uint8_t velocity) {
  return {key, step, gate, velocity, 0, 0, 0, 0};
}
SeqEventBytes event(std::uint8_t code, std::uint8_t step = 0, std::uint8_t p0 = 0, std::uint8_t p1 = 0) {
  return {code, step, p0, p1, 0, 0, 0, 0};
}

// Phrases as a player would enter them: measures of 4/4 filled with notes of
// 1/16 to 1/4, mostly detached, some legato (gate = step), some overlapping
// the next note (gate > step, which sends the gate pass searching forward),
// a few chords (step-0 notes), and now and then a controller or pitch bend.
std::vector<SeqEventBytes> typical_track(std::size_t n, Rng& rng) {
  std::vector<SeqEventBytes> out;
  out.reserve(n);
  auto room = [&] { return n - out.size(); };
  if (room()) out.push_back(event(0xA0, 0, static_cast<std::uint8_t>(rng.below(128))));
  if (room()) out.push_back(event(0xA1, 0, 7, 100));
  static constexpr std::uint8_t kSteps[] = {12, 12, 24, 24, 24, 48, 6};
  int key = 48 + static_cast<int>(rng.below(24));
  unsigned used = 0;  // ticks of the current measure
  while (room()) {
    if (used >= kMeasureTicks) {
      out.push_back(event(0x80));
      used = 0;
      continue;
    }
    const std::uint32_t roll = rng.below(100);
    if (roll < 3) {
      out.push_back(event(0xA4, 0, static_cast<std::uint8_t>(rng.below(128)), static_cast<std::uint8_t>(rng.below(128))));
      continue;
    }
    if (roll < 5) {
      out.push_back(event(0xA1, 0, 11, static_cast<std::uint8_t>(64 + rng.below(64))));
      continue;
    }
    const std::uint8_t step =
        static_cast<std::uint8_t>(std::min<unsigned>(kSteps[rng.below(std::size(kSteps))], kMeasureTicks - used));
    // A small random walk over a few octaves, sometimes repeating the key.
    if (rng.below(5) != 0) key = std::clamp(key + static_cast<int>(rng.below(9)) - 4, 36, 96);
    const std::uint8_t velocity = static_cast<std::uint8_t>(40 + rng.below(71));
    if (roll < 15) {  // a chord of 2 or 3 notes
      const std::size_t size = std::min<std::size_t>(2 + rng.below(2), room());
      const std::uint8_t gate = static_cast<std::uint8_t>(step * 3 / 4 + 1);
      for (std::size_t i = 0; i < size; ++i)
        out.push_back(note(static_cast<std::uint8_t>(key + 4 * static_cast<int>(i)), i + 1 == size ? step : 0,
                           gate, velocity));
    } else {
      const std::uint32_t g = rng.below(100);
      const unsigned gate = g < 55 ? step * 3 / 4 + 1 : g < 80 ? step : step + step / 2;
      out.push_back(note(static_cast<std::uint8_t>(key), step, static_cast<std::uint8_t>(gate), velocity));
    }
    used += step;
  }
  return out;
}

// Every event at tick 0 and every gate 255: a forward search from each note
// would run to the end of the track.
std::vector<SeqEventBytes> step0_gate255_track(std::size_t n) {
  std::vector<SeqEventBytes> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(note(static_cast<std::uint8_t>(i * 7 % 128), 0, 255, 100));
  return out;
}

// Four chains of step-0 events, each chain at one tick and closed by key 127
// with step 24. Every note's gate is 24, so it ends exactly where the next
// chain starts; even chains hold even keys and odd chains odd keys, so a note
// finds its key in the next chain only if it is 127, at the very end. A
// measure end (step 0) every 64 events keeps non-notes inside the chains.
std::vector<SeqEventBytes> step0_chain_track(std::size_t n) {
  std::vector<SeqEventBytes> out;
  out.reserve(n);
  const std::size_t chain = std::max<std::size_t>(2, (n + 3) / 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t c = i / chain, j = i % chain;
    if (j + 1 == chain || i + 1 == n) {
      out.push_back(note(127, 24, 24, 90));
    } else if (j % 64 == 63) {
      out.push_back(event(0x80));
    } else {
      const std::size_t key = c % 2 == 0 ? 2 * j % 126 : (2 * j + 1) % 126;
      out.push_back(note(static_cast<std::uint8_t>(key), 0, 24, 90));
    }
  }
  return out;
}

// A four-note figure on every tick (three step-0 notes and one of step 1),
// each note held for 254 ticks: it ends exactly where its own key starts
// again, 254 figures later, behind about a thousand events.
std::vector<SeqEventBytes> gate_on_start_track(std::size_t n) {
  static constexpr std::uint8_t kKeys[] = {60, 64, 67, 72};
  std::vector<SeqEventBytes> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(note(kKeys[i % 4], i % 4 == 3 ? 1 : 0, 254, 80));
  return out;
}

// Groups of 17 notes of one key: 16 with step 0 and one with step 1, all
// with gate 2, so each group sounds on its own tick and every note ends
// exactly where the same key starts again two groups later.
std::vector<SeqEventBytes> seventeen_groups_track(std::size_t n) {
  std::vector<SeqEventBytes> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(note(60, i % 17 == 16 ? 1 : 0, 2, 80));
  return out;
}

// Nothing but event code 0x82: each one is reported (track and measure, and
// its bytes unless messages are off), waits for a key and converts to nothing.
std::vector<SeqEventBytes> uninterpretable_track(std::size_t n) {
  std::vector<SeqEventBytes> out(n, SeqEventBytes{0x82, 12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE});
  return out;
}

// Three nested repeats of 255 passes around `body`: 255^3 passes, far more
// than the MIDI writer plays of a track.
std::vector<SeqEventBytes> nested_repeats_around(const std::vector<SeqEventBytes>& body) {
  std::vector<SeqEventBytes> out(3, event(0x90));
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), 3, event(0x91, 255));
  return out;
}

// Tempo changes of one tick each (rates 0x30-0x4F of the header tempo), repeated.
std::vector<SeqEventBytes> tempo_repeats_track(std::uint32_t seed) {
  std::vector<SeqEventBytes> body;
  for (std::uint32_t i = 0; i < 8; ++i) body.push_back(event(0xC1, 1, static_cast<std::uint8_t>(0x30 + (seed + i) % 32)));
  return nested_repeats_around(body);
}

// A bar of eighth notes and a chord, repeated.
std::vector<SeqEventBytes> nested_repeats_track(std::uint32_t seed) {
  std::vector<SeqEventBytes> body;
  for (std::uint8_t i = 0; i < 8; ++i)
    body.push_back(note(static_cast<std::uint8_t>(48 + (seed + 3 * i) % 36), 24, 20, static_cast<std::uint8_t>(60 + i)));
  body.push_back(note(60, 0, 90, 70));
  body.push_back(note(64, 0, 90, 70));
  body.push_back(note(67, 96, 90, 70));
  body.push_back(event(0x80));
  return nested_repeats_around(body);
}

// A deterministic mix of the numbers, for choosing levels and instruments.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// Pattern p: a bar of `steps` steps of `step` ticks; bass drum, snare and
// hi-hat slots sound often, the other slots seldom; every sixth step is silent.
PatternDef make_pattern(std::uint32_t p, std::size_t steps, std::uint8_t step) {
  PatternDef d;
  for (std::size_t s = 0; s < 12; ++s) d.instruments[s] = static_cast<std::uint8_t>((p * 5 + s * 11) % 70);
  for (std::size_t t = 0; t < steps; ++t) {
    PatternDef::Step st;
    st.step = step;
    if (t % 6 != 5) {
      for (std::size_t s = 0; s < 12; ++s) {
        const std::uint32_t h = mix(p, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(s));
        const bool sounds = s < 3 ? h % 3 == 0 : h % 16 == 0;
        if (sounds) st.levels[s] = static_cast<std::uint8_t>(1 + h / 16 % 7);
      }
    }
    d.steps.push_back(st);
  }
  return d;
}

// The header of the benchmark songs: the test kit's default song header
// (timebase 48, tempo 120, 4/4, channels 1-8 and 10) with a title and a
// name for every track.
testkit::SeqSong song_with_header(const char* title) {
  testkit::SeqSong song;
  song.set_text(sqrp::SeqHeader::kTitle, title);
  for (int k = 0; k < 9; ++k) {
    const std::string name = k < 8 ? "Track " + std::to_string(k + 1) : "Rhythm";
    song.set_text(testkit::SeqSong::track_field(k, sqrp::SeqTrackRecord::kName), name);
  }
  return song;
}

std::size_t block_size(std::size_t events) { return sqrp::RcpTrackHeader::kSize + sqrp::RcpEvent::kSize * (events + 1); }

}  // namespace

const char* track_kind_name(TrackKind kind) {
  switch (kind) {
    case TrackKind::typical: return "typical";
    case TrackKind::step0_gate255: return "step0_gate255";
    case TrackKind::step0_chain: return "step0_chain";
    case TrackKind::gate_on_start: return "gate_on_start";
    case TrackKind::seventeen_groups: return "seventeen_groups";
    case TrackKind::uninterpretable: return "uninterpretable";
    case TrackKind::tempo_repeats: return "tempo_repeats";
    case TrackKind::nested_repeats: return "nested_repeats";
  }
  return "?";
}

std::size_t output_events(TrackKind kind, std::size_t events) {
  return kind == TrackKind::uninterpretable ? 0 : events;
}

std::vector<SeqEventBytes> melody_track(TrackKind kind, std::size_t events, std::uint32_t seed) {
  Rng rng(seed);
  switch (kind) {
    case TrackKind::typical: return typical_track(events, rng);
    case TrackKind::step0_gate255: return step0_gate255_track(events);
    case TrackKind::step0_chain: return step0_chain_track(events);
    case TrackKind::gate_on_start: return gate_on_start_track(events);
    case TrackKind::seventeen_groups: return seventeen_groups_track(events);
    case TrackKind::uninterpretable: return uninterpretable_track(events);
    case TrackKind::tempo_repeats: return tempo_repeats_track(seed);  // of its own length
    case TrackKind::nested_repeats: return nested_repeats_track(seed);
  }
  throw std::logic_error("unknown track kind");
}

std::vector<sqrp::RcpEvent> gate_pass_input(TrackKind kind, std::size_t events, std::uint32_t seed) {
  std::vector<sqrp::RcpEvent> out;
  out.reserve(events + 1);
  for (const SeqEventBytes& e : melody_track(kind, events, seed)) {
    switch (e[0]) {
      case 0x82: break;  // converts to nothing
      case 0x80: out.push_back(sqrp::kMeasureEnd); break;
      case 0xA0: out.push_back(sqrp::make_event(0xEC, e[1], e[2], 0)); break;
      case 0xA1: out.push_back(sqrp::make_event(0xEB, e[1], e[2], e[3])); break;
      case 0xA4: out.push_back(sqrp::make_event(0xEE, e[1], e[2], e[3])); break;
      default:  // a note; the gate pass only asks whether the velocity is 0
        out.push_back(sqrp::make_event(e[0], e[1], e[2], static_cast<std::uint8_t>(e[3] * 127 / 100)));
    }
  }
  out.push_back(sqrp::kEndMark);
  return out;
}

std::size_t PatternDef::call_events() const {
  std::size_t n = 1;  // the measure end
  for (const Step& s : steps) {
    const auto sounding = std::count_if(s.levels.begin(), s.levels.end(), [](std::uint8_t l) { return l != 0; });
    n += sounding ? static_cast<std::size_t>(sounding) : 1;
  }
  return n;
}

RhythmSetup typical_rhythm() {
  RhythmSetup r;
  for (std::uint32_t p = 0; p < 16; ++p) r.patterns.push_back(make_pattern(p, 16, 12));
  for (std::size_t i = 0; i < 300; ++i) {
    const std::size_t p = i % 16;
    r.calls.emplace_back(static_cast<std::uint8_t>(p + 1), static_cast<std::uint8_t>(80 + i % 64));
    r.events += r.patterns[p].call_events();
  }
  return r;
}

RhythmSetup largest_rhythm() {
  RhythmSetup r;
  for (std::uint32_t p = 0; p < 254; ++p) r.patterns.push_back(make_pattern(p, 24, 8));
  // Call the patterns in turn while a call still fits; then fill the rest
  // with the largest calls that still fit, until none does.
  for (std::size_t i = 0;; ++i) {
    const std::size_t room = kMaxTrackEvents - r.events;
    std::size_t p = i % r.patterns.size();
    if (r.patterns[p].call_events() > room) {
      std::size_t best = r.patterns.size();
      for (std::size_t q = 0; q < r.patterns.size(); ++q)
        if (r.patterns[q].call_events() <= room &&
            (best == r.patterns.size() || r.patterns[q].call_events() > r.patterns[best].call_events()))
          best = q;
      if (best == r.patterns.size()) break;
      p = best;
    }
    r.calls.emplace_back(static_cast<std::uint8_t>(p + 1), static_cast<std::uint8_t>(60 + i % 140));
    r.events += r.patterns[p].call_events();
  }
  return r;
}

namespace {

// The song of these melody tracks (events without their end events, and the
// output events each converts to) and this rhythm section.
Song assemble(const std::array<std::vector<SeqEventBytes>, 8>& tracks, const std::array<std::size_t, 8>& outputs,
              const RhythmSetup& rhythm) {
  if (rhythm.events > kMaxTrackEvents || rhythm.patterns.size() > 254)
    throw std::invalid_argument("song exceeds the output format");
  Song song;
  testkit::SeqSong seq = song_with_header("SQRP benchmark song");
  for (const PatternDef& p : rhythm.patterns) {
    testkit::Pattern pattern;
    pattern.instruments = p.instruments;
    for (const PatternDef::Step& s : p.steps) pattern.steps.push_back({s.levels, s.step});
    seq.patterns.push_back(pattern);
  }
  song.rcp_size = sqrp::RcpHeader::kSize;
  for (std::size_t t = 0; t < 8; ++t) {
    if (outputs[t] > kMaxTrackEvents) throw std::invalid_argument("song exceeds the output format");
    std::string& bytes = seq.tracks[t];
    bytes.reserve(tracks[t].size() * sqrp::SeqEvent::kSize);
    for (const SeqEventBytes& e : tracks[t]) bytes.append(reinterpret_cast<const char*>(e.data()), e.size());
    song.melody_events += outputs[t];
    song.rcp_size += block_size(outputs[t]);
  }
  seq.sequence = rhythm.calls;
  song.seq = seq.bytes();
  song.rhythm_events = rhythm.events;
  song.rcp_size += block_size(rhythm.events) + 9 * block_size(0);
  return song;
}

}  // namespace

Song make_song(TrackKind kind, std::size_t events_per_track, const RhythmSetup& rhythm) {
  std::array<std::vector<SeqEventBytes>, 8> tracks;
  std::array<std::size_t, 8> outputs{};
  for (std::uint32_t t = 0; t < 8; ++t) {
    tracks[t] = melody_track(kind, events_per_track, 0x5EED0000u + t);
    outputs[t] = output_events(kind, tracks[t].size());
  }
  return assemble(tracks, outputs, rhythm);
}

Song typical_song() { return make_song(TrackKind::typical, kTypicalTrackEvents, typical_rhythm()); }
Song adversarial_song(TrackKind kind) { return make_song(kind, kTypicalTrackEvents, typical_rhythm()); }
Song largest_song() { return make_song(TrackKind::typical, kMaxTrackEvents, largest_rhythm()); }

Song repeat_song(TrackKind kind) {
  std::array<std::vector<SeqEventBytes>, 8> tracks;
  std::array<std::size_t, 8> outputs{};
  for (std::uint32_t t = 0; t < 8; ++t) {
    tracks[t] = melody_track(kind, 0, t);
    outputs[t] = tracks[t].size();
  }
  return assemble(tracks, outputs, RhythmSetup{});
}

Song small_song(std::uint32_t seed, SmallFlaw flaw) {
  Rng rng(0xC0FFEEu ^ (seed * 0x9E3779B1u));
  std::array<std::vector<SeqEventBytes>, 8> tracks;
  std::array<std::size_t, 8> outputs{};
  for (std::uint32_t t = 0; t < 8; ++t) {
    tracks[t] = typical_track(30 + rng.below(61), rng);
    outputs[t] = tracks[t].size();
  }
  RhythmSetup rhythm;
  for (std::uint32_t p = 0; p < 4; ++p) rhythm.patterns.push_back(make_pattern(seed * 4 + p, 16, 12));
  const std::size_t calls = 8 + rng.below(16);
  for (std::size_t i = 0; i < calls; ++i) {
    const std::size_t p = rng.below(4);
    rhythm.calls.emplace_back(static_cast<std::uint8_t>(p + 1), static_cast<std::uint8_t>(80 + rng.below(40)));
    rhythm.events += rhythm.patterns[p].call_events();
  }
  if (flaw == SmallFlaw::warning) {
    // The middle event of one track becomes 0x82: it converts to nothing,
    // so that track has one output event less.
    const std::size_t t = rng.below(8);
    tracks[t][tracks[t].size() / 2] = {0x82, 0, 0, 0, 0, 0, 0, 0};
    outputs[t] -= 1;
  }
  Song song = assemble(tracks, outputs, rhythm);
  if (flaw == SmallFlaw::not_seq) {
    song.seq.replace(0, 3, "RCM");
    song.rcp_size = 0;
  } else if (flaw == SmallFlaw::cut_short) {
    // Somewhere after the header and the patterns, inside the melody tracks.
    const std::size_t tail = song.seq.size() - sqrp::SeqHeader::kSize;
    song.seq.resize(sqrp::SeqHeader::kSize + tail / 3 + rng.below(static_cast<std::uint32_t>(tail / 3)));
    song.rcp_size = 0;
  }
  return song;
}

Song empty_song() {
  std::array<std::vector<SeqEventBytes>, 8> tracks;
  return assemble(tracks, {}, RhythmSetup{});
}

std::string rhythm_table_text() {
  std::string text;
  for (int i = 0; i < 70; ++i)
    text += "drum" + std::to_string(i) + "\t" + std::to_string(1 + i % 8) + " " + std::to_string(27 + i) + "\n";
  return text;
}

}  // namespace bench
