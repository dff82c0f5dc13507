// Records of the RCM 2.x song file, each a byte image with named offsets.
// The only multi-byte number, the track length, is stored little-endian by hand.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/record_layout.h"

namespace sqrp {

// One of the 32 rhythm definitions of the header.
struct RcpRhythmDefinition {
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kName = 0, kNameSize = 14;  // instrument name, space-filled
  static constexpr std::size_t kKey = 14;                  // note number the instrument plays
  static constexpr std::size_t kGate = 15;                 // its gate time
  std::array<std::uint8_t, kSize> bytes{};
};
static_assert(fields_tile({{RcpRhythmDefinition::kName, RcpRhythmDefinition::kNameSize},
                           {RcpRhythmDefinition::kKey, 1},
                           {RcpRhythmDefinition::kGate, 1}},
                          RcpRhythmDefinition::kSize));

// One of the 8 user exclusive slots that events 0x90-0x97 call.
struct RcpUserExclusive {
  static constexpr std::size_t kSize = 48;
  static constexpr std::size_t kMemo = 0, kMemoSize = 24;  // a name, space-filled
  static constexpr std::size_t kData = 24, kDataSize = 24; // message bytes, 0xF7 after the end
  static constexpr std::uint8_t kUnusedData = 0xF7;
  std::array<std::uint8_t, kSize> bytes{};
};
static_assert(fields_tile({{RcpUserExclusive::kMemo, RcpUserExclusive::kMemoSize},
                           {RcpUserExclusive::kData, RcpUserExclusive::kDataSize}},
                          RcpUserExclusive::kSize));

// A slot that holds nothing: a blank memo and no message bytes.
inline RcpUserExclusive empty_user_exclusive() {
  RcpUserExclusive u;
  std::memset(&u.bytes[RcpUserExclusive::kMemo], ' ', RcpUserExclusive::kMemoSize);
  std::memset(&u.bytes[RcpUserExclusive::kData], RcpUserExclusive::kUnusedData, RcpUserExclusive::kDataSize);
  return u;
}

struct RcpHeader {
  static constexpr std::size_t kSize = 1414;
  static constexpr std::size_t kMagic = 0x000, kMagicSize = 32;     // kMagicText, zero-filled
  static constexpr std::size_t kTitle = 0x020, kTitleSize = 64;     // song title, space-filled
  static constexpr std::size_t kMemo = 0x060, kMemoSize = 336;      // 12 lines of kMemoLine bytes
  static constexpr std::size_t kMemoLine = 28;
  static constexpr std::size_t kFill40 = 0x1B0, kFill40Size = 16;   // reserved, always kFill40Byte
  static constexpr std::uint8_t kFill40Byte = 0x40;
  static constexpr std::size_t kTimebase = 0x1C0;                   // ticks per quarter note
  static constexpr std::size_t kTempo = 0x1C1;                      // beats per minute, 1-255
  static constexpr std::size_t kBeatNumerator = 0x1C2, kBeatDenominator = 0x1C3;
  static constexpr std::size_t kKey = 0x1C4;                        // key code
  static constexpr std::size_t kReserved = 0x1C5, kReservedSize = 65;  // transposition, control files: zero
  static constexpr std::size_t kRhythmDefinitions = 0x206, kRhythmDefinitionCount = 32;
  static constexpr std::size_t kUserExclusives = 0x406, kUserExclusiveCount = 8;
  static constexpr char kMagicText[] = "RCM-PC98V2.0(C)COME ON MUSIC\r\n";
  std::array<std::uint8_t, kSize> bytes{};

