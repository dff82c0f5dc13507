// Reading the song header and building the output header from it.
#pragma once
#include <array>
#include <cstdint>

namespace sqrp {

struct RunState;
struct SeqHeader;
struct RcpHeader;

inline constexpr std::array<std::uint8_t, 30> key_table = {
    0x00, 0x10, 0x01, 0x11, 0x02, 0x12, 0x03, 0x13, 0x04, 0x14, 0x05, 0x15, 0x06, 0x16, 0x07,
    0x17, 0x09, 0x19, 0x0A, 0x1A, 0x0B, 0x1B, 0x0C, 0x1C, 0x0D, 0x1D, 0x0E, 0x1E, 0x0F, 0x1F};

std::uint8_t output_key(std::uint8_t key_index);
// The tempo for the output before it is limited to 1-255.
int output_tempo(std::uint8_t timebase, std::uint8_t tempo, bool timebase_for_midifile);
// Lays the 261 comment bytes out in the 336-byte memo.
void lay_out_memo(const std::uint8_t* comment, std::uint8_t* memo);

int convert_song_header(RunState& st);

}  // namespace sqrp
