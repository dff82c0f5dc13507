// Conversion of one melody track section into one track block.
#pragma once
#include <cstdint>
#include <vector>

#include "rcp/rcp_records.h"
#include "seq/seq_records.h"

namespace sqrp {

struct Conversion;

using EventList = std::vector<RcpEvent>;

// The note velocity: 1.27 (in single precision) times the velocity byte with
// bit 7 cleared, truncated, and limited to 127.
std::uint8_t note_velocity(std::uint8_t b3);
// The output code of a TX parameter change, or 0 when it is not supported.
std::uint8_t tx_code(std::uint8_t b2, std::uint8_t b3);

// The device event that names the MT-32 (device 0x10, model 0x16) for the
// Roland parameter events of a track.
inline constexpr RcpEvent kRolandDevice{{0xDF, 0x00, 0x10, 0x16}};

[[nodiscard]] bool convert_melody_track(Conversion& c, int track);

}  // namespace sqrp
