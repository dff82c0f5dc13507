// Loading of the rhythm pattern section into memory.
#pragma once
#include <array>
#include <cstdint>

namespace sqrp {

struct RunState;

struct RhythmStep {
  std::uint8_t step = 0;
  std::array<std::uint8_t, 12> levels{};
};

struct RhythmPattern {
  static constexpr int kMaxSteps = 24;
  int step_count = 0;  // steps read; above 24 only the first 24 are stored
  std::array<std::uint8_t, 12> instruments{};
  std::array<RhythmStep, kMaxSteps> steps{};
};

// Pattern numbers are one byte and 0xFF ends the sequence, so only the first
// 254 patterns can ever be called; later ones are counted but not stored.
inline constexpr int kCallablePatterns = 254;

int load_rhythm_patterns(RunState& st);

}  // namespace sqrp
