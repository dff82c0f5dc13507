/*
 * Builds the bytes of a whole format 1 MIDI file from a parsed song and its optional control
 * tracks. The song's tracks are rendered first, because the header needs the number of chunks they
 * wrote and the conductor track needs their tempo and key changes and the latest end tick. The
 * output order is header, conductor, control tracks, song tracks.
 */
#include "smf/family_song.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "smf/family_render.h"
#include "smf/midi_bytes.h"

namespace sqrp::smf {

namespace {

using Bytes = std::vector<std::uint8_t>;

void write_conductor(Bytes& out, const FamilySong& s, const std::vector<ConductorEvent>& events, std::int64_t end) {
  ChunkWriter chunk(out);
  const ByteView title = text_of(s.title);
  if (!title.empty()) chunk.meta(0, 0x03, title);
  for (std::size_t at = 0; at + s.memo_line <= s.memo.size(); at += s.memo_line) {
    const ByteView line = text_of(s.memo.subspan(at, s.memo_line));
    if (!line.empty()) chunk.meta(0, 0x01, line);
  }
  const int n = s.numerator, d = s.denominator;
  // The meta event stores the denominator as a power of two, so 6/8 gives dd = 3 and 96 >> 3 = 12
  // clocks per click. A denominator such as 6 has no such form and no signature is written.
  if (n >= 1 && d >= 1 && (d & (d - 1)) == 0) {
    const int dd = std::countr_zero(static_cast<unsigned>(d));
    const std::uint8_t sig[] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(dd),
                                static_cast<std::uint8_t>(96 >> dd), 8};
    chunk.meta(0, 0x58, sig);
  }
  const int k = s.key;
  // Bits 0-2 count the accidentals, bit 3 makes them flats and bit 4 means minor: 0x1B gives -3,
  // stored as FD, with mi 1, which is C minor.
  const int sharps = k & 0x08 ? -(k & 0x07) : k & 0x07;
  const std::uint8_t key_sig[] = {static_cast<std::uint8_t>(sharps & 0xFF), static_cast<std::uint8_t>(k >> 4 & 1)};
  chunk.meta(0, 0x59, key_sig);
  // 120 bpm gives 500000, stored as 07 A1 20. The clamp keeps slow tempos within three bytes: 3
  // bpm would need 20000000.
  const std::uint32_t us = static_cast<std::uint32_t>(std::clamp<std::int64_t>(60'000'000 / s.tempo, 1, 0xFFFFFF));
  const std::uint8_t tempo[] = {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8 & 0xFF),
                                static_cast<std::uint8_t>(us & 0xFF)};
  chunk.meta(0, 0x51, tempo);
  // These follow the header's own key and tempo, so a track's change at tick 0 overrides them. A
  // key signature uses only two of the three data bytes.
  for (const ConductorEvent& e : events) chunk.meta(e.tick, e.type, FamilyBytes(e.data, e.type == 0x51 ? 3 : 2));
  chunk.finish(end);
}

void write_control_track(Bytes& out, const ControlTrack& t, bool port_events, std::int64_t lead_in) {
  ChunkWriter chunk(out);
  if (!t.name.empty()) chunk.meta(0, 0x03, t.name);
  if (port_events) {
    const std::uint8_t port[] = {static_cast<std::uint8_t>(t.port)};
    chunk.meta(0, 0x21, port);
  }
  // F0 is passed as the status, so the message's own first byte is dropped. ticks runs parallel to
  // messages.
  for (std::size_t i = 0; i < t.messages.size(); ++i)
    chunk.event(t.ticks[i], 0xF0, 0, FamilyBytes(t.messages[i].bytes).subspan(1));
  chunk.finish(lead_in);
}

struct Tracks {
  Bytes chunks;
  std::vector<ConductorEvent> conductor;
  std::size_t written = 0;
  std::int64_t end_tick = 0;
  bool other_port = false;
};

Tracks render_tracks(const FamilySong& s, const FamilyPlay& play, std::int64_t event_limit, FamilyTally& tally) {
  Tracks r;
  std::size_t event_bytes = 0;
  for (const FamilyTrack& t : s.tracks) event_bytes += t.events.size();
  r.chunks.reserve(2 * event_bytes + 64 * s.tracks.size());
  NoteTable notes;
  // One budget is shared in track order, so long early tracks can leave later ones cut short.
  std::int64_t events_left = std::min(kFamilyEventsPerSong, event_limit);
  for (std::size_t i = 0; i < s.tracks.size(); ++i) {
    const FamilyRendered t = render_family_track(s, i, play, events_left, notes, r.chunks, r.conductor, tally);
    // Taken before the skip below, since a track that wrote no chunk can still lengthen the song.
    r.end_tick = std::max(r.end_tick, t.end_tick);
    if (!t.written) continue;
    ++r.written;
    r.other_port = r.other_port || t.uses_other_port;
  }
  return r;
}

}  // namespace

std::vector<std::uint8_t> render_family_song(const FamilySong& song, const std::vector<ControlTrack>& controls,
                                             std::int64_t lead_in, std::int64_t event_limit, FamilyTally& tally) {
  FamilyPlay play;
  play.lead_in = lead_in;
  play.port_events = std::any_of(controls.begin(), controls.end(), [](const ControlTrack& t) { return t.port != 0; });
  FamilyTally first_tally = tally;
  Tracks r = render_tracks(song, play, event_limit, first_tally);
  if (r.other_port && !play.port_events) {
    // Port events are written only when a track that plays uses another port: play the song again with them.
    play.port_events = true;
    // Restart from the caller's counts, or the issues of the first pass would be counted twice.
    first_tally = tally;
    r = render_tracks(song, play, event_limit, first_tally);
  }
  tally = first_tally;
  // Changes of different tracks at one tick keep track order, so the later track wins.
  std::stable_sort(r.conductor.begin(), r.conductor.end(),
                   [](const ConductorEvent& a, const ConductorEvent& b) { return a.tick < b.tick; });
  // After the sort the last entry has the highest tick.
  if (!r.conductor.empty()) r.end_tick = std::max(r.end_tick, r.conductor.back().tick);
  if (!controls.empty()) r.end_tick = std::max(r.end_tick, lead_in);

  Bytes head{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  // The conductor counts as one, and tracks that wrote nothing are left out: 2 controls and 5
  // written chunks give 8.
  put_u16(head, 1 + controls.size() + r.written);
  put_u16(head, static_cast<std::size_t>(song.division));
  write_conductor(head, song, r.conductor, r.end_tick);
  for (const ControlTrack& t : controls) write_control_track(head, t, play.port_events, lead_in);
  // The smaller part is copied next to the larger.
  if (head.size() >= r.chunks.size()) {
    head.insert(head.end(), r.chunks.begin(), r.chunks.end());
    return head;
  }
  r.chunks.insert(r.chunks.begin(), head.begin(), head.end());
  // A member is not moved implicitly on return, so without the move the whole buffer would be
  // copied.
  return std::move(r.chunks);
}

}  // namespace sqrp::smf
