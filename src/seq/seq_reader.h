// Reads whole records from the song file; a record cut short counts as missing.
#pragma once
#include <cstddef>

namespace sqrp {
struct RunState;
bool read_input(RunState& st, void* data, std::size_t size);
// The offset in the song of the next byte a record read takes.
long input_offset(RunState& st);
}  // namespace sqrp
