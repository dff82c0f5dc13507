// Records of the 芸達者 song file. Every field is a byte or a byte string,
// so each record is a plain byte array with named offsets.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace sqrp {

// One track record of the song header: channel, 8-byte name, 20-byte comment.
struct SeqTrackRecord {
  static constexpr std::size_t kSize = 29;
  static constexpr std::size_t kChannel = 0, kName = 1, kNameSize = 8, kComment = 9, kCommentSize = 20;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t channel() const { return bytes[kChannel]; }
};
static_assert(sizeof(SeqTrackRecord) == SeqTrackRecord::kSize);

struct SeqHeader {
  static constexpr std::size_t kSize = 697;
  static constexpr std::size_t kMagic = 0, kTitle = 3, kTitleSize = 52;
  static constexpr std::size_t kTracks = 104;        // nine track records, normal layout
  static constexpr std::size_t kComment = 365, kCommentSize = 261;
  static constexpr std::size_t kTownsComment = 104;  // comment shown for FM-Towns data
  static constexpr std::size_t kTownsTracks = 440;   // track records of FM-Towns data
  static constexpr std::size_t kTimebase = 626, kTempo = 655, kKeyIndex = 656;
  static constexpr std::size_t kBeatNumerator = 657, kBeatDenominator = 658;
  static constexpr int kRhythmRecord = 8;            // record index of the rhythm track
  std::array<std::uint8_t, kSize> bytes{};

  std::uint8_t at(std::size_t offset) const { return bytes[offset]; }
  // Record k (0-7 melody tracks, 8 the rhythm track) in the layout in use.
  // Bytes of an FM-Towns record that lie past the header read as zero.
  SeqTrackRecord track_record(int k, bool towns_layout) const {
    SeqTrackRecord r;
    std::size_t base = (towns_layout ? kTownsTracks : kTracks) + SeqTrackRecord::kSize * static_cast<std::size_t>(k);
    for (std::size_t i = 0; i < SeqTrackRecord::kSize && base + i < kSize; ++i) r.bytes[i] = bytes[base + i];
    return r;
  }
};
static_assert(sizeof(SeqHeader) == SeqHeader::kSize);

// A rhythm pattern head arrives as two 6-byte records holding 12 instrument numbers.
struct SeqPatternHead {
  static constexpr std::size_t kSize = 12, kHalf = 6;
  std::array<std::uint8_t, kSize> instruments{};
};
static_assert(sizeof(SeqPatternHead) == SeqPatternHead::kSize);

// One step of a rhythm pattern: 36 bits of twelve 3-bit levels, then the step time.
struct SeqPatternStep {
  static constexpr std::size_t kSize = 6, kStep = 5;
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
static_assert(sizeof(SeqPatternStep) == SeqPatternStep::kSize);

// One event of a melody track section.
struct SeqEvent {
  static constexpr std::size_t kSize = 8;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t code() const { return bytes[0]; }
  std::uint8_t step() const { return bytes[1]; }
  std::uint8_t b(int i) const { return bytes[static_cast<std::size_t>(i)]; }
};
static_assert(sizeof(SeqEvent) == SeqEvent::kSize);

// One call of the rhythm sequence: pattern number (1-based) and velocity.
struct SeqRhythmEntry {
  static constexpr std::size_t kSize = 2;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t pattern_number() const { return bytes[0]; }
  std::uint8_t velocity() const { return bytes[1]; }
};
static_assert(sizeof(SeqRhythmEntry) == SeqRhythmEntry::kSize);

}  // namespace sqrp
