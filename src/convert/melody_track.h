// Conversion of one melody track section into one track block.
#pragma once
#include <cstdint>
#include <vector>

#include "rcp/rcp_records.h"
#include "seq/seq_records.h"

namespace sqrp {

struct RunState;

using EventList = std::vector<RcpEvent>;

// The note velocity: 1.27 (in single precision) times the velocity byte with
// bit 7 cleared, truncated, and limited to 127.
std::uint8_t note_velocity(std::uint8_t b3);
// The output code of a TX parameter change, or 0 when it is not supported.
std::uint8_t tx_code(std::uint8_t b2, std::uint8_t b3);

// Appends a new all-zero event. Throws ConversionAbort when memory runs out.
RcpEvent& new_event_node(RunState& st, EventList& list);
// Writes every event; reports a failed write once. 0 or 1.
int write_event_list(RunState& st, EventList& list);
void warn_unsupported_tx(RunState& st, const SeqEvent& event);

int convert_melody_track(RunState& st, int track);

}  // namespace sqrp
