// The table texts the tests, benchmarks and fuzz targets convert with.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tables/program_map.h"
#include "tables/rhythm_table.h"
#include "run/session.h"
#include "sqrp/report.h"

namespace testkit {

// A rhythm table whose line i (from 1) is "name<TAB>gate note".
std::string rhythm_table(const std::vector<std::tuple<std::string, int, int>>& lines);
// The table used unless another is needed: 70 lines, line i named
// "drum<i>", gate i, note 30 + i.
std::string default_rhythm_table();
// The same table as the conversion reads it.
sqrp::RhythmTable default_rhythm_definitions();
// A short table with out-of-range numbers, a 16-character name and CR LF
// line ends, as a file holds it.
std::string odd_rhythm_table();
// The rhythm table the options name, found as the command line finds it
// and parsed as a conversion parses it, with the messages of either.
std::optional<sqrp::RhythmTable> load_rhythm_table(const sqrp::Options& options, sqrp::Report& report);
// A table's text as a text-mode read gives it: CR LF reads as LF, Ctrl-Z ends it.
std::string as_text_mode(std::string_view file_bytes);

// `lines` lines "1", "2", ...: with 128, the identity map.
std::string identity_program_table(int lines = 128);
// 128 lines mapping program p (from 1) to 129 - p.
std::string reversing_program_table();
sqrp::ProgramMap reversing_program_map();

}  // namespace testkit
