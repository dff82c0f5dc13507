// The clock: the local time, for the lines of a log.
#pragma once
#include <ctime>

namespace sqrp::platform {

// `when` in the local time zone; false when it cannot be told.
bool local_time(std::time_t when, std::tm& out);

}  // namespace sqrp::platform
