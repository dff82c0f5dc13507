#include "host/log_file.h"

#include "host/windows/wide_names.h"

namespace sqrp::platform {

// Opened by its UTF-16 name: the narrow one would be read in the ANSI code page.
std::FILE* open_for_append(const std::string& path) { return _wfopen(system_path(path).c_str(), L"a+b"); }

}  // namespace sqrp::platform
