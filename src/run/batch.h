// --batch: every song of the named files and folders, converted side by side.
#pragma once

#include "report/report.h"
#include "run/session.h"

namespace sqrp {

// The exit status: 0 when every song converted, 1 when any failed. The
// session names at least one song or folder.
int run_batch(Session& s, Report& report);

}  // namespace sqrp
