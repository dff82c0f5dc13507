/*
 * Copies a conversion's headers and finished tracks into a SongInfo for the caller. Texts are
 * given twice, as their original bytes and as UTF-8. Without a checked header the function returns
 * at once and leaves the output untouched, so known tells whether the rest was filled in.
 */
#include "api/song_info.h"

#include <algorithm>
#include <string_view>

#include "sqrp/text.h"

namespace sqrp::api {

namespace {

std::string utf8_of(std::span<const std::uint8_t> bytes) {
  std::string text = text::cp932_to_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Fields of fixed length can hold zero bytes, which would otherwise stay inside the text.
  std::erase(text, '\0');
  return text;
}

}  // namespace

void fill_song_info(const Conversion& c, const TrackWarnings& warnings, SongInfo& out) {
  const RcpHeader& header = c.rcp_header;
  // The output header is built only from a header that was read and checked.
  if (header.bytes[RcpHeader::kMagic] == 0) return;
  out.known = true;
  const SeqHeader& in = c.seq_header;

  const auto title = in.field<SeqHeader::kTitle, SeqHeader::kTitleSize>();
  // A title that fills its field has no zero byte; find then returns the end and the whole field
  // is taken.
  const auto title_end = std::find(title.begin(), title.end(), std::uint8_t{0});
  out.title_bytes.assign(title.begin(), title_end);
  out.title = utf8_of(out.title_bytes);

  // The nine lines the converter shows, from where the layout in use keeps them.
  const std::size_t comment = c.towns_layout ? SeqHeader::kTownsComment : SeqHeader::kComment;
  for (std::size_t line = 0; line < 9; ++line) {
    const auto* at = &in.bytes[comment + SeqHeader::kCommentLine * line];
    out.comment_line_bytes.emplace_back(at, at + SeqHeader::kCommentLine);
    out.comment_lines.push_back(utf8_of(out.comment_line_bytes.back()));
  }

  out.timebase = header.bytes[RcpHeader::kTimebase];
  out.tempo = header.bytes[RcpHeader::kTempo];
  out.beat_numerator = header.bytes[RcpHeader::kBeatNumerator];
  out.beat_denominator = header.bytes[RcpHeader::kBeatDenominator];
  out.key = header.bytes[RcpHeader::kKey];

  for (const RcpTrackHeader& t : c.out.finished_tracks()) {
    TrackSummary s;
    s.number = t.bytes[RcpTrackHeader::kTrackNumber];
    const std::uint8_t channel = t.bytes[RcpTrackHeader::kChannel];
    s.channel = channel == 0xFF ? -1 : channel;
    // The length counts the track header too. The check keeps the subtraction from going below
    // zero on a shorter track, which counts as having no events.
    s.events = t.length() >= RcpTrackHeader::kSize ? (t.length() - RcpTrackHeader::kSize) / RcpEvent::kSize : 0;
    // Index 0 holds the warnings placed on no track, so a track numbered 0 must not pick them up.
    if (s.number >= 1 && static_cast<std::size_t>(s.number) < warnings.size())
      s.warnings = warnings[static_cast<std::size_t>(s.number)];
    out.tracks.push_back(s);
  }
}

}  // namespace sqrp::api
