// MT-32 partial-reserve runs turned into user exclusive messages.
#pragma once
#include <array>
#include <cstdint>

#include "seq/seq_records.h"

namespace sqrp {

struct RunState;

// Fills in the fixed bytes of both message templates.
void init_partial_templates(RunState& st);
// For the 0xB3 event that may start a run: the user exclusive slot (1-8) that
// now holds the run's message, or 0 when the run stays as it is.
int register_partial_exclusive(RunState& st, const SeqEvent& event);

}  // namespace sqrp
