// Finished RCP files built byte by byte, for the tests of the MIDI writer.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test::rcp {

using Bytes = std::vector<std::uint8_t>;
using Event = std::array<std::uint8_t, 4>;

// Keeps the low 8 bits, so negative offsets can be given as plain ints: -12 becomes 0xF4.
template <typename T>
inline std::uint8_t u8(T v) {
  return static_cast<std::uint8_t>(v);
}
inline Event E(int a, int b, int c, int d) { return {u8(a), u8(b), u8(c), u8(d)}; }

// ---- Building RCP files ----

struct Track {
  int channel = 0, key_offset = 0, step_offset = 0, mode = 0;
  std::string comment;
  std::vector<Event> events;  // without the end mark
};

struct Song {
  int timebase = 48, tempo = 120, numerator = 4, denominator = 4, key = 0;
  std::string title;                    // padded with spaces to 64
  std::array<std::string, 12> memo;     // each padded with spaces to 28
  std::array<Bytes, 8> slots;           // user exclusive data; empty: 24 x F7
  std::array<Track, 18> tracks;
};

// Lays out a 1414-byte header, then 18 track blocks, empty tracks included. Texts and slot data
// are copied at full length, so callers must keep them within their field widths.
inline Bytes build(const Song& s) {
  Bytes f(1414, 0);
  const std::string magic = "RCM-PC98V2.0(C)COME ON MUSIC\r\n";
  std::copy(magic.begin(), magic.end(), f.begin());
  // Covers title and memos in one go: 0x60 + 336 is 0x1B0, where the next fill begins.
  std::fill(f.begin() + 0x20, f.begin() + 0x60 + 336, u8(' '));
  std::copy(s.title.begin(), s.title.end(), f.begin() + 0x20);
  for (std::size_t i = 0; i < 12; ++i) std::copy(s.memo[i].begin(), s.memo[i].end(), f.begin() + 0x60 + 28 * static_cast<long>(i));
  std::fill(f.begin() + 0x1B0, f.begin() + 0x1C0, u8(0x40));
  f[0x1C0] = u8(s.timebase);
  f[0x1C1] = u8(s.tempo);
  f[0x1C2] = u8(s.numerator);
  f[0x1C3] = u8(s.denominator);
  f[0x1C4] = u8(s.key);
  for (std::size_t i = 0; i < 8; ++i) {
    // Each slot takes 48 bytes, 24 of spaces and 24 of data; the eighth ends at 1030 + 384 = 1414,
    // the header's end. Data shorter than 24 bytes keeps its F7 tail.
    const std::size_t at = 0x406 + 48 * i;
    std::fill(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + 24), u8(' '));
    std::fill(f.begin() + static_cast<long>(at + 24), f.begin() + static_cast<long>(at + 48), u8(0xF7));
    std::copy(s.slots[i].begin(), s.slots[i].end(), f.begin() + static_cast<long>(at + 24));
  }
  for (std::size_t t = 0; t < 18; ++t) {
    const Track& tr = s.tracks[t];
    // Counts the 44-byte track header and the end mark: no events give 48, stored low byte first
    // as 30 00. Two bytes hold the length of at most 16,371 events, 65,532.
    const std::size_t length = 44 + 4 * (tr.events.size() + 1);
    Bytes h(44, u8(' '));
    h[0] = u8(length & 0xFF);
    h[1] = u8(length >> 8);
    h[2] = u8(t + 1);
    // Index 8 is track 9, the only one flagged 0x80.
    h[3] = t == 8 ? 0x80 : 0;
    h[4] = u8(tr.channel);
    h[5] = u8(tr.key_offset);
    h[6] = u8(tr.step_offset);
    h[7] = u8(tr.mode);
    // The comment has the 36 bytes left in the track header.
    std::copy(tr.comment.begin(), tr.comment.end(), h.begin() + 8);
    f.insert(f.end(), h.begin(), h.end());
    for (const Event& e : tr.events) f.insert(f.end(), e.begin(), e.end());
    f.insert(f.end(), {0xFE, 0xFE, 0xFE, 0xFE});
  }
  return f;
}

}  // namespace test::rcp
