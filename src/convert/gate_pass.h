// The repeated-note gate pass over a finished melody track.
#pragma once
#include <vector>

#include "rcp/rcp_records.h"

namespace sqrp {

// Lengthens by one tick the gate (byte 2) of an event below 0xC0 whose gate
// equals its step, and of a note whose gate ends exactly where a later note
// of the same key starts. The last event (the end mark) is never visited.
// A gate of 255 is never lengthened. Linear in the number of events: a note
// first walks a few events forward; once one needs more, the rest of the list
// is searched over groups of simultaneous events, from the previous note's
// answer, with a key bitmap for each long group.
void adjust_repeated_gates(std::vector<RcpEvent>& events);

}  // namespace sqrp
