/*
 * Breaks a time into local calendar fields in the caller's own struct.
 */
#include "host/clock.h"

namespace sqrp::platform {

bool local_time(std::time_t when, std::tm& out) { return localtime_r(&when, &out) != nullptr; }

}  // namespace sqrp::platform
