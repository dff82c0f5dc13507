#include "smf/smf_writer.h"

#include <algorithm>
#include <bit>

#include "rcp/rcp_records.h"
#include "smf/midi_bytes.h"
#include "smf/rcp_reader.h"
#include "smf/song_render.h"
#include "smf/track_render.h"

namespace sqrp::smf {

namespace {

using Kind = SmfWarning::Kind;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTimebaseHigh = 0x1E7, kGlobalTranspose = 0x1C5;
constexpr int kDefaultDivision = 48, kDefaultTempo = 120;
constexpr std::size_t kMemoLines = RcpHeader::kMemoSize / RcpHeader::kMemoLine;

void write_conductor(Bytes& out, ByteView header, int tempo, const std::vector<TempoChange>& tempos,
                     long end_tick) {
  ChunkWriter chunk(out);
  const ByteView title = text_of(header.subspan(RcpHeader::kTitle, RcpHeader::kTitleSize));
  if (!title.empty()) chunk.meta(0, 0x03, title);
  for (std::size_t line = 0; line < kMemoLines; ++line) {
    const ByteView text = text_of(header.subspan(RcpHeader::kMemo + line * RcpHeader::kMemoLine, RcpHeader::kMemoLine));
    if (!text.empty()) chunk.meta(0, 0x01, text);
  }
  const int numerator = header[RcpHeader::kBeatNumerator], denominator = header[RcpHeader::kBeatDenominator];
  if (numerator >= 1 && denominator >= 1 && (denominator & (denominator - 1)) == 0) {
    const int dd = std::countr_zero(static_cast<unsigned>(denominator));
    const std::uint8_t sig[] = {static_cast<std::uint8_t>(numerator), static_cast<std::uint8_t>(dd),
                                static_cast<std::uint8_t>(96 >> dd), 8};
    chunk.meta(0, 0x58, sig);
  }
  // Key byte: bits 0-2 the number of accidentals, bit 3 set for flats, bit 4 set for minor.
  const int key = header[RcpHeader::kKey];
  const int sharps = key & 0x08 ? -(key & 0x07) : key & 0x07;
  const std::uint8_t key_sig[] = {static_cast<std::uint8_t>(sharps & 0xFF), static_cast<std::uint8_t>(key >> 4 & 1)};
  chunk.meta(0, 0x59, key_sig);
  auto put_tempo = [&](long tick, std::uint32_t us) {
    const std::uint8_t t[] = {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8 & 0xFF),
                              static_cast<std::uint8_t>(us & 0xFF)};
    chunk.meta(tick, 0x51, t);
  };
  put_tempo(0, micros_for_bpm(tempo));
  for (const TempoChange& t : tempos) put_tempo(t.tick, t.micros_per_quarter);
  chunk.finish(end_tick);
}

}  // namespace

std::optional<SongSetup> song_setup(ByteView header) {
  SongSetup s;
  s.division = header[RcpHeader::kTimebase] | header[kTimebaseHigh] << 8;
  if (s.division >= 0x8000) return std::nullopt;  // the top bit would make it an SMPTE division
  if (s.division == 0) {
    s.division = kDefaultDivision;
    s.warnings.push_back({Kind::timebase_zero, 0, 0});
  }
  s.tempo = header[RcpHeader::kTempo];
  if (s.tempo == 0) {
    s.tempo = kDefaultTempo;
    s.warnings.push_back({Kind::tempo_zero, 0, 0});
  }
  s.context = {header.subspan(RcpHeader::kUserExclusives, RcpHeader::kUserExclusiveCount * RcpUserExclusive::kSize),
               s.tempo, static_cast<std::int8_t>(header[kGlobalTranspose]), false};
  return s;
}

namespace {

// What the tracks of a song gave: their chunks, one after the other, and
// what the conductor track needs from them.
struct RenderedTracks {
  Bytes chunks;
  std::vector<TempoChange> tempos;  // in track order, each track's in tick order
  std::size_t written = 0;          // chunks
  long end_tick = 0;                // the latest end of any track, written or not
  bool other_port = false;          // a written track selects a port other than A
};

RenderedTracks render_tracks(const RcpSongView& song, const SongContext& context, std::vector<SmfWarning>& warnings) {
  RenderedTracks r;
  std::size_t event_bytes = 0;
  for (const RcpTrackView& t : song.tracks) event_bytes += t.events.size();
  r.chunks.reserve(2 * event_bytes + 64 * kTrackCount);  // a note's 4 bytes become about 8
  NoteTable notes;
  for (std::size_t i = 0; i < kTrackCount; ++i) {
    const RenderedTrack t =
        render_track(song.tracks[i], static_cast<int>(i + 1), context, notes, r.chunks, r.tempos, warnings);
    r.end_tick = std::max(r.end_tick, t.end_tick);
    if (!t.written) continue;
    ++r.written;
    r.other_port = r.other_port || t.uses_other_port;
  }
  return r;
}

}  // namespace

SmfPieces render_song(const RcpSongView& song, SongSetup setup) {
  SmfPieces pieces;
  pieces.warnings = setup.warnings;
  RenderedTracks r = render_tracks(song, setup.context, pieces.warnings);
  if (r.other_port) {
    // Port events are written only when a track that plays uses another
    // port: play the song again with them.
    setup.context.port_events = true;
    pieces.warnings = setup.warnings;
    r = render_tracks(song, setup.context, pieces.warnings);
  }
  // Tempo changes of different tracks at one tick keep track order, so the later track wins.
  std::stable_sort(r.tempos.begin(), r.tempos.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  if (!r.tempos.empty()) r.end_tick = std::max(r.end_tick, static_cast<long>(r.tempos.back().tick));

  Bytes head{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  head.reserve(1024 + 10 * r.tempos.size());  // the text metas and at most 10 bytes a tempo change
  put_u16(head, r.written + 1);
  put_u16(head, static_cast<std::size_t>(setup.division));
  write_conductor(head, song.header, setup.tempo, r.tempos, r.end_tick);
  r.tempos = {};
  // The smaller part is copied next to the larger.
  if (head.size() >= r.chunks.size()) {
    head.insert(head.end(), r.chunks.begin(), r.chunks.end());
    pieces.bytes = std::move(head);
  } else {
    r.chunks.insert(r.chunks.begin(), head.begin(), head.end());
    pieces.bytes = std::move(r.chunks);
  }
  return pieces;
}

std::vector<std::uint8_t> SmfPieces::joined() { return std::move(bytes); }

std::optional<SmfResult> rcp_to_smf(std::span<const std::uint8_t> rcp) {
  const std::optional<RcpSongView> song = read_rcp(rcp);
  if (!song) return std::nullopt;
  std::optional<SongSetup> setup = song_setup(song->header);
  if (!setup) return std::nullopt;
  SmfPieces pieces = render_song(*song, std::move(*setup));
  return SmfResult{std::move(pieces.bytes), std::move(pieces.warnings)};
}

}  // namespace sqrp::smf
