// Loading of the rhythm pattern section into memory.
#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "sqrp/report.h"
#include "seq/seq_reader.h"

namespace sqrp {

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

struct PatternStore {
  std::vector<RhythmPattern> callable;
  int pattern_count = 0;  // every pattern of the section, up to INT_MAX
  // The number of patterns memory can be had for (lowered by tests).
  std::size_t memory_limit = static_cast<std::size_t>(kCallablePatterns);
};

// Reads the pattern section into `store`. `on_head` sees the instruments of
// every pattern head as it is read. False when the song ends inside the
// section (the message is already shown).
[[nodiscard]] bool load_rhythm_patterns(SeqReader& in, Report& report, PatternStore& store,
                                        const std::function<void(const std::array<std::uint8_t, 12>&)>& on_head);

}  // namespace sqrp
