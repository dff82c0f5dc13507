// The MIDI file of a finished song, with the MIDI writer's warnings shown.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/report.h"

namespace sqrp {

// The Standard MIDI File that plays the RCP bytes `rcp`; nullopt (with a
// message naming `song_name`) when none can be made.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> make_midi_file(std::span<const std::uint8_t> rcp,
                                                                      Report& report, const std::string& song_name);

}  // namespace sqrp
