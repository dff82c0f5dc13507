// The command line: its words read into the session's options and names,
// the usage text, and the whole program on the words after its name.
#pragma once
#include <string>
#include <vector>

#include "sqrp/report.h"
#include "run/session.h"

namespace sqrp {

// Ends the program with a status (usage text, a bad -p word, unopenable files).
struct ExitRequest {
  int status;
};

void show_banner(Report& report);
[[noreturn]] void show_usage(Report& report, int status);  // throws ExitRequest{status}

// Reads the command line into the options and names; loads -p tables.
void read_command_line(Session& s, Report& report, const std::vector<std::string>& words);

// The whole program on the words after the program name; the exit status.
int sqrp_main(Session& s, const std::vector<std::string>& words);

}  // namespace sqrp
