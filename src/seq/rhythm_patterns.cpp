/*
 * Reads the pattern section by alternating between two states: a head of two halves, then steps up
 * to an end record. The reader must stand at the first head. Each finished pattern is appended to
 * the store while there is room, and patterns loaded before a failure stay there.
 */
#include "seq/rhythm_patterns.h"

#include <algorithm>
#include <new>

#include "seq/seq_records.h"

namespace sqrp {

bool load_rhythm_patterns(SeqReader& in, Report& report, PatternStore& store,
                          const std::function<void(const std::array<std::uint8_t, 12>&)>& on_head) {
  for (;;) {
    // Head state: two 6-byte halves, or the 6-byte section end.
    SeqPatternHalf first, second;
    if (!in.read(first)) {
      report.show(msg::kEndedAtHead);
      return false;
    }
    if (first.is_section_end()) return true;
    if (!in.read(second)) {
      report.show(msg::kEndedAtHead);
      return false;
    }
    RhythmPattern pattern;
    std::copy(first.bytes.begin(), first.bytes.end(), pattern.instruments.begin());
    std::copy(second.bytes.begin(), second.bytes.end(), pattern.instruments.begin() + SeqPatternHalf::kSize);
    if (on_head) on_head(pattern.instruments);
    // Counted at the head, so a pattern cut short later is counted but not stored.
    if (store.pattern_count < INT_MAX) ++store.pattern_count;

    // Step state.
    int n = 0;
    bool section_over = false;
    for (;;) {
      SeqPatternStep rec;
      if (!in.read(rec)) {
        report.error(msg::kEndedInPattern);
        return false;
      }
      // Tested before is_end, which is also true for 0xFF and would end only the pattern.
      if (rec.is_section_end()) {
        SeqSectionTail ignored;
        (void)in.read(ignored);  // present or not, the section ends
        section_over = true;
        break;
      }
      if (rec.is_end()) break;
      // Further steps are read and counted but dropped: 30 steps give a step_count of 30 with 24
      // stored.
      if (n < RhythmPattern::kMaxSteps) {
        RhythmStep& s = pattern.steps[static_cast<std::size_t>(n)];
        s.step = rec.step();
        for (int slot = 0; slot < 12; ++slot) s.levels[static_cast<std::size_t>(slot)] = rec.level(slot);
      }
      if (n < INT_MAX) ++n;
    }
    pattern.step_count = n;
    if (store.callable.size() < static_cast<std::size_t>(kCallablePatterns)) {
      try {
        // Reaching the limit takes the same path as a real allocation failure.
        if (store.callable.size() >= store.memory_limit) throw std::bad_alloc();
        store.callable.push_back(pattern);
      } catch (const std::bad_alloc&) {
        report.error(msg::kOutOfMemory);
        return false;
      }
    }
    if (section_over) return true;
  }
}

}  // namespace sqrp
