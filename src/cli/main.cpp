#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "cli/command_line.h"
#include "host/command_words.h"
#include "host/paths.h"
#include "host/name_lookup.h"
#include "host/file_walk.h"
#include "host/terminal.h"
#include "host/output_file.h"
#include "host/signals.h"

int main(int argc, char** argv) {
  sqrp::platform::open_standard_streams();
  try {
    sqrp::Session session;
    sqrp::init_console(session.console);
    std::vector<std::string> words = sqrp::platform::command_words(argc, argv);
    return sqrp::sqrp_main(session, words);
  } catch (...) {
    // Nothing may end the program without a status: not even a failure to
    // set up the console.
    static const char text[] = "sqrp: out of memory\n";
    std::fwrite(text, 1, sizeof text - 1, stderr);
    return 1;
  }
}
