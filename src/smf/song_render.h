// A MIDI file made track by track: what the song header gives every track,
// each track as a whole MTrk chunk of its own, and the file header with the
// conductor track put together last. Tracks depend on nothing but their own
// block and the song setup, so they can be rendered in any order, or side
// by side, and assembled into the same file.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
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

// nullopt when the timebase does not fit an SMF division. Port events are
// left off: they depend on every track (see port_events_needed).
[[nodiscard]] std::optional<SongSetup> song_setup(ByteView header);

// Whether any track may use a port other than A, so that the tracks are
// first rendered with port events.
[[nodiscard]] bool port_events_needed(const RcpSongView& song);

// One track rendered: its whole MTrk chunk, empty when the track plays
// nothing, with its tempo changes (kept even then) and its warnings.
struct TrackChunk {
  std::vector<std::uint8_t> bytes;
  std::vector<TempoChange> tempos;
  std::vector<SmfWarning> warnings;
  long end_tick = 0;
  bool uses_other_port = false;
  bool calls_user_exclusive = false;
};

// A track's chunk rendered while its events are still being written (see
// TrackStream): what finish gives is what render_chunk gives. It stays
// where it was made (it refers to itself).
class ChunkStream {
 public:
  // `expected_events`: about how many bytes of events the track will have.
  ChunkStream(ByteView header, int track_number, const SongContext& context, NoteTable& notes,
              std::size_t expected_events);
  ChunkStream(const ChunkStream&) = delete;
  ChunkStream& operator=(const ChunkStream&) = delete;
  // `events`: the track's events so far, from its first, in memory that keeps them.
  void advance(ByteView events) { stream_.advance(events); }
  // `events`: all of them. Called once.
  [[nodiscard]] TrackChunk finish(ByteView events);

 private:
  TrackChunk chunk_;
  TrackStream stream_;  // appends to chunk_
};

// track_number is 1-18; `notes` is left as it was found (all silent).
[[nodiscard]] TrackChunk render_chunk(const RcpTrackView& track, int track_number, const SongContext& context,
                                      NoteTable& notes);

// A MIDI file in pieces, in file order: the header chunk and the conductor
// track, then the chunks of the tracks that play. Every warning, the song
// header's first, then each track's in track order.
struct SmfPieces {
  std::vector<std::uint8_t> head;
  std::array<TrackChunk, kTrackCount> tracks;
  std::vector<SmfWarning> warnings;

  [[nodiscard]] std::vector<std::uint8_t> joined() const;
};

// Port events are wanted only when a track that is written uses a port
// other than A: chunks rendered with them where none did must be rendered
// again without.
[[nodiscard]] bool needs_render_without_ports(const SongContext& context,
                                              const std::array<TrackChunk, kTrackCount>& tracks);

// The header chunk and the conductor track for these tracks (some may be
// missing, as when not all are rendered yet: the head is then what it would
// be if they played nothing and changed no tempo).
[[nodiscard]] std::vector<std::uint8_t> song_head(ByteView header, const SongSetup& setup,
                                                  std::span<const TrackChunk* const> tracks);

// The pieces of a song whose tracks were rendered with `setup`.
[[nodiscard]] SmfPieces assemble(ByteView header, const SongSetup& setup, std::array<TrackChunk, kTrackCount> tracks);

// Every track rendered in order on the calling thread, then assembled.
[[nodiscard]] SmfPieces render_song(const RcpSongView& song, SongSetup setup);

}  // namespace sqrp::smf
