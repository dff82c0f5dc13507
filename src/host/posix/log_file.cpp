/*
 * Opens for reading and appending, creating the file when missing.
 */
#include "host/log_file.h"

namespace sqrp::platform {

std::FILE* open_for_append(const std::string& path) { return std::fopen(path.c_str(), "a+b"); }

}  // namespace sqrp::platform
