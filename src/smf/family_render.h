// Plays one track block of any RCP-family song into an MTrk chunk: notes
// with ties, repeats unrolled, same-measure events replayed, channel and port
// changes, channel messages, Roland and Yamaha parameters, user and track
// exclusives, comments. Tempo and key changes go to the conductor's list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "smf/family_reader.h"
#include "smf/track_render.h"

namespace sqrp::smf {

// A tempo (FF 51) or key signature (FF 59) from a track, for the conductor.
struct ConductorEvent {
  std::int64_t tick;
  std::uint8_t type;      // 0x51 or 0x59
  std::uint8_t data[3];   // 3 bytes of microseconds, or sf and mi
};

// How every track of one song is played.
struct FamilyPlay {
  std::int64_t lead_in = 0;  // ticks before the song's first event (the control files' dumps)
  bool port_events = false;  // FF 21 at tick 0 and at port changes
};

// At most this many ticks from a track's start (before its step offset and
// the lead-in): every tick with a gate, an offset and a lead-in added stays a
// valid delta time.
inline constexpr std::int64_t kFamilyTickLimit = std::int64_t{1} << 27;
// An exclusive or a comment longer than this is left out.
inline constexpr std::size_t kFamilyExclusiveLimit = 64 * 1024;
// All tracks of a song together play at most this many events (as many as
// 18 tracks at the limit of one), so that a small file cannot make a huge one.
inline constexpr std::int64_t kFamilyEventsPerSong = 18 * std::int64_t{kMaxEventsPerTrack};
// A same-measure chain follows at most this many links.
inline constexpr int kSameMeasureHops = 100;
// Repeats nest at most this deep; a deeper start is ignored.
inline constexpr std::size_t kFamilyRepeatDepth = 64;

struct FamilyRendered {
  bool written = false;          // an MTrk was appended
  std::int64_t end_tick = 0;     // where its events end, lead-in included
  bool uses_other_port = false;  // selects a port other than A at some point
};

// Renders track `index` (0-based) of `song` and appends its MTrk chunk to
// `bytes` (nothing when it plays nothing but port events). Tempo and key
// changes go to `conductor` in tick order; what cannot be played is counted
// in `tally`. `notes` is left all silent, as it was found. `events_left` is
// the song's budget of played events, lowered by what the track plays.
[[nodiscard]] FamilyRendered render_family_track(const FamilySong& song, std::size_t index, const FamilyPlay& play,
                                                 std::int64_t& events_left, NoteTable& notes,
                                                 std::vector<std::uint8_t>& bytes,
                                                 std::vector<ConductorEvent>& conductor, FamilyTally& tally);

}  // namespace sqrp::smf
