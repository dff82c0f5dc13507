// Why a file could not be opened, as a message naming it.
#pragma once
#include <string>

#include "sqrp/report.h"

namespace sqrp {

// Says why the file `path` could not be opened, by the host's error number:
// not found, permission denied, a folder, too many open files, or the
// host's own text for another error.
void report_open_failure(Report& report, const std::string& path, int error);

}  // namespace sqrp
