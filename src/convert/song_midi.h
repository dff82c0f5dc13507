// The MIDI file of a finished song, with the MIDI writer's warnings shown.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sqrp/report.h"
#include "smf/song_render.h"

namespace sqrp {

// The Standard MIDI File that plays the RCP bytes `rcp`, with its warnings
// shown; nullopt (with a message naming `song_name`) when none can be made.
[[nodiscard]] std::optional<smf::SmfPieces> make_midi_file(std::span<const std::uint8_t> rcp, Report& report,
                                                           const std::string& song_name);

// Shows the MIDI writer's warnings of a song.
void report_midi_warnings(const smf::SmfPieces& pieces, Report& report);

}  // namespace sqrp
