/*
 * Turns the fields of a song's header into the output header image: text areas are blanked, title
 * and comment copied in, then timing, key, rhythm definitions and empty user exclusive slots
 * stored. lay_out_memo steps over some columns without writing them, so the memo must hold spaces
 * before it runs. build_rcp_header stores the tempo as given; scaling it with output_tempo is a
 * separate step.
 */
#include "rcp/song_header.h"

#include <cstring>

namespace sqrp {

// An index past the 30 entries gives 0, the same as index 0.
std::uint8_t output_key(std::uint8_t key_index) { return key_index < key_table.size() ? key_table[key_index] : 0; }

int output_tempo(std::uint8_t timebase, std::uint8_t tempo, bool timebase_for_midifile) {
  if (timebase_for_midifile) return tempo;
  // Integer division drops the fraction: tempo 120 at timebase 96 gives 240, tempo 100 at timebase
  // 50 gives 104.
  return tempo * timebase / 48;
}

namespace {
bool is_lead_byte(std::uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
}  // namespace

void lay_out_memo(std::span<const std::uint8_t, kSongCommentSize> comment,
                  std::span<std::uint8_t, RcpHeader::kMemoSize> memo) {
  std::size_t j = 0;
  bool second_byte = false;  // the byte at i completes a double-byte character
  for (std::size_t i = 0; i < comment.size(); ++i, ++j) {
    std::uint8_t c = comment[i];
    // A double-byte character that would start in the last column of a line
    // moves whole to the next line.
    if (!second_byte && (j + 1) % RcpHeader::kMemoLine == 0 && is_lead_byte(c)) ++j;
    memo[j] = c == 0 ? ' ' : c;
    // A second byte may itself lie in the lead byte range, so it must not open another pair.
    second_byte = !second_byte && is_lead_byte(c);
  }
}

RcpHeader build_rcp_header(const SongHeaderFields& f) {
  RcpHeader out;
  std::memcpy(out.bytes.data(), RcpHeader::kMagicText, sizeof RcpHeader::kMagicText);
  std::memset(&out.bytes[RcpHeader::kTitle], ' ', RcpHeader::kTitleSize);
  std::memcpy(&out.bytes[RcpHeader::kTitle], f.title.data(), f.title.size());
  std::memset(&out.bytes[RcpHeader::kMemo], ' ', RcpHeader::kMemoSize);
  std::memset(&out.bytes[RcpHeader::kFill40], RcpHeader::kFill40Byte, RcpHeader::kFill40Size);
  lay_out_memo(f.comment, std::span<std::uint8_t, RcpHeader::kMemoSize>(&out.bytes[RcpHeader::kMemo], RcpHeader::kMemoSize));
  out.bytes[RcpHeader::kBeatNumerator] = f.beat_numerator;
  out.bytes[RcpHeader::kBeatDenominator] = f.beat_denominator;
  out.bytes[RcpHeader::kTimebase] = f.timebase;
  out.bytes[RcpHeader::kKey] = output_key(f.key_index);
  out.bytes[RcpHeader::kTempo] = f.tempo;
  for (std::size_t i = 0; i < f.rhythm_definitions.size(); ++i) out.put_rhythm_definition(i, f.rhythm_definitions[i]);
  for (std::size_t slot = 1; slot <= RcpHeader::kUserExclusiveCount; ++slot)
    out.put_user_exclusive(slot, empty_user_exclusive());
  return out;
}

}  // namespace sqrp
