// Records of the RCM 2.x song file, each a byte image with named offsets.
// The only multi-byte number, the track length, is stored little-endian by hand.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sqrp {

struct RcpRhythmDefinition {
  static constexpr std::size_t kSize = 16, kName = 0, kNameSize = 14, kKey = 14, kGate = 15;
  std::array<std::uint8_t, kSize> bytes{};
};
static_assert(sizeof(RcpRhythmDefinition) == RcpRhythmDefinition::kSize);

struct RcpUserExclusive {
  static constexpr std::size_t kSize = 48, kMemo = 0, kMemoSize = 24, kData = 24, kDataSize = 24;
  std::array<std::uint8_t, kSize> bytes{};
};
static_assert(sizeof(RcpUserExclusive) == RcpUserExclusive::kSize);

struct RcpHeader {
  static constexpr std::size_t kSize = 1414;
  static constexpr std::size_t kMagic = 0x000, kTitle = 0x020, kTitleSize = 64;
  static constexpr std::size_t kMemo = 0x060, kMemoSize = 336, kMemoLine = 28;
  static constexpr std::size_t kFill40 = 0x1B0, kFill40Size = 16;
  static constexpr std::size_t kTimebase = 0x1C0, kTempo = 0x1C1, kBeatNumerator = 0x1C2;
  static constexpr std::size_t kBeatDenominator = 0x1C3, kKey = 0x1C4;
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
static_assert(sizeof(RcpHeader) == RcpHeader::kSize);
static_assert(RcpHeader::kUserExclusives + RcpHeader::kUserExclusiveCount * RcpUserExclusive::kSize == RcpHeader::kSize);

struct RcpTrackHeader {
  static constexpr std::size_t kSize = 44;
  static constexpr std::size_t kLength = 0, kTrackNumber = 2, kRhythmFlag = 3, kChannel = 4;
  static constexpr std::size_t kKeyOffset = 5, kStepOffset = 6, kMode = 7, kComment = 8, kCommentSize = 36;
  std::array<std::uint8_t, kSize> bytes{};

  void set_length(std::uint16_t n) {
    bytes[kLength] = static_cast<std::uint8_t>(n & 0xFF);
    bytes[kLength + 1] = static_cast<std::uint8_t>(n >> 8);
  }
  std::uint16_t length() const { return static_cast<std::uint16_t>(bytes[kLength] | bytes[kLength + 1] << 8); }
};
static_assert(sizeof(RcpTrackHeader) == RcpTrackHeader::kSize);

struct RcpEvent {
  static constexpr std::size_t kSize = 4;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t code() const { return bytes[0]; }
  std::uint8_t step() const { return bytes[1]; }
  bool operator==(const RcpEvent&) const = default;
};
static_assert(sizeof(RcpEvent) == RcpEvent::kSize);

inline RcpEvent make_event(std::uint8_t code, std::uint8_t step, std::uint8_t p0, std::uint8_t p1) {
  return RcpEvent{{code, step, p0, p1}};
}
inline constexpr RcpEvent kEndMark{{0xFE, 0xFE, 0xFE, 0xFE}};
inline constexpr RcpEvent kMeasureEnd{{0xFD, 0x00, 0x00, 0x00}};

// The largest track block the 16-bit length can describe.
inline constexpr std::size_t kMaxTrackBlock = 65532;

}  // namespace sqrp
