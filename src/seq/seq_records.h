// Records of the 芸達者 song file. Every field is a byte or a byte string,
// so each record is a plain byte array with named offsets.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/record_layout.h"

namespace sqrp {

// One track record of the song header.
struct SeqTrackRecord {
  static constexpr std::size_t kSize = 29;
  static constexpr std::size_t kChannel = 0;                 // 0-16, or 0xFF for a muted track
  static constexpr std::size_t kName = 1, kNameSize = 8;     // Shift-JIS text
  static constexpr std::size_t kComment = 9, kCommentSize = 20;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t channel() const { return bytes[kChannel]; }
  // The name and the comment, which together become the output track comment.
  std::span<const std::uint8_t, kNameSize + kCommentSize> name_and_comment() const {
    return std::span<const std::uint8_t, kNameSize + kCommentSize>(&bytes[kName], kNameSize + kCommentSize);
  }
};
static_assert(fields_tile({{SeqTrackRecord::kChannel, 1},
                           {SeqTrackRecord::kName, SeqTrackRecord::kNameSize},
                           {SeqTrackRecord::kComment, SeqTrackRecord::kCommentSize}},
                          SeqTrackRecord::kSize));

struct SeqHeader {
  static constexpr std::size_t kSize = 697;
  static constexpr std::size_t kMagic = 0, kMagicSize = 3;         // "SEQ"
  static constexpr std::size_t kTitle = 3, kTitleSize = 52;        // Shift-JIS, zero bytes allowed
  static constexpr std::size_t kUnused1 = 55, kUnused1Size = 49;
  static constexpr std::size_t kTracks = 104, kTrackCount = 9;     // nine track records, normal layout
  static constexpr std::size_t kComment = 365, kCommentSize = 261; // 9 lines of kCommentLine bytes
  static constexpr std::size_t kCommentLine = 29;
  static constexpr std::size_t kTimebase = 626;
  static constexpr std::size_t kUnused2 = 627, kUnused2Size = 28;
  static constexpr std::size_t kTempo = 655, kKeyIndex = 656;
  static constexpr std::size_t kBeatNumerator = 657, kBeatDenominator = 658;
  static constexpr std::size_t kUnused3 = 659, kUnused3Size = 38;
  static constexpr std::size_t kTownsComment = 104;  // comment shown for FM-Towns data
  static constexpr std::size_t kTownsTracks = 440;   // track records of FM-Towns data
  static constexpr int kRhythmRecord = 8;            // record index of the rhythm track
  std::array<std::uint8_t, kSize> bytes{};

  std::uint8_t at(std::size_t offset) const { return bytes[offset]; }
  template <std::size_t Offset, std::size_t Size>
  std::span<const std::uint8_t, Size> field() const {
    static_assert(Offset + Size <= kSize);
    return std::span<const std::uint8_t, Size>(&bytes[Offset], Size);
  }
  // Record k (0-7 melody tracks, 8 the rhythm track) in the layout in use.
  // Bytes of an FM-Towns record that lie past the header read as zero.
  SeqTrackRecord track_record(int k, bool towns_layout) const {
    SeqTrackRecord r;
    std::size_t base = (towns_layout ? kTownsTracks : kTracks) + SeqTrackRecord::kSize * static_cast<std::size_t>(k);
    for (std::size_t i = 0; i < SeqTrackRecord::kSize && base + i < kSize; ++i) r.bytes[i] = bytes[base + i];
    return r;
  }
};
static_assert(fields_tile({{SeqHeader::kMagic, SeqHeader::kMagicSize},
                           {SeqHeader::kTitle, SeqHeader::kTitleSize},
                           {SeqHeader::kUnused1, SeqHeader::kUnused1Size},
                           {SeqHeader::kTracks, SeqHeader::kTrackCount * SeqTrackRecord::kSize},
                           {SeqHeader::kComment, SeqHeader::kCommentSize},
                           {SeqHeader::kTimebase, 1},
                           {SeqHeader::kUnused2, SeqHeader::kUnused2Size},
                           {SeqHeader::kTempo, 1},
                           {SeqHeader::kKeyIndex, 1},
                           {SeqHeader::kBeatNumerator, 1},
                           {SeqHeader::kBeatDenominator, 1},
                           {SeqHeader::kUnused3, SeqHeader::kUnused3Size}},
                          SeqHeader::kSize));
static_assert(SeqHeader::kCommentSize == 9 * SeqHeader::kCommentLine);

// Half of a rhythm pattern head: six instrument numbers. A head is two halves;
// a first half whose byte 0 is 0xFF ends the pattern section instead.
struct SeqPatternHalf {
  static constexpr std::size_t kSize = 6;
  std::array<std::uint8_t, kSize> bytes{};
  bool is_section_end() const { return bytes[0] == 0xFF; }
};

// One step of a rhythm pattern: 36 bits of twelve 3-bit levels, then the step time.
struct SeqPatternStep {
  static constexpr std::size_t kSize = 6;
  static constexpr std::size_t kLevels = 0, kLevelsSize = 5;  // bit 7 of byte 0: not a step
  static constexpr std::size_t kStep = 5;
  std::array<std::uint8_t, kSize> bytes{};
  bool is_end() const { return (bytes[0] & 0x80) != 0; }
  bool is_section_end() const { return bytes[0] == 0xFF; }
  std::uint8_t step() const { return bytes[kStep]; }
  std::uint8_t level(int slot) const {
    std::uint64_t n = (std::uint64_t{bytes[0]} & 0x0F) << 32 | std::uint64_t{bytes[1]} << 24 |
                      std::uint64_t{bytes[2]} << 16 | std::uint64_t{bytes[3]} << 8 | bytes[4];
    return static_cast<std::uint8_t>((n >> (33 - 3 * slot)) & 7);
  }
};
static_assert(fields_tile({{SeqPatternStep::kLevels, SeqPatternStep::kLevelsSize}, {SeqPatternStep::kStep, 1}},
                          SeqPatternStep::kSize));

// The two bytes that follow a section end met where a step was expected.
struct SeqSectionTail {
  static constexpr std::size_t kSize = 2;
  std::array<std::uint8_t, kSize> bytes{};
};

// One event of a melody track section.
struct SeqEvent {
  static constexpr std::size_t kSize = 8;
  static constexpr std::size_t kCode = 0;  // below 0x80 a note, else a command; 0xFF ends the track
  static constexpr std::size_t kStep = 1;
  static constexpr std::size_t kParams = 2, kParamsSize = 6;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t code() const { return bytes[kCode]; }
  std::uint8_t step() const { return bytes[kStep]; }
  std::uint8_t b(int i) const { return bytes[static_cast<std::size_t>(i)]; }
};
static_assert(fields_tile({{SeqEvent::kCode, 1}, {SeqEvent::kStep, 1}, {SeqEvent::kParams, SeqEvent::kParamsSize}},
                          SeqEvent::kSize));

// One call of the rhythm sequence: pattern number (1-based) and velocity.
struct SeqRhythmEntry {
  static constexpr std::size_t kSize = 2;
  static constexpr std::size_t kPatternNumber = 0, kVelocity = 1;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t pattern_number() const { return bytes[kPatternNumber]; }
  std::uint8_t velocity() const { return bytes[kVelocity]; }
};
static_assert(fields_tile({{SeqRhythmEntry::kPatternNumber, 1}, {SeqRhythmEntry::kVelocity, 1}}, SeqRhythmEntry::kSize));

}  // namespace sqrp
