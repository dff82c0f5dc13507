// The command line, the file names and the run sequence.
#pragma once
#include <string>
#include <vector>

namespace sqrp {

struct RunState;

void show_banner(RunState& st);
[[noreturn]] void show_usage(RunState& st);  // throws ExitRequest{0}

void add_default_extension(std::string& name, const char* extension);
void strip_directory(std::string& name);

// Reads the command line into the options and file names; loads -p tables.
void read_command_line(RunState& st, const std::vector<std::string>& words);
void open_song_files(RunState& st);  // throws ExitRequest{1} on failure
int run_conversion(RunState& st);
// Reset, run sequence and final choice of rhythm definitions on the open
// files: 0 on success, 1 on failure.
int convert_open_files(RunState& st);
// Closes both files and releases the patterns and maps. False when the
// output could not be completed on disk.
bool close_and_release(RunState& st);

// The whole program on the words after the program name; the exit status.
int sqrp_main(RunState& st, const std::vector<std::string>& words);

}  // namespace sqrp
