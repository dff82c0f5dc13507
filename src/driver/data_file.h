// Finding a table file: by its name, else along PATH for a plain name.
#pragma once
#include <string>

#include "driver/platform.h"

namespace sqrp {
struct RunState;
platform::TextFilePtr open_data_file(RunState& st, const std::string& name);
}  // namespace sqrp
