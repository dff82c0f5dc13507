#include "seq/rhythm_patterns.h"

#include "driver/console.h"
#include "driver/messages.h"
#include "driver/run_state.h"
#include "seq/seq_reader.h"
#include "tables/rhythm_table.h"

namespace sqrp {

int load_rhythm_patterns(RunState& st) {
  for (;;) {
    // Head state: two 6-byte halves, or the 6-byte section end.
    SeqPatternHead head;
    if (!read_input(st, head.instruments.data(), SeqPatternHead::kHalf)) {
      show_message(st, msg::kEndedAtHead);
      return 1;
    }
    if (head.instruments[0] == 0xFF) return 0;
    if (!read_input(st, head.instruments.data() + SeqPatternHead::kHalf, SeqPatternHead::kHalf)) {
      show_message(st, msg::kEndedAtHead);
      return 1;
    }
    RhythmPattern pattern;
    pattern.instruments = head.instruments;
    count_instrument_usage(st, head.instruments);
    ++st.pattern_count;

    // Step state.
    int n = 0;
    bool section_over = false;
    for (;;) {
      SeqPatternStep rec;
      if (!read_input(st, rec.bytes.data(), SeqPatternStep::kSize)) {
        report_error(st, msg::kEndedInPattern);
        return 1;
      }
      if (rec.is_section_end()) {
        std::uint8_t ignored[2];
        (void)read_input(st, ignored, sizeof ignored);  // present or not, the section ends
        section_over = true;
        break;
      }
      if (rec.is_end()) break;
      if (n < RhythmPattern::kMaxSteps) {
        RhythmStep& s = pattern.steps[static_cast<std::size_t>(n)];
        s.step = rec.step();
        for (int slot = 0; slot < 12; ++slot) s.levels[static_cast<std::size_t>(slot)] = rec.level(slot);
      }
      if (n < 0x7FFFFFFF) ++n;
    }
    pattern.step_count = n;
    if (st.pattern_store.size() < static_cast<std::size_t>(kCallablePatterns)) st.pattern_store.push_back(pattern);
    if (section_over) return 0;
  }
}

}  // namespace sqrp
