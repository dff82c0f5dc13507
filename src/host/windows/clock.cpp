/*
 * Converts a time to local calendar fields, returning false when localtime_s rejects it.
 */
#include "host/clock.h"

namespace sqrp::platform {

bool local_time(std::time_t when, std::tm& out) { return localtime_s(&out, &when) == 0; }

}  // namespace sqrp::platform
