// The song as data: what a conversion read from the song's header and
// wrote as its tracks, for the result.
#pragma once
#include <array>

#include "convert/conversion.h"
#include "sqrp/sqrp.h"

namespace sqrp::api {

// Warnings counted by track: index 1-18, 0 for those placed on none.
using TrackWarnings = std::array<int, 19>;

// Fills `out` from a conversion that has run (completely or not).
void fill_song_info(const Conversion& c, const TrackWarnings& warnings, SongInfo& out);

}  // namespace sqrp::api
