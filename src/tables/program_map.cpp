#include "tables/program_map.h"

#include "driver/console.h"
#include "driver/data_file.h"
#include "driver/messages.h"
#include "driver/run_state.h"

namespace sqrp {

void clear_program_map_flags(RunState& st) { st.program_map_in_use.fill(0); }

namespace {
[[noreturn]] void refuse_word(RunState& st, std::string_view rest) {
  report_error(st, msg::kProgramOption, {name(rest)});
  throw ExitRequest{1};
}

int digits_value(const std::string& digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}
}  // namespace

void parse_program_option(RunState& st, const std::string& word) {
  std::string numbers[2];
  int current = 0;
  std::string path;
  for (std::size_t i = 2; i < word.size(); ++i) {
    char c = word[i];
    if (c >= '0' && c <= '8') {
      numbers[current] += c;  // "9" is not taken as a digit
    } else if (c == '_') {
      if (current == 1) refuse_word(st, std::string_view(word).substr(i));
      current = 1;
    } else if (c == '=') {
      if (numbers[current].empty()) refuse_word(st, std::string_view(word).substr(i));
      path = word.substr(i + 1);
      break;
    } else if (c == ' ') {
      break;
    }
  }
  // Only tracks 1 to 8 have maps; an empty second number means "the first only".
  std::string_view after_letter = word.size() > 2 ? std::string_view(word).substr(2) : std::string_view();
  for (const std::string& n : numbers)
    if (n.size() > 7) refuse_word(st, after_letter);
  int first = digits_value(numbers[0]);
  int last = digits_value(numbers[1]);
  if (first < 1 || first > 8 || (!numbers[1].empty() && (last < 1 || last > 8))) refuse_word(st, after_letter);
  int t = first;
  do {
    if (load_program_map(st, t - 1, path) != 0) throw ExitRequest{1};
    ++t;
  } while (t <= last);
}

int load_program_map(RunState& st, int track_index, const std::string& file_name) {
  show_message(st, msg::kProgramTableUse, {num(track_index + 1), name(file_name)});
  std::size_t k = static_cast<std::size_t>(track_index);
  st.program_map_in_use[k] = 1;
  auto file = open_data_file(st, file_name);
  if (!file) {
    report_error(st, msg::kProgramTableOpen, {name(file_name)});
    return 1;
  }
  ProgramMap map{};
  std::uint32_t number = 1;  // a first line without a number stores 0
  for (std::size_t i = 0; i < map.size(); ++i) {
    char buffer[256];
    if (!platform::read_text_line(*file, buffer, sizeof buffer)) {
      report_error(st, msg::kProgramTableShort);
      return 1;
    }
    const char* p = buffer;
    std::uint32_t v;
    if (scan_number(p, v)) number = v;
    map[i] = static_cast<std::uint8_t>((number - 1u) & 0xFF);
  }
  st.program_maps[k] = map;
  return 0;
}

std::uint8_t map_program(const RunState& st, int track, std::uint8_t program) {
  std::size_t k = static_cast<std::size_t>(track - 1);
  // The map has 128 entries; a program byte beyond them passes unchanged.
  if (!st.program_map_in_use[k] || program >= 128) return program;
  return st.program_maps[k][program];
}

}  // namespace sqrp