  void put_rhythm_definition(std::size_t i, const RcpRhythmDefinition& d) {
    std::memcpy(&bytes[kRhythmDefinitions + RcpRhythmDefinition::kSize * i], d.bytes.data(), d.bytes.size());
  }
  RcpRhythmDefinition rhythm_definition(std::size_t i) const {
    RcpRhythmDefinition d;
    std::memcpy(d.bytes.data(), &bytes[kRhythmDefinitions + RcpRhythmDefinition::kSize * i], d.bytes.size());
    return d;
  }
  // Slots are numbered 1 to 8.
  void put_user_exclusive(std::size_t slot, const RcpUserExclusive& u) {
    std::memcpy(&bytes[kUserExclusives + RcpUserExclusive::kSize * (slot - 1)], u.bytes.data(), u.bytes.size());
  }
  RcpUserExclusive user_exclusive(std::size_t slot) const {
    RcpUserExclusive u;
    std::memcpy(u.bytes.data(), &bytes[kUserExclusives + RcpUserExclusive::kSize * (slot - 1)], u.bytes.size());
    return u;
  }
};
static_assert(sizeof RcpHeader::kMagicText <= RcpHeader::kMagicSize);
static_assert(fields_tile({{RcpHeader::kMagic, RcpHeader::kMagicSize},
                           {RcpHeader::kTitle, RcpHeader::kTitleSize},
                           {RcpHeader::kMemo, RcpHeader::kMemoSize},
                           {RcpHeader::kFill40, RcpHeader::kFill40Size},
                           {RcpHeader::kTimebase, 1},
                           {RcpHeader::kTempo, 1},
                           {RcpHeader::kBeatNumerator, 1},
                           {RcpHeader::kBeatDenominator, 1},
                           {RcpHeader::kKey, 1},
                           {RcpHeader::kReserved, RcpHeader::kReservedSize},
                           {RcpHeader::kRhythmDefinitions,
                            RcpHeader::kRhythmDefinitionCount * RcpRhythmDefinition::kSize},
                           {RcpHeader::kUserExclusives, RcpHeader::kUserExclusiveCount * RcpUserExclusive::kSize}},
                          RcpHeader::kSize));
static_assert(RcpHeader::kMemoSize == 12 * RcpHeader::kMemoLine);

// The 44-byte head of each of the 18 track blocks.
struct RcpTrackHeader {
  static constexpr std::size_t kSize = 44;
  static constexpr std::size_t kLength = 0, kLengthSize = 2;  // block bytes, little-endian
  static constexpr std::size_t kTrackNumber = 2;              // 1-18
  static constexpr std::size_t kRhythmFlag = 3;               // 0x80 on the rhythm track
  static constexpr std::size_t kChannel = 4;                  // 0-15 port A, 16-31 port B, 0xFF muted
  static constexpr std::size_t kKeyOffset = 5;                // transposition; 0x80 plays untransposed
  static constexpr std::size_t kStepOffset = 6;
  static constexpr std::size_t kMode = 7;
  static constexpr std::size_t kComment = 8, kCommentSize = 36;  // track name and comment, space-filled
  std::array<std::uint8_t, kSize> bytes{};

  void set_length(std::uint16_t n) {
    bytes[kLength] = static_cast<std::uint8_t>(n & 0xFF);
    bytes[kLength + 1] = static_cast<std::uint8_t>(n >> 8);
  }
  std::uint16_t length() const { return static_cast<std::uint16_t>(bytes[kLength] | bytes[kLength + 1] << 8); }
};
static_assert(fields_tile({{RcpTrackHeader::kLength, RcpTrackHeader::kLengthSize},
                           {RcpTrackHeader::kTrackNumber, 1},
                           {RcpTrackHeader::kRhythmFlag, 1},
                           {RcpTrackHeader::kChannel, 1},
                           {RcpTrackHeader::kKeyOffset, 1},
                           {RcpTrackHeader::kStepOffset, 1},
                           {RcpTrackHeader::kMode, 1},
                           {RcpTrackHeader::kComment, RcpTrackHeader::kCommentSize}},
                          RcpTrackHeader::kSize));

// One track event: code, step time and two parameters.
struct RcpEvent {
  static constexpr std::size_t kSize = 4;
  static constexpr std::size_t kCode = 0, kStep = 1, kParam1 = 2, kParam2 = 3;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t code() const { return bytes[kCode]; }
  std::uint8_t step() const { return bytes[kStep]; }
  bool operator==(const RcpEvent&) const = default;
};
static_assert(fields_tile({{RcpEvent::kCode, 1}, {RcpEvent::kStep, 1}, {RcpEvent::kParam1, 1}, {RcpEvent::kParam2, 1}},
                          RcpEvent::kSize));
static_assert(sizeof(RcpEvent) == RcpEvent::kSize, "events are written as one array");

inline RcpEvent make_event(std::uint8_t code, std::uint8_t step, std::uint8_t p0, std::uint8_t p1) {
  return RcpEvent{{code, step, p0, p1}};
}
inline constexpr RcpEvent kEndMark{{0xFE, 0xFE, 0xFE, 0xFE}};
inline constexpr RcpEvent kMeasureEnd{{0xFD, 0x00, 0x00, 0x00}};

// The largest track block the 16-bit length can describe.
inline constexpr std::size_t kMaxTrackBlock = 65532;

// The most bytes a song converts to: the header, nine track blocks of the
// most a block's length can say, and nine empty tracks.
inline constexpr std::size_t kLargestSong =
    RcpHeader::kSize + 9 * kMaxTrackBlock + 9 * (RcpTrackHeader::kSize + RcpEvent::kSize);

}  // namespace sqrp
