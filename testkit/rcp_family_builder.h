// RCP-family songs and control files written byte by byte for the tests,
// the fuzz seeds and the benchmarks: RCM 2.x songs of 18 or 36 tracks, RCM
// 3.x (G36) songs, CM6 and GSD files of random setup bytes. Every length
// and offset can be set wrong on purpose.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

namespace testkit::family {

using Bytes = std::vector<std::uint8_t>;

enum class Layout { rcp, r36, g36 };

// One event in the song's layout. 2.x: [code, step, p1, p2]; G36: [code,
// p2, step (2 bytes), p1 (2 bytes)], little-endian, so a note is
// ev(layout, key, step, gate, velocity) in both.
Bytes ev(Layout layout, int code, int step, int p1, int p2);
// A same-measure event for measure `measure` that points at event `target`
// of its track (0 = the first event after the track header).
Bytes fc(Layout layout, int measure, int target);
// An F7 line carrying `data` (2 bytes in 2.x, 5 in G36; missing ones are F7).
Bytes line(Layout layout, std::initializer_list<int> data);
// Measure end, end of track.
Bytes fd(Layout layout);
Bytes fe(Layout layout);

struct Track {
  int channel = 0, key_offset = 0, step_offset = 0, mode = 0;
  std::string comment;  // padded with spaces to 36
  std::vector<Bytes> events;
  bool end_mark = true;                      // an FE after the events
  std::optional<std::size_t> stored_length;  // the length field as stored, instead of the block's
};

struct Song {
  Layout layout = Layout::rcp;
  int timebase = 48, tempo = 120, numerator = 4, denominator = 4, key = 0, bias = 0;
  std::optional<int> track_count;  // the header's count; by default 18 (rcp) or 36 (r36) or tracks' (g36)
  std::string title;               // padded with spaces
  std::array<std::string, 12> memo;
  std::array<Bytes, 8> slots;      // user exclusive data, padded with F7
  std::string cm6, gsd, gsd_b;     // control file name fields (gsd_b: G36 only)
  std::vector<Track> tracks;       // padded with empty tracks up to the count
  Bytes trailer;                   // bytes after the last block
};

Bytes build(const Song& song);

// Control files filled with random 7-bit setup bytes from `seed`.
Bytes cm6_file(unsigned seed, std::size_t size = 0x5849);
Bytes gsd_file(unsigned seed, std::size_t size = 0xA71);

}  // namespace testkit::family

namespace testkit::family {

// A fuzz input of the RCP-family reader: one byte of flags, then the song.
// Bit 0 turns control files off; bits 1, 2 and 3 hand over a generated CM6,
// GSD and port-B GSD as if found beside the song.
// Empty when the run ended as it may (status 0 with a well-formed MIDI file
// and its messages, or status 1 without one), else what went wrong.
std::string check_family_input(std::span<const std::uint8_t> data);

// The seed songs of the fuzz target, by file name, each with its flag byte.
std::vector<std::pair<std::string, Bytes>> family_seeds();

}  // namespace testkit::family
