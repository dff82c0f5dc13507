// The command line, the file names and the run sequence of one song.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "driver/console.h"
#include "rcp/rcp_writer.h"
#include "report/report.h"
#include "seq/seq_reader.h"
#include "tables/program_map.h"
#include "tables/rhythm_table.h"

namespace sqrp {

struct Options {
  ConversionOptions conversion;
  bool messages_on = true;
  std::string rhythm_file_name = "rhythm.tbl";
  bool rhythm_file_given = false;  // -f named a table
  std::optional<std::string> output_directory;
  // Long options.
  bool batch = false;    // --batch: every NAME is a song or a folder of songs
  bool dry_run = false;  // --dry-run: convert in memory, write nothing
  bool smf = false;      // --smf: also write a Standard MIDI File
  unsigned jobs = 0;     // --jobs=N; 0 means one per core
};

// What the driver keeps for the whole run: names, tables, console.
struct Session {
  Options options;
  Console console;
  std::vector<std::string> names;  // the plain words, in order
  std::string input_path, output_path;
  ProgramMaps program_maps;
  // Directory listings for names that differ in case, read once per run.
  platform::NameLookup name_lookup;
};

// Ends the program with a status (usage text, a bad -p word, unopenable files).
struct ExitRequest {
  int status;
};

void show_banner(Report& report);
[[noreturn]] void show_usage(Report& report, int status);  // throws ExitRequest{status}

// The file-name part of a name: what follows its last separator.
std::string_view file_name_part(std::string_view name);
// True when the file-name part holds a dot that does not begin it.
bool has_extension(std::string_view name);
// The name up to the first dot of its file-name part (its directory kept).
std::string without_extension(std::string_view name);
void strip_directory(std::string& name);

// Reads the command line into the options and names; loads -p tables.
void read_command_line(Session& s, Report& report, const std::vector<std::string>& words);
// Derives input_path and output_path from the names of a single-song run.
void derive_song_names(Session& s);

// The table installed with the program, or the copy in the sources for a
// program run from its build tree; empty when there is none.
std::string default_rhythm_table_path();
// Loads the rhythm table the options name, with its messages.
std::optional<RhythmTable> load_rhythm_table(const Options& options, Report& report,
                                             platform::NameLookup* names = nullptr);

// One song from `in` into `out` as the command line asked: the run sequence
// from "変換開始" to the final header rewrite. `table` is used instead of
// loading the rhythm table when given. True when the output is complete.
[[nodiscard]] bool convert_streams(const Options& options, const ProgramMaps& maps, SeqReader& in, RcpWriter& out,
                                   Report& report, const std::string& input_name,
                                   const RhythmTable* table = nullptr, platform::NameLookup* names = nullptr);

// The whole program on the words after the program name; the exit status.
int sqrp_main(Session& s, const std::vector<std::string>& words);

}  // namespace sqrp
