#include "convert/song_midi.h"

#include <iterator>

#include "smf/smf_writer.h"

namespace sqrp {

static_assert(std::size(msg::kSmfWarnings) == static_cast<std::size_t>(smf::SmfWarning::Kind::warnings_truncated) + 1,
              "one message for every kind of MIDI warning");

std::optional<std::vector<std::uint8_t>> make_midi_file(std::span<const std::uint8_t> rcp, Report& report,
                                                        const std::string& song_name) {
  std::optional<smf::SmfResult> made = smf::rcp_to_smf(rcp);
  if (!made) {
    report.error(msg::kSmfNotMade, {name(song_name)});
    return std::nullopt;
  }
  for (const smf::SmfWarning& w : made->warnings)
    report.warning(msg::kSmfWarnings[static_cast<std::size_t>(w.kind)], {num(w.track), num(w.tick)});
  return std::move(made->bytes);
}

}  // namespace sqrp
