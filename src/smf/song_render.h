// A MIDI file made from a finished RCP song: every track rendered whole
// from its block, one after the other, then the file header and the
// conductor track, which depend on all of them.
#pragma once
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

// A MIDI file as rendered: its bytes, and every warning, the song header's
// first, then each track's in track order.
struct SmfPieces {
  std::vector<std::uint8_t> bytes;
  std::vector<SmfWarning> warnings;

  // Hands the bytes over (they are moved out).
  [[nodiscard]] std::vector<std::uint8_t> joined();
};

// Every track rendered in order, then the head.
[[nodiscard]] SmfPieces render_song(const RcpSongView& song, SongSetup setup);

}  // namespace sqrp::smf
