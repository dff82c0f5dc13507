// The output header built from the fields of a song's header.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "rcp/rcp_records.h"

namespace sqrp {

inline constexpr std::array<std::uint8_t, 30> key_table = {
    0x00, 0x10, 0x01, 0x11, 0x02, 0x12, 0x03, 0x13, 0x04, 0x14, 0x05, 0x15, 0x06, 0x16, 0x07,
    0x17, 0x09, 0x19, 0x0A, 0x1A, 0x0B, 0x1B, 0x0C, 0x1C, 0x0D, 0x1D, 0x0E, 0x1E, 0x0F, 0x1F};

inline constexpr std::size_t kSongTitleSize = 52, kSongCommentSize = 261;

std::uint8_t output_key(std::uint8_t key_index);
// The tempo for the output before it is limited to 1-255.
int output_tempo(std::uint8_t timebase, std::uint8_t tempo, bool timebase_for_midifile);
// Lays the 261 comment bytes out in the 336-byte memo.
void lay_out_memo(std::span<const std::uint8_t, kSongCommentSize> comment,
                  std::span<std::uint8_t, RcpHeader::kMemoSize> memo);

struct SongHeaderFields {
  std::span<const std::uint8_t, kSongTitleSize> title;
  std::span<const std::uint8_t, kSongCommentSize> comment;
  std::uint8_t timebase = 0;
  std::uint8_t tempo = 0;  // already limited to 1-255
  std::uint8_t beat_numerator = 0, beat_denominator = 0;
  std::uint8_t key_index = 0;
  std::span<const RcpRhythmDefinition, RcpHeader::kRhythmDefinitionCount> rhythm_definitions;
};

// The header image: title, memo, timing, key, the rhythm definitions and
// eight empty user exclusive slots.
RcpHeader build_rcp_header(const SongHeaderFields& fields);

}  // namespace sqrp
