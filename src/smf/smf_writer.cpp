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

// Song text as a meta event holds it: cut at the first zero byte, trailing spaces trimmed.
ByteView text_of(ByteView field) {
  const auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
  std::size_t n = static_cast<std::size_t>(zero - field.begin());
  while (n > 0 && field[n - 1] == ' ') --n;
  return field.first(n);
}

// Writes the events of one MTrk in tick order and frames the chunk.
class ChunkWriter {
 public:
  explicit ChunkWriter(Bytes& out) : out_(out), start_(out.size()) {
    out_.resize(start_ + 8);  // the length, 0 until finish
    std::copy_n("MTrk", 4, out_.begin() + static_cast<std::ptrdiff_t>(start_));
  }
  // A chunk begun at `start` of out, whose last event so far is at `last_tick`.
  ChunkWriter(Bytes& out, std::size_t start, long last_tick) : out_(out), start_(start), last_(last_tick) {}
  // Events that someone else appended, with deltas from the last event written here.
  void appended(long last_tick) { last_ = last_tick; }
  void meta(long tick, std::uint8_t type, ByteView data) {
    put_vlq(out_, static_cast<unsigned long>(tick - last_));
    last_ = tick;
    out_.push_back(0xFF);
    out_.push_back(type);
    put_vlq(out_, data.size());
    out_.insert(out_.end(), data.begin(), data.end());
  }
  void finish(long end_tick) {
    meta(std::max(end_tick, last_), 0x2F, {});
    const std::size_t length = out_.size() - start_ - 8;
    for (std::size_t i = 0; i < 4; ++i)
      out_[start_ + 4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i) & 0xFF);
  }

 private:
  Bytes& out_;
  std::size_t start_;
  long last_ = 0;
};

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

bool port_events_needed(const RcpSongView& song) {
  return std::any_of(song.tracks.begin(), song.tracks.end(), may_use_other_ports);
}

namespace {

// The chunk's header and the track's name, which come before its events.
TrackChunk begun_chunk(ByteView header, std::size_t expected_events) {
  TrackChunk c;
  c.bytes.reserve(2 * expected_events + 64);  // a note's 4 bytes become about 8
  ChunkWriter chunk(c.bytes);
  const ByteView name = text_of(header.subspan(RcpTrackHeader::kComment, RcpTrackHeader::kCommentSize));
  if (!name.empty()) chunk.meta(0, 0x03, name);
  return c;
}

}  // namespace

ChunkStream::ChunkStream(ByteView header, int track_number, const SongContext& context, NoteTable& notes,
                         std::size_t expected_events)
    : chunk_(begun_chunk(header, expected_events)),
      stream_(header, track_number, context, notes, chunk_.bytes, chunk_.tempos, chunk_.warnings) {}

TrackChunk ChunkStream::finish(ByteView events) {
  const RenderedTrack t = stream_.finish(events);
  TrackChunk& c = chunk_;
  c.calls_user_exclusive = t.calls_user_exclusive;
  if (!t.has_content) {
    c.bytes = {};
    return std::move(c);
  }
  ChunkWriter chunk(c.bytes, 0, t.last_tick);
  chunk.finish(t.end_tick);
  c.end_tick = t.end_tick;
  c.uses_other_port = t.uses_other_port;
  return std::move(c);
}

TrackChunk render_chunk(const RcpTrackView& track, int track_number, const SongContext& context, NoteTable& notes) {
  return ChunkStream(track.header, track_number, context, notes, track.events.size()).finish(track.events);
}

bool needs_render_without_ports(const SongContext& context, const std::array<TrackChunk, kTrackCount>& tracks) {
  return context.port_events && std::none_of(tracks.begin(), tracks.end(), [](const TrackChunk& t) {
           return !t.bytes.empty() && t.uses_other_port;
         });
}

std::vector<std::uint8_t> song_head(ByteView header, const SongSetup& setup,
                                    std::span<const TrackChunk* const> tracks) {
  std::size_t written = 0;
  long end_tick = 0;
  std::vector<TempoChange> tempos;
  for (const TrackChunk* track : tracks) {
    const TrackChunk& t = *track;
    tempos.insert(tempos.end(), t.tempos.begin(), t.tempos.end());
    if (t.bytes.empty()) continue;
    ++written;
    end_tick = std::max(end_tick, t.end_tick);
  }
  // Tempo changes of different tracks at one tick keep track order, so the later track wins.
  std::stable_sort(tempos.begin(), tempos.end(), [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  if (!tempos.empty()) end_tick = std::max(end_tick, tempos.back().tick);

  Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  put_u16(out, written + 1);
  put_u16(out, static_cast<std::size_t>(setup.division));
  write_conductor(out, header, setup.tempo, tempos, end_tick);
  return out;
}

SmfPieces assemble(ByteView header, const SongSetup& setup, std::array<TrackChunk, kTrackCount> tracks) {
  std::array<const TrackChunk*, kTrackCount> all;
  for (std::size_t i = 0; i < kTrackCount; ++i) all[i] = &tracks[i];
  SmfPieces p{song_head(header, setup, all), std::move(tracks), setup.warnings};
  for (const TrackChunk& t : p.tracks) p.warnings.insert(p.warnings.end(), t.warnings.begin(), t.warnings.end());
  return p;
}

SmfPieces render_song(const RcpSongView& song, SongSetup setup) {
  setup.context.port_events = port_events_needed(song);
  NoteTable notes;
  std::array<TrackChunk, kTrackCount> tracks;
  for (;;) {
    for (std::size_t i = 0; i < kTrackCount; ++i)
      tracks[i] = render_chunk(song.tracks[i], static_cast<int>(i + 1), setup.context, notes);
    if (!needs_render_without_ports(setup.context, tracks)) break;
    setup.context.port_events = false;  // only silent tracks used another port: play the song again without
  }
  return assemble(song.header, setup, std::move(tracks));
}

std::vector<std::uint8_t> SmfPieces::joined() const {
  std::size_t size = head.size();
  for (const TrackChunk& t : tracks) size += t.bytes.size();
  Bytes out;
  out.reserve(size);
  out.insert(out.end(), head.begin(), head.end());
  for (const TrackChunk& t : tracks) out.insert(out.end(), t.bytes.begin(), t.bytes.end());
  return out;
}

std::optional<SmfResult> rcp_to_smf(std::span<const std::uint8_t> rcp) {
  const std::optional<RcpSongView> song = read_rcp(rcp);
  if (!song) return std::nullopt;
  std::optional<SongSetup> setup = song_setup(song->header);
  if (!setup) return std::nullopt;
  SmfPieces pieces = render_song(*song, std::move(*setup));
  return SmfResult{pieces.joined(), std::move(pieces.warnings)};
}

}  // namespace sqrp::smf
