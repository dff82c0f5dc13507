// Fixed byte layouts of disk images and of the FAT file system, each a byte
// array with named offsets. Multi-byte numbers are little-endian.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "base/record_layout.h"

namespace sqrp::image {

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A record read whole from `bytes` at `offset`; nullopt when it does not fit.
template <class Record>
std::optional<Record> read_record(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < Record::kSize) return std::nullopt;
  Record r;
  std::memcpy(r.bytes.data(), bytes.data() + offset, Record::kSize);
  return r;
}

// The header of a D88 image (one disk).
struct D88Header {
  static constexpr std::size_t kSize = 0x2B0;
  static constexpr std::size_t kName = 0x00, kNameSize = 17;
  static constexpr std::size_t kReserved = 0x11, kReservedSize = 9;
  static constexpr std::size_t kWriteProtect = 0x1A;  // 0x10: protected
  static constexpr std::size_t kMedia = 0x1B;         // 0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD
  static constexpr std::size_t kDiskSize = 0x1C;      // uint32: header and tracks, in bytes
  static constexpr std::size_t kTracks = 0x20, kTrackCount = 164;  // uint32 offsets from the header, 0: absent
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t media() const { return bytes[kMedia]; }
  std::uint32_t disk_size() const { return le32(&bytes[kDiskSize]); }
  std::uint32_t track_offset(std::size_t t) const { return le32(&bytes[kTracks + 4 * t]); }
};
static_assert(fields_tile({{D88Header::kName, D88Header::kNameSize},
                           {D88Header::kReserved, D88Header::kReservedSize},
                           {D88Header::kWriteProtect, 1},
                           {D88Header::kMedia, 1},
                           {D88Header::kDiskSize, 4},
                           {D88Header::kTracks, 4 * D88Header::kTrackCount}},
                          D88Header::kSize));

// The header before each sector's data in a D88 track.
struct D88SectorHeader {
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kC = 0, kH = 1, kR = 2, kN = 3;  // the sector's ID; size code N: 128 << N bytes
  static constexpr std::size_t kSectorCount = 4;                 // uint16: sectors in this track
  static constexpr std::size_t kDensity = 6;                     // 0x00 double, 0x40 single
  static constexpr std::size_t kDeleted = 7;                     // 0x10: deleted-data mark
  static constexpr std::size_t kStatus = 8;                      // FDC status, 0: read without error
  static constexpr std::size_t kReserved = 9, kReservedSize = 5;
  static constexpr std::size_t kDataSize = 14;                   // uint16: data bytes after this header
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t c() const { return bytes[kC]; }
  std::uint8_t h() const { return bytes[kH]; }
  std::uint8_t r() const { return bytes[kR]; }
  std::uint8_t n() const { return bytes[kN]; }
  std::uint16_t sector_count() const { return le16(&bytes[kSectorCount]); }
  bool deleted() const { return bytes[kDeleted] != 0; }
  std::uint8_t status() const { return bytes[kStatus]; }
  std::uint16_t data_size() const { return le16(&bytes[kDataSize]); }
};
static_assert(fields_tile({{D88SectorHeader::kC, 1},
                           {D88SectorHeader::kH, 1},
                           {D88SectorHeader::kR, 1},
                           {D88SectorHeader::kN, 1},
                           {D88SectorHeader::kSectorCount, 2},
                           {D88SectorHeader::kDensity, 1},
                           {D88SectorHeader::kDeleted, 1},
                           {D88SectorHeader::kStatus, 1},
                           {D88SectorHeader::kReserved, D88SectorHeader::kReservedSize},
                           {D88SectorHeader::kDataSize, 2}},
                          D88SectorHeader::kSize));

