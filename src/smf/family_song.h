// A MIDI file of any RCP-family song: the conductor track (title, memo,
// signatures, tempo and key changes), the control tracks of the lead-in,
// then one track for each song track that plays something.
#pragma once
#include <cstdint>
#include <vector>

#include "smf/control_files.h"
#include "smf/family_reader.h"

namespace sqrp::smf {

// The whole file. `controls` are placed already and `lead_in` is what
// place_control_tracks gave (0 with no control tracks). At most
// `event_limit` events are played over all tracks (kFamilyEventsPerSong
// when it is higher).
[[nodiscard]] std::vector<std::uint8_t> render_family_song(const FamilySong& song,
                                                           const std::vector<ControlTrack>& controls,
                                                           std::int64_t lead_in, std::int64_t event_limit,
                                                           FamilyTally& tally);

}  // namespace sqrp::smf
