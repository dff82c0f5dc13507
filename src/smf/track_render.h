// Plays one RCP track block into a time-ordered list of MIDI events: notes
// with ties, repeats unrolled, channel and port changes, channel messages and
// system exclusives. Tempo changes go to a separate list for the conductor.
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
};

// One MIDI event as it goes into an MTrk: status and data, a SysEx event
// (F0, length, body) or a meta event, stored in RenderedTrack::data.
struct TimedEvent {
  long tick;
  std::uint32_t begin, size;
  bool port_meta;  // FF 21; written only when the song uses a port other than A
};

struct RenderedTrack {
  std::vector<TimedEvent> events;  // in tick order
  std::vector<std::uint8_t> data;
  long end_tick = 0;               // the later of the step total and the last event
  bool has_content = false;        // some event other than a port meta
  bool uses_other_port = false;    // a port meta for a port other than A
};

struct TempoChange {
  long tick;
  std::uint32_t micros_per_quarter;
};

// Microseconds per quarter note for a BPM of 1 or more, at most 0xFFFFFF.
std::uint32_t micros_for_bpm(long bpm);

// track_number is 1-18. Tempo changes are appended to tempos in tick order,
// warnings to warnings.
RenderedTrack render_track(const RcpTrackView& track, int track_number, const SongContext& song,
                           std::vector<TempoChange>& tempos, std::vector<SmfWarning>& warnings);

}  // namespace sqrp::smf
