/*
 * Generates rhythm and program table texts and passes some of them through the converter's own
 * loaders and parsers. The functions that return strings need no parser; those that return sqrp
 * types do. A generated table that does not parse throws, since the test data itself would be
 * wrong, while a bad table named by the options is reported and gives no value.
 */
#include "tables.h"

#include <stdexcept>

#include "run/table_search.h"
#include "tables/text_mode.h"

namespace testkit {

std::string rhythm_table(const std::vector<std::tuple<std::string, int, int>>& lines) {
  std::string s;
  for (const auto& [name, gate, note] : lines) s += name + "\t" + std::to_string(gate) + " " + std::to_string(note) + "\n";
  return s;
}

std::string default_rhythm_table() {
  std::vector<std::tuple<std::string, int, int>> lines;
  for (int i = 1; i <= sqrp::kRhythmInstrumentCount; ++i) lines.emplace_back("drum" + std::to_string(i), i, 30 + i);
  return rhythm_table(lines);
}

sqrp::RhythmTable default_rhythm_definitions() {
  const sqrp::ParsedRhythmTable parsed = sqrp::parse_rhythm_table(default_rhythm_table());
  if (parsed.bad_line != 0) throw std::logic_error("the default rhythm table does not parse");
  return parsed.table;
}

std::optional<sqrp::RhythmTable> load_rhythm_table(const sqrp::Options& options, sqrp::Report& report) {
  const std::optional<std::string> text = sqrp::load_rhythm_table_text(options, report);
  if (!text) return std::nullopt;
  const sqrp::RhythmTableText table = sqrp::rhythm_table_text(sqrp::read_as_text(*text, sqrp::kRhythmTableTextLimit));
  // Unmappable lines only raise warnings, and parsing goes on with the converted text.
  for (int line : table.unmappable_lines) report.warning(sqrp::msg::kRhythmTableUnmappable, {sqrp::num(line)});
  const sqrp::ParsedRhythmTable parsed = sqrp::parse_rhythm_table(table.text);
  // bad_line is 0 when the table parsed, else the number of the line at fault.
  if (parsed.bad_line != 0) {
    report.error(sqrp::msg::kRhythmTableSyntax, {sqrp::num(parsed.bad_line)});
    return std::nullopt;
  }
  return parsed.table;
}

std::string odd_rhythm_table() { return "Bass Drum\t1 36\r\n\t-1 300\r\nSixteen chars!!!X 2 40\r\nHH\t+5 -7 rest\r\n"; }

std::string as_text_mode(std::string_view file_bytes) {
  std::string s;
  for (std::size_t i = 0; i < file_bytes.size(); ++i) {
    const char c = file_bytes[i];
    if (c == '\x1A') break;
    // Only a CR directly before an LF goes; a lone CR stays, so "a\r\nb\rc" reads as "a\nb\rc".
    if (c == '\r' && i + 1 < file_bytes.size() && file_bytes[i + 1] == '\n') continue;
    s += c;
  }
  return s;
}

std::string identity_program_table(int lines) {
  std::string s;
  for (int i = 1; i <= lines; ++i) s += std::to_string(i) + "\n";
  return s;
}

std::string reversing_program_table() {
  std::string s;
  for (int i = 1; i <= 128; ++i) s += std::to_string(129 - i) + "\n";
  return s;
}

sqrp::ProgramMap reversing_program_map() {
  auto map = sqrp::parse_program_map(reversing_program_table());
  if (!map) throw std::logic_error("the reversing program table does not parse");
  return *map;
}

}  // namespace testkit
