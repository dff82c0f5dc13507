// Plays one RCP track block into an MTrk chunk: notes with ties, repeats
// unrolled, channel and port changes, channel messages and system
// exclusives. Tempo changes go to a separate list for the conductor.
#pragma once
#include <cstdint>
#include <vector>

#include "smf/rcp_reader.h"
#include "smf/smf_writer.h"

namespace sqrp::smf {

// What a track needs from the song header.
struct SongContext {
  ByteView user_exclusives;  // the 8 slots of 48 bytes
  int base_tempo = 120;      // BPM the E7 rates refer to, 1-255
  int global_transpose = 0;  // signed header byte 0x1C5
  bool port_events = false;  // write FF 21 at tick 0 and at port changes
};

// For each port/channel/key slot, one past the end tick of the note sounding
// there, 0 when silent. Every track leaves it all 0, so one serves many tracks.
class NoteTable {
 public:
  static constexpr std::size_t kSlots = 8 * 16 * 128;
  std::int32_t* data() { return end_.data(); }

 private:
  std::vector<std::int32_t> end_ = std::vector<std::int32_t>(kSlots);
};

struct TempoChange {
  std::int32_t tick;
  std::uint32_t micros_per_quarter;
};

// Song text as a meta event holds it: cut at the first zero byte, trailing spaces trimmed.
[[nodiscard]] ByteView text_of(ByteView field);

// Microseconds per quarter note for a BPM of 1 or more, at most 0xFFFFFF.
std::uint32_t micros_for_bpm(long bpm);

// What render_track made of a track.
struct RenderedTrack {
  bool written = false;          // it has an MTrk: it plays something other than port events
  long end_tick = 0;             // where its events end (its end of track, when written)
  bool uses_other_port = false;  // selects a port other than A at some point, port events or not
};

// Renders the whole block of track `track_number` (1-18) and appends its MTrk
// chunk to `bytes` (nothing when it plays nothing but port events). Its
// tempo changes are appended to `tempos` in tick order and its warnings to
// `warnings`; `notes` is left as it was found (all silent).
[[nodiscard]] RenderedTrack render_track(const RcpTrackView& track, int track_number, const SongContext& song,
                                         NoteTable& notes, std::vector<std::uint8_t>& bytes,
                                         std::vector<TempoChange>& tempos, std::vector<SmfWarning>& warnings);

}  // namespace sqrp::smf
