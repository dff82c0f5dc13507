// Program-number conversion tables named by -p, one map per melody track:
// reading them is public (sqrp/tables.h); here is their use.
#pragma once
#include <cstdint>

#include "sqrp/tables.h"

namespace sqrp {

// The program byte that a program change of melody track `track` (1-8) writes.
std::uint8_t map_program(const ProgramMaps& maps, int track, std::uint8_t program);

}  // namespace sqrp
