#include "smf/smf_writer.h"

#include <algorithm>
#include <bit>

#include "rcp/rcp_records.h"
#include "smf/midi_bytes.h"
#include "smf/rcp_reader.h"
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
    out_.insert(out_.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
  }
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

std::optional<SmfResult> rcp_to_smf(std::span<const std::uint8_t> rcp) {
  const std::optional<RcpSongView> song = read_rcp(rcp);
  if (!song) return std::nullopt;
  const ByteView header = song->header;
  SmfResult result;

  int division = header[RcpHeader::kTimebase] | header[kTimebaseHigh] << 8;
  if (division >= 0x8000) return std::nullopt;  // the top bit would make it an SMPTE division
  if (division == 0) {
    division = kDefaultDivision;
    result.warnings.push_back({Kind::timebase_zero, 0, 0});
  }
  int tempo = header[RcpHeader::kTempo];
  if (tempo == 0) {
    tempo = kDefaultTempo;
    result.warnings.push_back({Kind::tempo_zero, 0, 0});
  }

  SongContext context{header.subspan(RcpHeader::kUserExclusives, RcpHeader::kUserExclusiveCount * RcpUserExclusive::kSize),
                      tempo, static_cast<std::int8_t>(header[kGlobalTranspose]), false};
  context.port_events = std::any_of(song->tracks.begin(), song->tracks.end(), may_use_other_ports);

  Bytes& out = result.bytes;
  out.reserve(2 * rcp.size());  // a note's 4 bytes become about 8
  out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0});  // the track count is set at the end
  put_u16(out, static_cast<std::size_t>(division));
  const std::size_t first_track = out.size();
  const std::size_t song_warnings = result.warnings.size();
  NoteTable notes;
  std::vector<TempoChange> tempos;
  std::size_t written = 0;
  long end_tick = 0;
  for (;;) {
    bool other_port = false;
    for (std::size_t i = 0; i < kTrackCount; ++i) {
      const std::size_t chunk_start = out.size();
      ChunkWriter chunk(out);
      const ByteView name = text_of(song->tracks[i].header.subspan(RcpTrackHeader::kComment, RcpTrackHeader::kCommentSize));
      if (!name.empty()) chunk.meta(0, 0x03, name);
      const RenderedTrack t = render_track(song->tracks[i], static_cast<int>(i + 1), context, notes, out, tempos, result.warnings);
      if (!t.has_content) {
        out.resize(chunk_start);
        continue;
      }
      chunk.appended(t.last_tick);
      chunk.finish(t.end_tick);
      ++written;
      end_tick = std::max(end_tick, t.end_tick);
      other_port = other_port || t.uses_other_port;
    }
    // Port events are needed only when a track that is written uses a port
    // other than A; when only silent tracks did, play the song again without.
    if (!context.port_events || other_port) break;
    context.port_events = false;
    out.resize(first_track);
    tempos.clear();
    written = 0;
    end_tick = 0;
    result.warnings.erase(result.warnings.begin() + static_cast<std::ptrdiff_t>(song_warnings), result.warnings.end());
  }
  out[10] = static_cast<std::uint8_t>((written + 1) >> 8);
  out[11] = static_cast<std::uint8_t>((written + 1) & 0xFF);

  // Tempo changes of different tracks at one tick keep track order, so the later track wins.
  std::stable_sort(tempos.begin(), tempos.end(), [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  if (!tempos.empty()) end_tick = std::max(end_tick, tempos.back().tick);
  Bytes conductor;
  write_conductor(conductor, header, tempo, tempos, end_tick);
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(first_track), conductor.begin(), conductor.end());
  return result;
}

}  // namespace sqrp::smf
