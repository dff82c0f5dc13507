// The rhythm definition table: 70 instruments read from the rhythm
// definition file, their usage by the song's patterns, and the final choice
// of the 32 definitions of the output header.
#pragma once
#include <array>
#include <cstdint>

namespace sqrp {

struct RunState;

struct RhythmInstrument {
  std::uint8_t index = 0;   // line of the file, from 0
  std::uint8_t note = 0;
  std::uint8_t gate = 0;
  std::uint16_t usage = 0;
  std::array<std::uint8_t, 12> name{};
};

inline constexpr int kRhythmInstrumentCount = 70;
using RhythmTable = std::array<RhythmInstrument, kRhythmInstrumentCount>;

void reset_rhythm_table(RunState& st);
int load_rhythm_table(RunState& st);
void count_instrument_usage(RunState& st, const std::array<std::uint8_t, 12>& instruments);
int choose_rhythm_definitions(RunState& st);

// Reads two numbers as "%d %d" does from `text`; each result is the low 8 bits.
bool scan_two_numbers(const char* text, std::uint8_t& first, std::uint8_t& second);
// Reads one number as "%d" does; the result is the number's value modulo 2^32.
bool scan_number(const char*& text, std::uint32_t& value);

}  // namespace sqrp
