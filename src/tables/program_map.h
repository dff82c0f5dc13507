// Program-number conversion tables named by -p, one map per melody track.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace sqrp {

struct RunState;

using ProgramMap = std::array<std::uint8_t, 128>;

void clear_program_map_flags(RunState& st);
// Parses one -p word and loads its tables; throws ExitRequest{1} on any error.
void parse_program_option(RunState& st, const std::string& word);
int load_program_map(RunState& st, int track_index, const std::string& file_name);
// The program byte that a program change of melody track `track` (1-8) writes.
std::uint8_t map_program(const RunState& st, int track, std::uint8_t program);

}  // namespace sqrp
