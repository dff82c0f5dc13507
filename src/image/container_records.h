// Fixed byte layouts of the NFD, DIM, NHD and HDI containers, of the PC-98
// hard disk's partition table and of the FAT32 part of a boot sector. Each a
// byte array with named offsets; multi-byte numbers are little-endian.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/record_layout.h"
#include "image/image_records.h"

namespace sqrp::image {

// The head shared by NFD r0 and r1 images.
struct NfdHead {
  static constexpr std::size_t kSize = 0x120;
  static constexpr std::size_t kMagic = 0x000, kMagicSize = 16;  // "T98FDDIMAGE.R0" or ".R1", NUL-padded
  static constexpr std::size_t kComment = 0x010, kCommentSize = 0x100;
  static constexpr std::size_t kHeaderSize = 0x110;  // uint32: where the first sector's data starts
  static constexpr std::size_t kWriteProtect = 0x114;
  static constexpr std::size_t kHeads = 0x115;
  static constexpr std::size_t kReserved = 0x116, kReservedSize = 10;
  std::array<std::uint8_t, kSize> bytes{};
  std::string_view magic() const { return {reinterpret_cast<const char*>(bytes.data()), 14}; }
  std::uint32_t header_size() const { return le32(&bytes[kHeaderSize]); }
};
static_assert(fields_tile({{NfdHead::kMagic, NfdHead::kMagicSize},
                           {NfdHead::kComment, NfdHead::kCommentSize},
                           {NfdHead::kHeaderSize, 4},
                           {NfdHead::kWriteProtect, 1},
                           {NfdHead::kHeads, 1},
                           {NfdHead::kReserved, NfdHead::kReservedSize}},
                          NfdHead::kSize));

// One sector's ID in an NFD image (r0's table slots and r1's track entries).
struct NfdSectorRecord {
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kC = 0, kH = 1, kR = 2, kN = 3;  // C 0xFF in r0: an empty slot
  static constexpr std::size_t kMfm = 4, kDdam = 5, kStatus = 6, kSt0 = 7, kSt1 = 8, kSt2 = 9;
  static constexpr std::size_t kRetries = 10;  // r1: copies of the data after it; r0: PDA
  static constexpr std::size_t kPda = 11;      // r1: PDA; r0: reserved
  static constexpr std::size_t kReserved = 12, kReservedSize = 4;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t at(std::size_t offset) const { return bytes[offset]; }
};
static_assert(fields_tile({{NfdSectorRecord::kC, 1},
                           {NfdSectorRecord::kH, 1},
                           {NfdSectorRecord::kR, 1},
                           {NfdSectorRecord::kN, 1},
                           {NfdSectorRecord::kMfm, 1},
                           {NfdSectorRecord::kDdam, 1},
                           {NfdSectorRecord::kStatus, 1},
                           {NfdSectorRecord::kSt0, 1},
                           {NfdSectorRecord::kSt1, 1},
                           {NfdSectorRecord::kSt2, 1},
                           {NfdSectorRecord::kRetries, 1},
                           {NfdSectorRecord::kPda, 1},
                           {NfdSectorRecord::kReserved, NfdSectorRecord::kReservedSize}},
                          NfdSectorRecord::kSize));
inline constexpr std::size_t kNfdR0Tracks = 163, kNfdR0Slots = 26;
inline constexpr std::size_t kNfdR0Table = NfdHead::kSize;

// The track table that follows the head in an NFD r1 image.
struct NfdR1Tracks {
  static constexpr std::size_t kSize = 0x2A0;
  static constexpr std::size_t kOffsets = 0x000, kTrackCount = 164;  // uint32 each, 0: no track
  static constexpr std::size_t kExtraInfo = 0x290;                   // uint32
  static constexpr std::size_t kReserved = 0x294, kReservedSize = 12;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint32_t track_offset(std::size_t t) const { return le32(&bytes[kOffsets + 4 * t]); }
};
static_assert(fields_tile({{NfdR1Tracks::kOffsets, 4 * NfdR1Tracks::kTrackCount},
                           {NfdR1Tracks::kExtraInfo, 4},
                           {NfdR1Tracks::kReserved, NfdR1Tracks::kReservedSize}},
                          NfdR1Tracks::kSize));

// The head of one track in an NFD r1 image.
struct NfdR1TrackHead {
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kSectors = 0, kSpecialReads = 2;  // uint16 each
  static constexpr std::size_t kReserved = 4, kReservedSize = 12;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint16_t sectors() const { return le16(&bytes[kSectors]); }
  std::uint16_t special_reads() const { return le16(&bytes[kSpecialReads]); }
};
static_assert(fields_tile({{NfdR1TrackHead::kSectors, 2},
                           {NfdR1TrackHead::kSpecialReads, 2},
                           {NfdR1TrackHead::kReserved, NfdR1TrackHead::kReservedSize}},
                          NfdR1TrackHead::kSize));

// A special read of an NFD r1 track: data kept beside the sectors.
struct NfdR1SpecialRecord {
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kCommand = 0, kC = 1, kH = 2, kR = 3, kN = 4, kStatus = 5, kSt0 = 6, kSt1 = 7,
                               kSt2 = 8, kRetries = 9;
  static constexpr std::size_t kDataSize = 10;  // uint32
  static constexpr std::size_t kPda = 14, kReserved = 15;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t retries() const { return bytes[kRetries]; }
  std::uint32_t data_size() const { return le32(&bytes[kDataSize]); }
};
static_assert(fields_tile({{NfdR1SpecialRecord::kCommand, 1},
                           {NfdR1SpecialRecord::kC, 1},
                           {NfdR1SpecialRecord::kH, 1},
                           {NfdR1SpecialRecord::kR, 1},
                           {NfdR1SpecialRecord::kN, 1},
                           {NfdR1SpecialRecord::kStatus, 1},
                           {NfdR1SpecialRecord::kSt0, 1},
                           {NfdR1SpecialRecord::kSt1, 1},
                           {NfdR1SpecialRecord::kSt2, 1},
                           {NfdR1SpecialRecord::kRetries, 1},
                           {NfdR1SpecialRecord::kDataSize, 4},
                           {NfdR1SpecialRecord::kPda, 1},
                           {NfdR1SpecialRecord::kReserved, 1}},
                          NfdR1SpecialRecord::kSize));

// The 256-byte header of a DIM image.
struct DimHeader {
  static constexpr std::size_t kSize = 0x100;
  static constexpr std::size_t kMedia = 0x00;
  static constexpr std::size_t kTracks = 0x01, kTrackCount = 0xAA;  // 1: the track is stored
  static constexpr std::size_t kMagic = 0xAB, kMagicSize = 15;      // "DIFC HEADER  " and two NULs
  static constexpr std::size_t kDate = 0xBA, kTime = 0xBE;          // 4 bytes each
  static constexpr std::size_t kComment = 0xC2, kCommentSize = 61;
  static constexpr std::size_t kOvertrack = 0xFF;
  std::array<std::uint8_t, kSize> bytes{};
  std::string_view magic() const { return {reinterpret_cast<const char*>(&bytes[kMagic]), 13}; }
  std::uint8_t media() const { return bytes[kMedia]; }
  bool stored(std::size_t track) const { return bytes[kTracks + track] != 0; }
};
static_assert(fields_tile({{DimHeader::kMedia, 1},
                           {DimHeader::kTracks, DimHeader::kTrackCount},
                           {DimHeader::kMagic, DimHeader::kMagicSize},
                           {DimHeader::kDate, 4},
                           {DimHeader::kTime, 4},
                           {DimHeader::kComment, DimHeader::kCommentSize},
                           {DimHeader::kOvertrack, 1}},
                          DimHeader::kSize));

// The 512-byte header of an NHD hard disk image.
struct NhdHeader {
  static constexpr std::size_t kSize = 0x200;
  static constexpr std::size_t kMagic = 0x000, kMagicSize = 16;  // "T98HDDIMAGE.R0" and NULs
  static constexpr std::size_t kComment = 0x010, kCommentSize = 0x100;
  static constexpr std::size_t kHeaderSize = 0x110;  // uint32: where sector 0 starts
  static constexpr std::size_t kCylinders = 0x114;   // uint32
  static constexpr std::size_t kHeads = 0x118, kSectorsPerTrack = 0x11A, kSectorSize = 0x11C;  // uint16 each
  static constexpr std::size_t kReserved = 0x11E, kReservedSize = 0xE2;
  std::array<std::uint8_t, kSize> bytes{};
  std::string_view magic() const { return {reinterpret_cast<const char*>(bytes.data()), 14}; }
  std::uint32_t u32(std::size_t offset) const { return le32(&bytes[offset]); }
  std::uint16_t u16(std::size_t offset) const { return le16(&bytes[offset]); }
};
static_assert(fields_tile({{NhdHeader::kMagic, NhdHeader::kMagicSize},
                           {NhdHeader::kComment, NhdHeader::kCommentSize},
                           {NhdHeader::kHeaderSize, 4},
                           {NhdHeader::kCylinders, 4},
                           {NhdHeader::kHeads, 2},
                           {NhdHeader::kSectorsPerTrack, 2},
                           {NhdHeader::kSectorSize, 2},
                           {NhdHeader::kReserved, NhdHeader::kReservedSize}},
                          NhdHeader::kSize));

// One of the 16 entries of a PC-98 hard disk's partition table (sector 1).
struct PartitionRecord {
  static constexpr std::size_t kSize = 32;
  static constexpr std::size_t kMid = 0, kSid = 1;  // mid 0: the entry is unused
  static constexpr std::size_t kReserved = 2, kReservedSize = 2;
  static constexpr std::size_t kIplSector = 4, kIplHead = 5, kIplCylinder = 6;        // cylinder: uint16
  static constexpr std::size_t kStartSector = 8, kStartHead = 9, kStartCylinder = 10;  // cylinder: uint16
  static constexpr std::size_t kEndSector = 12, kEndHead = 13, kEndCylinder = 14;      // cylinder: uint16
  static constexpr std::size_t kName = 16, kNameSize = 16;                             // Shift-JIS, blank-padded
  static constexpr std::size_t kCount = 16;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t u8(std::size_t offset) const { return bytes[offset]; }
  std::uint16_t u16(std::size_t offset) const { return le16(&bytes[offset]); }
};
static_assert(fields_tile({{PartitionRecord::kMid, 1},
                           {PartitionRecord::kSid, 1},
                           {PartitionRecord::kReserved, PartitionRecord::kReservedSize},
                           {PartitionRecord::kIplSector, 1},
                           {PartitionRecord::kIplHead, 1},
                           {PartitionRecord::kIplCylinder, 2},
                           {PartitionRecord::kStartSector, 1},
                           {PartitionRecord::kStartHead, 1},
                           {PartitionRecord::kStartCylinder, 2},
                           {PartitionRecord::kEndSector, 1},
                           {PartitionRecord::kEndHead, 1},
                           {PartitionRecord::kEndCylinder, 2},
                           {PartitionRecord::kName, PartitionRecord::kNameSize}},
                          PartitionRecord::kSize));

// The FAT32 fields of a boot sector, right after the DOS 3.31 BPB.
struct Fat32BootTail {
  static constexpr std::size_t kOffset = BootSectorHead::kSize;
  static constexpr std::size_t kSize = 12;
  static constexpr std::size_t kSectorsPerFat = 0;  // uint32
  static constexpr std::size_t kFlags = 4, kVersion = 6;  // uint16 each
  static constexpr std::size_t kRootCluster = 8;    // uint32
  std::array<std::uint8_t, kSize> bytes{};
  std::uint32_t u32(std::size_t offset) const { return le32(&bytes[offset]); }
};
static_assert(fields_tile({{Fat32BootTail::kSectorsPerFat, 4},
                           {Fat32BootTail::kFlags, 2},
                           {Fat32BootTail::kVersion, 2},
                           {Fat32BootTail::kRootCluster, 4}},
                          Fat32BootTail::kSize));

}  // namespace sqrp::image
