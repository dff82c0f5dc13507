// The gate pass as its rules read, walking forward from every note: the
// yardstick that shows what the awkward tracks would cost without the
// searches of the real pass.
#pragma once
#include <vector>

#include "rcp/rcp_records.h"

namespace bench {

void naive_adjust_repeated_gates(std::vector<sqrp::RcpEvent>& events);

}  // namespace bench
