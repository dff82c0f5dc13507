// The batch's log: a file that each run adds to.
#pragma once
#include <cstdio>
#include <string>

namespace sqrp::platform {

// Opens `path` for reading and for writing at its end, creating it when
// missing; null when it cannot be opened.
std::FILE* open_for_append(const std::string& path);

}  // namespace sqrp::platform
