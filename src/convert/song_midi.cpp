/*
 * Renders finished RCP bytes as a MIDI file and shows the warnings that came up on the way. Bytes
 * that cannot be read and a header that gives no setup end alike, with one error and nullopt
 * before anything is rendered.
 */
#include "convert/song_midi.h"

#include <iterator>

namespace sqrp {

// The kind is used as an index into the messages, so this check relies on warnings_truncated
// staying the last enumerator.
static_assert(std::size(msg::kSmfWarnings) == static_cast<std::size_t>(smf::SmfWarning::Kind::warnings_truncated) + 1,
              "one message for every kind of MIDI warning");

void report_midi_warnings(const smf::SmfPieces& pieces, Report& report) {
  for (const smf::SmfWarning& w : pieces.warnings)
    report.warning(msg::kSmfWarnings[static_cast<std::size_t>(w.kind)], {num(w.track), num(w.tick)});
}

std::optional<smf::SmfPieces> make_midi_file(std::span<const std::uint8_t> rcp, Report& report,
                                             const std::string& song_name) {
  const std::optional<smf::RcpSongView> song = smf::read_rcp(rcp);
  std::optional<smf::SongSetup> setup;
  if (song) setup = smf::song_setup(song->header);
  if (!setup) {
    report.error(msg::kSmfNotMade, {name(song_name)});
    return std::nullopt;
  }
  smf::SmfPieces pieces = smf::render_song(*song, std::move(*setup));
  report_midi_warnings(pieces, report);
  return pieces;
}

}  // namespace sqrp
