// MT-32 partial-reserve runs turned into user exclusive messages, and the
// reader of the melody track sections with its look-ahead.
#pragma once
#include <cstdint>

#include "convert/conversion.h"
#include "seq/seq_records.h"

namespace sqrp {

// Fills in the fixed bytes of both message templates.
void init_partial_templates(Conversion& c);

// Delivers the next melody event: from the look-ahead queue, else from the
// song. False at the end of the song.
[[nodiscard]] inline bool read_event(Conversion& c, SeqEvent& event) {
  if (c.end_of_input_seen) return false;
  if (c.lookahead.count > 0) {
    event = c.lookahead.pop();
    return true;
  }
  return c.in.read(event);
}

// What became of an 0xB3 event that may start a run.
struct PartialCall {
  int slot = 0;            // the user exclusive slot (1-8) now holding the run, 0 when it stays
  unsigned total_step = 0; // the step times of the nine events the call replaces
  bool failed = false;     // the header could not be rewritten: the conversion fails
};
[[nodiscard]] PartialCall register_partial_exclusive(Conversion& c, const SeqEvent& event);

}  // namespace sqrp

