// Songs built byte by byte: the header with its named fields, rhythm
// patterns, melody track events and the rhythm sequence.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testkit {

using Bytes = std::string;

struct PatternStep {
  std::array<std::uint8_t, 12> levels{};
  std::uint8_t step = 0;
};
struct Pattern {
  std::array<std::uint8_t, 12> instruments{};
  std::vector<PatternStep> steps;
};

// The 6 bytes of a step record for these levels (0-7) and step time.
Bytes step_record(const std::array<std::uint8_t, 12>& levels, std::uint8_t step);
// An 8-byte event.
Bytes ev(std::uint8_t code, std::uint8_t step = 0, std::uint8_t p0 = 0, std::uint8_t p1 = 0, std::uint8_t p2 = 0,
         std::uint8_t p3 = 0, std::uint8_t b6 = 0, std::uint8_t b7 = 0);
struct SeqSong {
  Bytes header;                       // SeqHeader::kSize bytes
  std::vector<Pattern> patterns;
  std::array<Bytes, 8> tracks;        // events without the 0xFF end event
  std::vector<std::pair<std::uint8_t, std::uint8_t>> sequence;  // without the 0xFF end entry
  // Raw bytes for the sections instead of the structured ones (when set).
  std::optional<Bytes> raw_patterns;
  std::optional<Bytes> raw_after_tracks;

  SeqSong();  // "SEQ", timebase 48, tempo 120, 4/4, key 0, channels 1-8 and 10
  void set(std::size_t offset, std::uint8_t value) { header.at(offset) = static_cast<char>(value); }
  void set_text(std::size_t offset, std::string_view text);
  // The offset of a field of track record k (0-7 melody tracks, 8 the rhythm
  // track) in the normal layout.
  static std::size_t track_field(int k, std::size_t field);
  // Builds the file. Each track ends with 0xFF, the sequence with 0xFF 0x00.
  Bytes bytes() const;
};

}  // namespace testkit
