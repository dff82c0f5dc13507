// The table files as the command line reads them before a conversion: the
// DOS text mode, the -p words and the program-number tables, and how much
// of each table file a reader looks at (src/tables).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sqrp {

// A whole file's bytes read as DOS reads a text file: CR LF is one LF,
// Ctrl-Z ends the file, and at most `max_chars` characters are taken.
std::string read_as_text(std::string_view bytes, std::size_t max_chars);

// The longest text the rhythm table's parser can look at: 79 characters for
// each of its 70 lines.
inline constexpr std::size_t kRhythmTableTextLimit = 79 * 70;

// The new program number of each of the 128 old ones.
using ProgramMap = std::array<std::uint8_t, 128>;
// The map of each melody track 1-8 (index 0-7), when one is in use.
using ProgramMaps = std::array<std::optional<ProgramMap>, 8>;

// A -p word: the tracks first..last (1-8) take the table `path`.
struct ProgramWord {
  int first = 0, last = 0;
  std::string path;
};
// A word that is wrong, with the text its message shows.
struct ProgramWordError {
  std::string shown;
};
std::variant<ProgramWord, ProgramWordError> parse_program_word(std::string_view word);

// The longest text a program table's parser can look at.
inline constexpr std::size_t kProgramTableTextLimit = 255 * 128;
// Parses the text of a program table (line breaks already LF); nullopt when
// it has fewer than 128 lines.
std::optional<ProgramMap> parse_program_map(std::string_view text);

}  // namespace sqrp
