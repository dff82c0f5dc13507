// Turns the bytes of a finished RCM 2.x song into a Standard MIDI File
// (format 1): a conductor track with the song's text, signatures and tempo
// changes, then one track for each RCP track that has something to play.
// Repeats are unrolled, ties merged into single notes, and every event whose
// data would not fit in seven bits is dropped and reported.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sqrp::smf {

struct SmfWarning {
  enum class Kind {
    // An event was dropped because a data byte it would send is 0x80 or more:
    // a note velocity, a channel message value, a Roland address or value, a
    // Yamaha value, a user exclusive call's parameter or template byte.
    velocity_or_data_byte_dropped,
    // The header timebase is 0; the file uses a division of 48.
    timebase_zero,
    // The header tempo is 0; 120 quarter notes per minute are used instead.
    tempo_zero,
    // A tempo change with rate 0, or one that comes out below 1 BPM, was ignored.
    tempo_change_ignored,
    // A Roland parameter (DE) came before any base address (DD) in its track; nothing was sent.
    de_without_dd,
    // A repeat end with no open repeat start, or a repeat start never closed; the mark was ignored.
    unmatched_repeat,
    // Unrolling the repeats reached the per-track event limit; the rest of the track was cut off.
    repeat_limit,
    // A channel change to a value above 32 was ignored.
    channel_change_ignored,
    // A note whose transposed key lies outside 0-127 was dropped.
    key_out_of_range,
    // An event code with no meaning here; only its step time was kept.
    unknown_event,
    // The track had so many warnings that the rest of them were not recorded.
    warnings_truncated,
  };
  Kind kind;
  int track;  // RCP track 1-18, 0 for the song header
  long tick;  // where the event falls in the MIDI file, after unrolling
  bool operator==(const SmfWarning&) const = default;
};

struct SmfResult {
  std::vector<std::uint8_t> bytes;
  std::vector<SmfWarning> warnings;
};

// At most this many events are played per track once repeats are unrolled.
inline constexpr long kMaxEventsPerTrack = 1L << 18;
// At most this many warnings are recorded per track (then one warnings_truncated).
inline constexpr int kMaxWarningsPerTrack = 64;

// nullopt when the bytes are not a well-formed sqrp RCP: the magic is wrong,
// the header is short, a block's length is malformed or runs past the file,
// or the timebase does not fit an SMF division.
[[nodiscard]] std::optional<SmfResult> rcp_to_smf(std::span<const std::uint8_t> rcp);

}  // namespace sqrp::smf
