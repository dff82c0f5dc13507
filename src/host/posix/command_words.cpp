/*
 * Copies the arguments after argv[0]; the guard avoids a backwards range at zero.
 */
#include "host/command_words.h"

namespace sqrp::platform {

std::vector<std::string> command_words(int argc, char** argv) {
  if (argc <= 0) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace sqrp::platform
