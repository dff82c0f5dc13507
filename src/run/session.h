// What one run of the program keeps: the options of its command line, the
// console, the names and the tables it named.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/name_lookup.h"
#include "sqrp/sqrp.h"
#include "sqrp/tables.h"

namespace sqrp {

// The conversion's choices (-b -m -t -c -x -d --smf) are the library's own
// Options; the rest is the command line's.
struct Options : api::Options {
  api::Limits limits;  // lowered by tests
  std::string rhythm_file_name = "rhythm.tbl";
  bool rhythm_file_given = false;  // -f named a table
  std::optional<std::string> output_directory;
  // Long options.
  bool batch = false;    // --batch: every NAME is a song or a folder of songs
  bool dry_run = false;  // --dry-run: convert in memory, write nothing
  bool list = false;     // --list: show what the named disk images hold
  bool no_control_files = false;  // --no-control-files: an RCP song's CM6 and GSD files are not sent
  unsigned jobs = 0;     // --jobs=N; 0 means one per core
};

struct Session {
  Options options;
  Console console;
  std::vector<std::string> names;  // the plain words, in order
  std::string input_path, output_path;
  ProgramMaps program_maps;
  // The texts of the program tables, as their files hold them, for the
  // tracks that have one.
  std::array<std::optional<std::string>, 8> program_texts;
  // Directory listings for names that differ in case, read once per run.
  platform::NameLookup name_lookup;
};

}  // namespace sqrp
