// The rhythm definition table: 70 instruments read from the rhythm
// definition file, their usage by the song's patterns, and the final choice
// of the 32 definitions of the output header.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sqrp/tables.h"

namespace sqrp {

struct RhythmInstrument {
  std::uint8_t index = 0;   // line of the file, from 0
  std::uint8_t note = 0;
  std::uint8_t gate = 0;
  std::uint16_t usage = 0;
  std::array<std::uint8_t, 12> name{};
};

inline constexpr int kRhythmInstrumentCount = 70;
inline constexpr std::size_t kChosenInstruments = 32;
using RhythmTable = std::array<RhythmInstrument, kRhythmInstrumentCount>;

// Every entry with its own index, no usage and no name.
RhythmTable empty_rhythm_table();

struct ParsedRhythmTable {
  RhythmTable table = empty_rhythm_table();
  int bad_line = 0;  // the line (from 1) that could not be read; 0 when all could
};
// A rhythm table written on a modern machine: one that starts with a UTF-8
// byte-order mark, or whose bytes are all valid UTF-8 and hold at least one
// character of more than one byte, is UTF-8; its text (the mark left out) is
// converted to code page 932, the song's own encoding, before it is parsed.
// Any other table is bytes as they stand.
struct RhythmTableText {
  std::string text;
  bool was_utf8 = false;
  std::vector<int> unmappable_lines;  // lines (from 1) where a character became "?"
};
RhythmTableText rhythm_table_text(std::string_view text);

// Parses the text of a rhythm definition file (line breaks already LF). The
// longest text it can look at is kRhythmTableTextLimit characters.
ParsedRhythmTable parse_rhythm_table(std::string_view text);
static_assert(kRhythmTableTextLimit == 79 * kRhythmInstrumentCount);

void count_instrument_usage(RhythmTable& table, const std::array<std::uint8_t, 12>& instruments);
// Puts the 32 most used instruments first, in the order the output header
// lists them.
void choose_rhythm_definitions(RhythmTable& table);

// Reads two numbers as "%d %d" does from `text`; each result is the low 8 bits.
bool scan_two_numbers(const char* text, std::uint8_t& first, std::uint8_t& second);
// Reads one number as "%d" does; the result is the number's value modulo 2^32.
bool scan_number(const char*& text, std::uint32_t& value);

}  // namespace sqrp
