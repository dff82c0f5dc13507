// The words of the command line, as the program holds names: bytes as the
// system gave them on POSIX, UTF-8 on Windows (whatever the code page).
#pragma once
#include <string>
#include <vector>

namespace sqrp::platform {

// The words after the program's name.
std::vector<std::string> command_words(int argc, char** argv);

}  // namespace sqrp::platform
