// What the public interface's PreparedTables hold: the parsed tables. For
// the rooms above the core and the tests, which may hold tables parsed
// already.
#pragma once
#include "sqrp/sqrp.h"
#include "tables/program_map.h"
#include "tables/rhythm_table.h"

namespace sqrp::api {

struct PreparedTables {
  RhythmTable rhythm = empty_rhythm_table();
  ProgramMaps programs;
};

}  // namespace sqrp::api
