// The README's commands never start a build or a test run without a bound:
// a bare -j starts as many compilers as there are targets at once.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support.h"

TEST(ReadmeCommands, EveryParallelRunNamesItsCount) {
  std::istringstream readme(test::read_file(SQRP_SOURCE_DIR "/README.md"));
  int commands = 0;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("    ", 0) != 0 || line.find("cmake --build") == std::string::npos) continue;
    ++commands;
    std::istringstream words(line);
    for (std::string w; words >> w;) {
      if (w.rfind("-j", 0) != 0) continue;
      EXPECT_TRUE(w == "-j\"$(nproc)\"" || (w.size() > 2 && w.find_first_not_of("0123456789", 2) == std::string::npos))
          << "a parallel run without its count: " << w << " in: " << line;
    }
  }
  EXPECT_GE(commands, 2) << "the README shows its build commands";
}
