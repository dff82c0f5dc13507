// Track 9: the rhythm sequence played out into notes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sqrp {

struct Conversion;
struct RhythmPattern;

// level x (velocity / 6.0), truncated and limited to 127.
std::uint8_t rhythm_velocity(int level, std::uint8_t velocity);
[[nodiscard]] bool build_rhythm_track(Conversion& c);

}  // namespace sqrp