// The numbers at the start of an Anex86 FDI header; the header runs on to
// its stated size, and the sectors follow it in cylinder, head, sector order.
struct FdiHeader {
  static constexpr std::size_t kSize = 0x20;
  static constexpr std::size_t kReserved = 0x00;
  static constexpr std::size_t kDriveType = 0x04;
  static constexpr std::size_t kHeaderSize = 0x08;
  static constexpr std::size_t kDataSize = 0x0C;
  static constexpr std::size_t kSectorSize = 0x10;
  static constexpr std::size_t kSectorsPerTrack = 0x14;
  static constexpr std::size_t kHeads = 0x18;
  static constexpr std::size_t kCylinders = 0x1C;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint32_t at(std::size_t offset) const { return le32(&bytes[offset]); }
};
static_assert(fields_tile({{FdiHeader::kReserved, 4},
                           {FdiHeader::kDriveType, 4},
                           {FdiHeader::kHeaderSize, 4},
                           {FdiHeader::kDataSize, 4},
                           {FdiHeader::kSectorSize, 4},
                           {FdiHeader::kSectorsPerTrack, 4},
                           {FdiHeader::kHeads, 4},
                           {FdiHeader::kCylinders, 4}},
                          FdiHeader::kSize));

// The start of a FAT boot sector: the jump, the maker's name and the DOS 3.31 BPB.
struct BootSectorHead {
  static constexpr std::size_t kSize = 0x24;
  static constexpr std::size_t kJump = 0x00, kJumpSize = 3;
  static constexpr std::size_t kOem = 0x03, kOemSize = 8;
  static constexpr std::size_t kBytesPerSector = 0x0B;  // uint16
  static constexpr std::size_t kSectorsPerCluster = 0x0D;
  static constexpr std::size_t kReservedSectors = 0x0E;  // uint16
  static constexpr std::size_t kFatCount = 0x10;
  static constexpr std::size_t kRootEntries = 0x11;     // uint16
  static constexpr std::size_t kTotalSectors16 = 0x13;  // uint16, 0: see kTotalSectors32
  static constexpr std::size_t kMedia = 0x15;
  static constexpr std::size_t kSectorsPerFat = 0x16;   // uint16
  static constexpr std::size_t kSectorsPerTrack = 0x18; // uint16
  static constexpr std::size_t kHeads = 0x1A;           // uint16
  static constexpr std::size_t kHiddenSectors = 0x1C;   // uint32
  static constexpr std::size_t kTotalSectors32 = 0x20;  // uint32
  std::array<std::uint8_t, kSize> bytes{};
  std::uint16_t u16(std::size_t offset) const { return le16(&bytes[offset]); }
  std::uint32_t u32(std::size_t offset) const { return le32(&bytes[offset]); }
  std::uint8_t u8(std::size_t offset) const { return bytes[offset]; }
};
static_assert(fields_tile({{BootSectorHead::kJump, BootSectorHead::kJumpSize},
                           {BootSectorHead::kOem, BootSectorHead::kOemSize},
                           {BootSectorHead::kBytesPerSector, 2},
                           {BootSectorHead::kSectorsPerCluster, 1},
                           {BootSectorHead::kReservedSectors, 2},
                           {BootSectorHead::kFatCount, 1},
                           {BootSectorHead::kRootEntries, 2},
                           {BootSectorHead::kTotalSectors16, 2},
                           {BootSectorHead::kMedia, 1},
                           {BootSectorHead::kSectorsPerFat, 2},
                           {BootSectorHead::kSectorsPerTrack, 2},
                           {BootSectorHead::kHeads, 2},
                           {BootSectorHead::kHiddenSectors, 4},
                           {BootSectorHead::kTotalSectors32, 4}},
                          BootSectorHead::kSize));

