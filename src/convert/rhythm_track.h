// Track 9: the rhythm sequence played out into notes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sqrp {

struct RunState;
struct RhythmPattern;

// level x (velocity / 6.0), truncated and limited to 127.
std::uint8_t rhythm_velocity(int level, std::uint8_t velocity);
// Plays one call of a pattern; `length` is the track block's length so far.
int write_pattern_call(RunState& st, std::size_t& length, const RhythmPattern& pattern, std::uint8_t velocity);
int build_rhythm_track(RunState& st);

}  // namespace sqrp
