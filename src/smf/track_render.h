// Plays one RCP track block into the events of an MTrk: notes with ties,
// repeats unrolled, channel and port changes, channel messages and system
// exclusives. Tempo changes go to a separate list for the conductor.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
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

// What a TrackStream appended: the events of one MTrk, each with its delta
// time, from tick 0. The chunk header, the track name and the end of track
// are the caller's.
struct RenderedTrack {
  long last_tick = 0;            // tick of the last event appended
  long end_tick = 0;             // the later of the step total and the last event
  bool has_content = false;      // some event other than a port meta
  bool uses_other_port = false;  // a port meta for a port other than A
  bool calls_user_exclusive = false;  // played a user exclusive call, which reads the header's slots
};

// One past the end tick of the note sounding in each port/channel/key slot,
// 0 when silent. Every track leaves it all 0, so one serves many tracks. It
// starts as zeroed memory from the system: only the slots a song uses are
// ever touched.
class NoteTable {
 public:
  static constexpr std::size_t kSlots = 8 * 16 * 128;
  NoteTable() : end_(static_cast<std::int32_t*>(std::calloc(kSlots, sizeof(std::int32_t)))) {
    if (!end_) throw std::bad_alloc();
  }
  std::int32_t* data() { return end_.get(); }

 private:
  struct Free {
    void operator()(std::int32_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::int32_t, Free> end_;
};

struct TempoChange {
  long tick;
  std::uint32_t micros_per_quarter;
};

// Microseconds per quarter note for a BPM of 1 or more, at most 0xFFFFFF.
std::uint32_t micros_for_bpm(long bpm);

// Whether the track, unless muted by its mode, names a port other than A in
// its channel byte or in a channel change. Rendering with port events is
// needed only when some track does.
bool may_use_other_ports(const RcpTrackView& track);

class TrackRenderer;

// A track rendered while its events are still being written: begun with
// its header, fed the events written so far as often as more come, and
// finished with all of them. track_number is 1-18. The events are appended
// to out, tempo changes to tempos in tick order, warnings to warnings; the
// references given must outlive it.
class TrackStream {
 public:
  TrackStream(ByteView header, int track_number, const SongContext& song, NoteTable& notes,
              std::vector<std::uint8_t>& out, std::vector<TempoChange>& tempos, std::vector<SmfWarning>& warnings);
  TrackStream(const TrackStream&) = delete;
  TrackStream& operator=(const TrackStream&) = delete;
  ~TrackStream();
  // `events`: the track's events so far, from its first, in memory that keeps them.
  void advance(ByteView events);
  // `events`: all of them.
  RenderedTrack finish(ByteView events);

 private:
  std::unique_ptr<TrackRenderer> r_;
};

}  // namespace sqrp::smf