// A directory entry with an 8.3 name.
struct DirEntryRecord {
  static constexpr std::size_t kSize = 32;
  static constexpr std::size_t kName = 0, kNameSize = 8;  // space-padded; first byte 0x00 end, 0xE5 deleted, 0x05 for 0xE5
  static constexpr std::size_t kExt = 8, kExtSize = 3;
  static constexpr std::size_t kAttributes = 11;
  static constexpr std::size_t kCase = 12;
  static constexpr std::size_t kCreateTenths = 13;
  static constexpr std::size_t kCreateTime = 14, kCreateDate = 16, kAccessDate = 18;
  static constexpr std::size_t kClusterHigh = 20;  // FAT32 only
  static constexpr std::size_t kTime = 22, kDate = 24;
  static constexpr std::size_t kCluster = 26;      // uint16, the first cluster
  static constexpr std::size_t kFileSize = 28;     // uint32
  static constexpr std::uint8_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kVolumeLabel = 0x08,
                                kDirectory = 0x10, kArchive = 0x20, kLongNameAttributes = 0x0F;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t attributes() const { return bytes[kAttributes]; }
  std::uint16_t cluster() const { return le16(&bytes[kCluster]); }
  std::uint32_t file_size() const { return le32(&bytes[kFileSize]); }
  std::uint16_t time() const { return le16(&bytes[kTime]); }
  std::uint16_t date() const { return le16(&bytes[kDate]); }
};
static_assert(fields_tile({{DirEntryRecord::kName, DirEntryRecord::kNameSize},
                           {DirEntryRecord::kExt, DirEntryRecord::kExtSize},
                           {DirEntryRecord::kAttributes, 1},
                           {DirEntryRecord::kCase, 1},
                           {DirEntryRecord::kCreateTenths, 1},
                           {DirEntryRecord::kCreateTime, 2},
                           {DirEntryRecord::kCreateDate, 2},
                           {DirEntryRecord::kAccessDate, 2},
                           {DirEntryRecord::kClusterHigh, 2},
                           {DirEntryRecord::kTime, 2},
                           {DirEntryRecord::kDate, 2},
                           {DirEntryRecord::kCluster, 2},
                           {DirEntryRecord::kFileSize, 4}},
                          DirEntryRecord::kSize));

// A VFAT long-name entry: 13 UTF-16 units of the name, before the 8.3 entry it belongs to.
struct LongNameRecord {
  static constexpr std::size_t kSize = 32;
  static constexpr std::size_t kOrder = 0;  // 1-20; 0x40 marks the last piece, which comes first
  static constexpr std::size_t kName1 = 1, kName1Size = 10;
  static constexpr std::size_t kAttributes = 11;  // 0x0F
  static constexpr std::size_t kType = 12;
  static constexpr std::size_t kChecksum = 13;    // of the 8.3 name
  static constexpr std::size_t kName2 = 14, kName2Size = 12;
  static constexpr std::size_t kCluster = 26;     // 0
  static constexpr std::size_t kName3 = 28, kName3Size = 4;
  static constexpr std::uint8_t kLastPiece = 0x40;
  static constexpr std::size_t kUnits = 13;
  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t order() const { return bytes[kOrder]; }
  std::uint8_t checksum() const { return bytes[kChecksum]; }
  // UTF-16 unit i (0-12) of this piece.
  std::uint16_t unit(std::size_t i) const {
    std::size_t at = i < 5 ? kName1 + 2 * i : i < 11 ? kName2 + 2 * (i - 5) : kName3 + 2 * (i - 11);
    return le16(&bytes[at]);
  }
};
static_assert(fields_tile({{LongNameRecord::kOrder, 1},
                           {LongNameRecord::kName1, LongNameRecord::kName1Size},
                           {LongNameRecord::kAttributes, 1},
                           {LongNameRecord::kType, 1},
                           {LongNameRecord::kChecksum, 1},
                           {LongNameRecord::kName2, LongNameRecord::kName2Size},
                           {LongNameRecord::kCluster, 2},
                           {LongNameRecord::kName3, LongNameRecord::kName3Size}},
                          LongNameRecord::kSize));
static_assert(LongNameRecord::kName1Size + LongNameRecord::kName2Size + LongNameRecord::kName3Size ==
              2 * LongNameRecord::kUnits);

}  // namespace sqrp::image
