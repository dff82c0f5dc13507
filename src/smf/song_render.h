// A MIDI file made from a finished RCP song: every track rendered whole
// from its block, one after the other, then the file header and the
// conductor track, which depend on all of them.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "smf/rcp_reader.h"
#include "smf/smf_writer.h"
#include "smf/track_render.h"

namespace sqrp::smf {

// What every track takes from the song header.
struct SongSetup {
  int division = 48;
  int tempo = 120;
  SongContext context;                // user_exclusives points into the header it was read from
  std::vector<SmfWarning> warnings;   // the song header's own
};

// nullopt when the timebase does not fit an SMF division.
[[nodiscard]] std::optional<SongSetup> song_setup(ByteView header);

// A MIDI file in pieces, in file order: the header chunk and the conductor
// track, then the chunks of the tracks that play (empty for the others).
// Every warning, the song header's first, then each track's in track order.
struct SmfPieces {
  std::vector<std::uint8_t> head;
  std::array<std::vector<std::uint8_t>, kTrackCount> tracks;
  std::vector<SmfWarning> warnings;

  [[nodiscard]] std::vector<std::uint8_t> joined() const;
};

// Every track rendered in order, then the head.
[[nodiscard]] SmfPieces render_song(const RcpSongView& song, SongSetup setup);

}  // namespace sqrp::smf
