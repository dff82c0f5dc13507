// --batch: every song of the named files and folders, converted side by side.
#pragma once

#include "driver/driver.h"

namespace sqrp {

// The exit status: 0 when every song converted, 1 when any failed.
int run_batch(Session& s, Report& report);

}  // namespace sqrp
