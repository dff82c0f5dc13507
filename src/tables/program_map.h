// Program-number conversion tables named by -p, one map per melody track.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sqrp {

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

// The program byte that a program change of melody track `track` (1-8) writes.
std::uint8_t map_program(const ProgramMaps& maps, int track, std::uint8_t program);

}  // namespace sqrp
