// --batch: every song of the named files and folders, converted side by side.
#pragma once

#include <string>
#include <vector>

#include "sqrp/report.h"
#include "run/session.h"

namespace sqrp {

// What only a batch reads of the command line.
struct BatchSettings {
  std::string log_path;  // --log=FILE: every song's messages and the summary
  bool update = false;   // --update: skip songs whose outputs are newer than them and their tables
  std::vector<std::string> program_words;  // the -p words, whose tables count for --update
  std::string command_line;  // the words as given, for the log's header line
};
BatchSettings read_batch_settings(const std::vector<std::string>& words);

// The exit status: 0 when every song converted, 1 when any failed. The
// session names at least one song or folder.
int run_batch(Session& s, Report& report, const BatchSettings& settings = {});

}  // namespace sqrp
