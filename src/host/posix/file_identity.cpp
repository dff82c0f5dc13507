#include "host/file_identity.h"

#include <cstdlib>

namespace sqrp::platform {

std::optional<std::string> real_path(const std::string& path) {
  char* r = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string out(r);
  std::free(r);
  return out;
}

}  // namespace sqrp::platform
