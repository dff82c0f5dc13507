// The repeated-note gate pass written the way its rules read: for every
// event, the first matching rule decides, and the search for the event at a
// note's end walks forward from the note summing step times. It is quadratic
// on long runs of step-0 events and exists only as the yardstick that
// adjust_repeated_gates is tested and timed against.
#pragma once
#include <vector>

#include "rcp/rcp_records.h"

namespace sqrp::testkit {

// How often the pass lengthened a gate, by reason, and how often a gate of
// 255 would have been lengthened but was held.
struct GateCounts {
  long gate_equals_step = 0;
  long same_key_at_end = 0;
  long held_at_255 = 0;
};

// The rules, for every event but the last one (the end mark), with K, S, G, V
// its four bytes (code, step, gate, velocity):
//  1. K = 0, G = 0 and V = 0 (a rest, or key 0 silenced): unchanged;
//  2. S = G and K < 0xC0: the gate grows by one;
//  3. S >= G: unchanged;
//  4. K > 0x7F: unchanged (what is left are notes with G > S);
//  5. walk forward to the first event that starts G or more ticks after the
//     note; if there is none before the list ends, or it starts later than
//     G, unchanged;
//  6. the events starting exactly G ticks after the note are that event and
//     the step-0 events after it: if one of them has code K, the gate grows
//     by one.
// A gate of 255 is never lengthened.
void reference_adjust_repeated_gates(std::vector<RcpEvent>& events, GateCounts* counts = nullptr);

}  // namespace sqrp::testkit
