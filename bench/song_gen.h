// Songs for the benchmarks, built byte by byte: a typical song, the largest
// song the output format can hold, and songs whose melody tracks are the
// awkward cases of the gate pass. Everything is deterministic, so the same
// command always measures the same bytes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rcp/rcp_records.h"

namespace bench {

// The shape of a melody track.
enum class TrackKind {
  typical,        // phrases of notes, chords, legato and overlapping notes, measure ends, controllers
  step0_gate255,  // every event a step-0 note with gate 255
  step0_chain,    // four long chains of step-0 notes; each note's gate ends on the next chain
  gate_on_start,  // repeated notes with gate 254 that end exactly where the same key starts again
  seventeen_groups,  // groups of 16 step-0 notes and one of step 1, one key, gate 2, tick after tick
  uninterpretable,   // every event code 0x82, which converts to nothing and is reported one by one
  tempo_repeats,     // tempo changes inside three nested repeats of 255 passes (see repeat_song)
  nested_repeats,    // a phrase of notes inside three nested repeats of 255 passes (see repeat_song)
};
inline constexpr TrackKind kTrackKinds[] = {TrackKind::typical, TrackKind::step0_gate255, TrackKind::step0_chain,
                                           TrackKind::gate_on_start};
// Kinds measured as whole processes only (bench/adversarial_bench.sh), not in
// the gate-pass benchmarks that walk kTrackKinds.
inline constexpr TrackKind kWholeProcessKinds[] = {TrackKind::seventeen_groups, TrackKind::uninterpretable};
// Kinds of short tracks whose repeats unroll to the MIDI writer's event
// limit: songs of a few KB (repeat_song) whose MIDI files are many MB.
inline constexpr TrackKind kRepeatKinds[] = {TrackKind::tempo_repeats, TrackKind::nested_repeats};
const char* track_kind_name(TrackKind kind);
// Output events (end mark excluded) of a track of `events` input events of this kind.
std::size_t output_events(TrackKind kind, std::size_t events);

// Events per melody track of the typical song and of its adversarial twins.
inline constexpr std::size_t kTypicalTrackEvents = 3000;
// The most events a track block can hold besides its end mark: 44 + 4 * 16372 = 65532.
inline constexpr std::size_t kMaxTrackEvents = 16371;

using SeqEventBytes = std::array<std::uint8_t, 8>;

// A melody track section without its 0xFF end event. Every event converts to
// exactly one output event, so the output track holds `events` events and
// the end mark.
std::vector<SeqEventBytes> melody_track(TrackKind kind, std::size_t events, std::uint32_t seed);
// The converted form of the same track, end mark included: the input of the gate pass.
std::vector<sqrp::RcpEvent> gate_pass_input(TrackKind kind, std::size_t events, std::uint32_t seed);

struct PatternDef {
  std::array<std::uint8_t, 12> instruments{};
  struct Step {
    std::array<std::uint8_t, 12> levels{};
    std::uint8_t step = 0;
  };
  std::vector<Step> steps;
  // Output events of one call: one per sounding slot (a rest for a silent
  // step), and the measure end.
  std::size_t call_events() const;
};

struct RhythmSetup {
  std::vector<PatternDef> patterns;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> calls;  // pattern number from 1, velocity
  std::size_t events = 0;  // output events of track 9 without the end mark
};
// 16 patterns of 16 steps and 300 calls.
RhythmSetup typical_rhythm();
// 254 patterns of 24 steps, called until track 9 is within one call of its limit.
RhythmSetup largest_rhythm();

struct Song {
  std::string seq;                // the .SEQ file
  std::size_t melody_events = 0;  // output events of tracks 1-8, end marks excluded
  std::size_t rhythm_events = 0;  // output events of track 9, end mark excluded
  std::size_t rcp_size = 0;       // size of the .RCP that it converts to
  std::size_t events() const { return melody_events + rhythm_events; }
};

Song make_song(TrackKind kind, std::size_t events_per_track, const RhythmSetup& rhythm);
// 8 typical tracks of 3000 events and the typical rhythm section.
Song typical_song();
// The same event counts and rhythm section, with every melody track of `kind`.
Song adversarial_song(TrackKind kind);
// 8 typical tracks of 16,371 events and the largest rhythm section.
Song largest_song();
// 8 short tracks of a kind of kRepeatKinds and no rhythm section: each
// track unrolls to the MIDI writer's limit of events.
Song repeat_song(TrackKind kind);

// A song of a few KB as found on a disk: 8 short typical tracks (30-90
// events each) and 4 patterns called 8-23 times, varied by `seed`. A flaw
// makes it one that a folder of real songs holds now and then: one event
// that cannot be interpreted (a warning; the song still converts), a file
// that is not a song (it begins "RCM"), or one cut short inside its tracks.
// A flawed file that does not convert has rcp_size 0.
enum class SmallFlaw { none, warning, not_seq, cut_short };
Song small_song(std::uint32_t seed, SmallFlaw flaw = SmallFlaw::none);
// No melody events, no patterns, no rhythm calls.
Song empty_song();

// 70 lines "drum<i><TAB><gate> <note>", instrument i sounding note 27 + i.
std::string rhythm_table_text();

}  // namespace bench
