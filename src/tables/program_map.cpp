/*
 * Reads a -p word into a track range and path, reads a table's text into 128 program bytes, and
 * converts a track's program through its map. A bad word comes back as an error with the text to
 * show, while a table that runs out of lines gives no map at all.
 */
#include "tables/program_map.h"

#include "tables/rhythm_table.h"
#include "tables/text_lines.h"

namespace sqrp {

namespace {
// The caller passes at most seven digits, so the result fits an int. No digits give 0, which the
// range check refuses as a first track.
int digits_value(const std::string& digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}
}  // namespace

std::variant<ProgramWord, ProgramWordError> parse_program_word(std::string_view word) {
  // The first two characters are skipped unread, so "-p1_3=x" is parsed from the "1".
  const std::string_view after_letter = word.size() > 2 ? word.substr(2) : std::string_view();
  auto refuse = [](std::string_view shown) { return ProgramWordError{std::string(shown)}; };
  std::string numbers[2];
  int current = 0;
  ProgramWord w;
  for (std::size_t i = 2; i < word.size(); ++i) {
    char c = word[i];
    if (c >= '0' && c <= '9') {
      numbers[current] += c;
    } else if (c == '_') {
      if (current == 1) return refuse(word.substr(i));
      current = 1;
    } else if (c == '=') {
      if (numbers[current].empty()) return refuse(word.substr(i));
      w.path = std::string(word.substr(i + 1));
      break;
    } else {
      return refuse(after_letter);  // only digits and one "_" come before "="
    }
  }
  // Only tracks 1 to 8 have maps; an empty second number means "the first only".
  for (const std::string& n : numbers)
    if (n.size() > 7) return refuse(after_letter);
  w.first = digits_value(numbers[0]);
  w.last = numbers[1].empty() ? w.first : digits_value(numbers[1]);
  if (w.first < 1 || w.first > 8 || w.last < w.first || w.last > 8) return refuse(after_letter);
  return w;
}

std::optional<ProgramMap> parse_program_map(std::string_view text) {
  TextLines lines(text);
  ProgramMap map{};
  std::uint32_t number = 1;  // a first line without a number stores 0
  for (std::size_t i = 0; i < map.size(); ++i) {
    char buffer[256];
    if (!lines.next(buffer, sizeof buffer)) return std::nullopt;
    const char* p = buffer;
    std::uint32_t v;
    // A line without a number repeats the last one read: the lines "5", "" and "7" store 4, 4 and
    // 6.
    if (scan_number(p, v)) number = v;
    map[i] = static_cast<std::uint8_t>((number - 1u) & 0xFF);
  }
  return map;
}

std::uint8_t map_program(const ProgramMaps& maps, int track, std::uint8_t program) {
  const auto& map = maps[static_cast<std::size_t>(track - 1)];
  // The map has 128 entries; a program byte beyond them passes unchanged.
  if (!map || program >= 128) return program;
  return (*map)[program];
}

}  // namespace sqrp
