// Byte layouts of the RCP family as other programs write them: the RCM 2.x
// song header with all its fields (18 or 36 tracks), the RCM 3.x (G36) song
// and track headers, and the two control files (CM6, GSD). Fields are named
// offsets; each layout is checked to tile its record at compile time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/record_layout.h"

namespace sqrp::smf {

// The RCM 2.x song header (.RCP, .R36), 0x586 bytes.
struct Rcp2Header {
  static constexpr std::size_t kSize = 0x586;
  static constexpr std::size_t kMagic = 0x000, kMagicSize = 32;
  static constexpr std::size_t kTitle = 0x020, kTitleSize = 64;
  static constexpr std::size_t kMemo = 0x060, kMemoSize = 12 * 28, kMemoLine = 28;
  static constexpr std::size_t kFill = 0x1B0, kFillSize = 16;
  static constexpr std::size_t kTimebase = 0x1C0;        // low byte
  static constexpr std::size_t kTempo = 0x1C1;           // quarter notes per minute
  static constexpr std::size_t kNumerator = 0x1C2, kDenominator = 0x1C3;
  static constexpr std::size_t kKey = 0x1C4;
  static constexpr std::size_t kBias = 0x1C5;            // signed semitones for transposing tracks
  static constexpr std::size_t kCm6Name = 0x1C6, kNameSize = 16;
  static constexpr std::size_t kGsdName = 0x1D6;
  static constexpr std::size_t kTrackCount = 0x1E6;      // 0 (18), 18 or 36
  static constexpr std::size_t kTimebaseHigh = 0x1E7;
  static constexpr std::size_t kUnknown = 0x1E8, kUnknownSize = 30;
  static constexpr std::size_t kRhythm = 0x206, kRhythmSize = 32 * 16;
  static constexpr std::size_t kSlots = 0x406, kSlotsSize = 8 * 48;
  static constexpr std::size_t kSlotData = 24, kSlotDataSize = 24;  // within a 48-byte slot
  static constexpr char kMagicText[] = "RCM-PC98V2.0(C)COME ON MUSIC";
};
static_assert(fields_tile({{Rcp2Header::kMagic, Rcp2Header::kMagicSize},
                           {Rcp2Header::kTitle, Rcp2Header::kTitleSize},
                           {Rcp2Header::kMemo, Rcp2Header::kMemoSize},
                           {Rcp2Header::kFill, Rcp2Header::kFillSize},
                           {Rcp2Header::kTimebase, 1},
                           {Rcp2Header::kTempo, 1},
                           {Rcp2Header::kNumerator, 1},
                           {Rcp2Header::kDenominator, 1},
                           {Rcp2Header::kKey, 1},
                           {Rcp2Header::kBias, 1},
                           {Rcp2Header::kCm6Name, Rcp2Header::kNameSize},
                           {Rcp2Header::kGsdName, Rcp2Header::kNameSize},
                           {Rcp2Header::kTrackCount, 1},
                           {Rcp2Header::kTimebaseHigh, 1},
                           {Rcp2Header::kUnknown, Rcp2Header::kUnknownSize},
                           {Rcp2Header::kRhythm, Rcp2Header::kRhythmSize},
                           {Rcp2Header::kSlots, Rcp2Header::kSlotsSize}},
                          Rcp2Header::kSize));

// The 44-byte head of a 2.x track block.
struct Rcp2TrackHeader {
  static constexpr std::size_t kSize = 44;
  static constexpr std::size_t kLength = 0, kLengthSize = 2;  // low two bits: bits 16-17 of the length
  static constexpr std::size_t kNumber = 2, kRhythmFlag = 3, kChannel = 4, kKeyOffset = 5, kStepOffset = 6,
                               kMode = 7;
  static constexpr std::size_t kComment = 8, kCommentSize = 36;
};
static_assert(fields_tile({{Rcp2TrackHeader::kLength, Rcp2TrackHeader::kLengthSize},
                           {Rcp2TrackHeader::kNumber, 1},
                           {Rcp2TrackHeader::kRhythmFlag, 1},
                           {Rcp2TrackHeader::kChannel, 1},
                           {Rcp2TrackHeader::kKeyOffset, 1},
                           {Rcp2TrackHeader::kStepOffset, 1},
                           {Rcp2TrackHeader::kMode, 1},
                           {Rcp2TrackHeader::kComment, Rcp2TrackHeader::kCommentSize}},
                          Rcp2TrackHeader::kSize));

// The RCM 3.x song header (.G36), 0xC98 bytes; numbers are little-endian.
struct G36Header {
  static constexpr std::size_t kSize = 0xC98;
  static constexpr std::size_t kMagic = 0x000, kMagicSize = 32;
  static constexpr std::size_t kTitle = 0x020, kTitleSize = 128;
  static constexpr std::size_t kMemo = 0x0A0, kMemoSize = 12 * 30, kMemoLine = 30;
  static constexpr std::size_t kTrackCount = 0x208;   // 2 bytes
  static constexpr std::size_t kTimebase = 0x20A;     // 2 bytes
  static constexpr std::size_t kTempo = 0x20C;        // 2 bytes
  static constexpr std::size_t kNumerator = 0x20E, kDenominator = 0x20F;
  static constexpr std::size_t kKey = 0x210, kBias = 0x211;
  static constexpr std::size_t kUnknown1 = 0x212, kUnknown1Size = 0x86;
  static constexpr std::size_t kGsdName = 0x298, kGsdBName = 0x2A8, kCm6Name = 0x2B8, kNameSize = 16;
  static constexpr std::size_t kUnknown2 = 0x2C8, kUnknown2Size = 0x50;
  static constexpr std::size_t kRhythm = 0x318, kRhythmSize = 128 * 16;
  static constexpr std::size_t kSlots = 0xB18, kSlotsSize = 8 * 48;
  static constexpr std::size_t kSlotData = 23, kSlotDataSize = 25;  // within a 48-byte slot
  static constexpr char kMagicText[] = "COME ON MUSIC RECOMPOSER RCP3.0";
};
static_assert(fields_tile({{G36Header::kMagic, G36Header::kMagicSize},
                           {G36Header::kTitle, G36Header::kTitleSize},
                           {G36Header::kMemo, G36Header::kMemoSize},
                           {G36Header::kTrackCount, 2},
                           {G36Header::kTimebase, 2},
                           {G36Header::kTempo, 2},
                           {G36Header::kNumerator, 1},
                           {G36Header::kDenominator, 1},
                           {G36Header::kKey, 1},
                           {G36Header::kBias, 1},
                           {G36Header::kUnknown1, G36Header::kUnknown1Size},
                           {G36Header::kGsdName, G36Header::kNameSize},
                           {G36Header::kGsdBName, G36Header::kNameSize},
                           {G36Header::kCm6Name, G36Header::kNameSize},
                           {G36Header::kUnknown2, G36Header::kUnknown2Size},
                           {G36Header::kRhythm, G36Header::kRhythmSize},
                           {G36Header::kSlots, G36Header::kSlotsSize}},
                          G36Header::kSize));

// The 46-byte head of a G36 track block.
struct G36TrackHeader {
  static constexpr std::size_t kSize = 46;
  static constexpr std::size_t kLength = 0, kLengthSize = 4;
  static constexpr std::size_t kNumber = 4, kRhythmFlag = 5, kChannel = 6, kKeyOffset = 7, kStepOffset = 8,
                               kMode = 9;
  static constexpr std::size_t kComment = 10, kCommentSize = 36;
};
static_assert(fields_tile({{G36TrackHeader::kLength, G36TrackHeader::kLengthSize},
                           {G36TrackHeader::kNumber, 1},
                           {G36TrackHeader::kRhythmFlag, 1},
                           {G36TrackHeader::kChannel, 1},
                           {G36TrackHeader::kKeyOffset, 1},
                           {G36TrackHeader::kStepOffset, 1},
                           {G36TrackHeader::kMode, 1},
                           {G36TrackHeader::kComment, G36TrackHeader::kCommentSize}},
                          G36TrackHeader::kSize));

// The head shared by both control files, and where their setups lie.
struct ControlFileHeader {
  static constexpr std::size_t kMagic = 0x00, kMagicSize = 14;  // "COME ON MUSIC" and a zero byte
  static constexpr char kMagicText[] = "COME ON MUSIC";
  // CM6 (MT-32 / CM-64 setup)
  static constexpr std::size_t kCm6Zero = 0x0E;                   // 00 00
  static constexpr std::size_t kCm6Kind = 0x10;                   // "R "
  static constexpr std::size_t kCm6Model = 0x12, kCm6ModelSize = 8;
  static constexpr std::size_t kCm6MinSize = 0x5843, kCm6FullSize = 0x5849;
  // GSD (GS setup)
  static constexpr std::size_t kGsdKind = 0x0E, kGsdKindSize = 15;  // "GS CONTROL 1.0" and a zero byte
  static constexpr char kGsdKindText[] = "GS CONTROL 1.0";
  static constexpr std::size_t kGsdMinSize = 0xA71;
  static constexpr std::size_t kGsdMasterTune = 0x020, kGsdMasterVolume = 0x024, kGsdKeyShift = 0x025,
                               kGsdPan = 0x026, kGsdReverb = 0x027, kGsdChorus = 0x02E;
  static constexpr std::size_t kGsdParts = 0x036, kGsdPartSize = 0x7A;
  static constexpr std::size_t kGsdDrums = 0x7D6, kGsdDrumSize = 0x14C;
};
static_assert(ControlFileHeader::kGsdParts + 16 * ControlFileHeader::kGsdPartSize == ControlFileHeader::kGsdDrums);
static_assert(ControlFileHeader::kGsdDrums + 2 * ControlFileHeader::kGsdDrumSize + 3 == ControlFileHeader::kGsdMinSize);

}  // namespace sqrp::smf
