/*
 * Parses a song's fixed header and then walks its track blocks, returning views into the input,
 * which must outlive the FamilySong. read_family_song gets the layout from family_kind and checks
 * that the complete header is there before any field is read by offset; the helpers rely on that
 * check. The track walkers step from block to block by length and, when the data gives out, stop
 * and keep the tracks found so far. Oddities go to the tally while reading goes on with a usable
 * value.
 */
#include "smf/family_reader.h"

#include <algorithm>
#include <string_view>

#include "smf/family_records.h"

namespace sqrp::smf {

namespace {

bool starts_with(FamilyBytes bytes, std::string_view text, std::size_t at = 0) {
  if (bytes.size() < at + text.size()) return false;
  return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Low byte first and without a bounds check: callers make sure that the bytes are there.
unsigned u16(FamilyBytes b, std::size_t at) { return static_cast<unsigned>(b[at] | b[at + 1] << 8); }
std::size_t u32(FamilyBytes b, std::size_t at) {
  return static_cast<std::size_t>(b[at]) | static_cast<std::size_t>(b[at + 1]) << 8 |
         static_cast<std::size_t>(b[at + 2]) << 16 | static_cast<std::size_t>(b[at + 3]) << 24;
}

constexpr std::uint8_t kEnd = 0xFE, kEndOther = 0xFF;
constexpr int kDefaultDivision = 48, kDefaultTempo = 120;

void set_division(FamilySong& s, unsigned timebase, FamilyTally& tally) {
  if (timebase == 0 || timebase >= 0x8000) {  // no division, or an SMPTE one
    s.division = kDefaultDivision;
    tally.add(FamilyIssue::timebase_fallback, -1, 0, 0);
  } else {
    s.division = static_cast<int>(timebase);
  }
}
void set_tempo(FamilySong& s, unsigned tempo, FamilyTally& tally) {
  if (tempo == 0) {
    s.tempo = kDefaultTempo;
    tally.add(FamilyIssue::tempo_zero, -1, 0, 0);
  } else {
    s.tempo = static_cast<int>(tempo);
  }
}

// The fields an RCM 2.x and a G36 header share, each at its layout's offset.
template <class H>
void read_header_fields(FamilyBytes bytes, FamilySong& s) {
  s.numerator = bytes[H::kNumerator];
  s.denominator = bytes[H::kDenominator];
  s.key = bytes[H::kKey];
  // Read as signed, so 0xFE is -2.
  s.bias = static_cast<std::int8_t>(bytes[H::kBias]);
  s.title = bytes.subspan(H::kTitle, H::kTitleSize);
  s.memo = bytes.subspan(H::kMemo, H::kMemoSize);
  s.memo_line = H::kMemoLine;
  s.slots = bytes.subspan(H::kSlots, H::kSlotsSize);
  s.slot_data = H::kSlotData;
  s.slot_data_size = H::kSlotDataSize;
  s.control_names[static_cast<std::size_t>(ControlSlot::cm6)] = bytes.subspan(H::kCm6Name, H::kNameSize);
  // The third slot, gsd_b, has a field only in the G36 header, so read_family_song sets it there
  // and it stays empty for 2.x.
  s.control_names[static_cast<std::size_t>(ControlSlot::gsd)] = bytes.subspan(H::kGsdName, H::kNameSize);
}

// The 2.x blocks: a 16-bit length whose low two bits are bits 16-17.
void read_rcp2_tracks(FamilyBytes bytes, std::size_t count, bool early, FamilySong& s, FamilyTally& tally) {
  using H = Rcp2TrackHeader;
  std::size_t at = Rcp2Header::kSize;
  for (std::size_t t = 0; t < count; ++t) {
    // This cannot wrap around: the header size was checked, and each length is cut to what is
    // left, so at never passes the end.
    const std::size_t left = bytes.size() - at;
    if (left < H::kSize || starts_with(bytes, "RCFW", at)) {
      tally.add(FamilyIssue::tracks_missing, -1, static_cast<int>(t + 1), static_cast<long long>(at));
      break;
    }
    const unsigned v = u16(bytes, at);
    // The length is a multiple of 4, which frees its low two bits: 0x0105 means 0x0104 + 0x10000 =
    // 0x10104.
    std::size_t length = (v & 0xFFFCu) | static_cast<std::size_t>(v & 3u) << 16;
    // A length this small cannot lead to the next block, so the walk ends instead of skipping one
    // track.
    if (length < H::kSize) {
      tally.add(FamilyIssue::block_too_short, -1, static_cast<int>(t + 1), static_cast<long long>(at));
      break;
    }
    if (length > left) {
      tally.add(FamilyIssue::block_length_clamped, -1, static_cast<int>(t + 1), static_cast<long long>(at));
      length = left;
    }
    // A clamped length may end inside an event, so only whole 4-byte events count, and the first
    // byte of the last one must be an end mark. Testing whole >= 4 first keeps an empty block from
    // being read before its first event.
    const std::size_t whole = (length - H::kSize) / 4 * 4;
    const bool ends_well = whole >= 4 && (bytes[at + H::kSize + whole - 4] == kEnd ||
                                          bytes[at + H::kSize + whole - 4] == kEndOther);
    if (!ends_well) {
      // Scan from the first event for the first end mark, as far as the file goes.
      std::size_t e = at + H::kSize;
      while (bytes.size() - e >= 4 && bytes[e] != kEnd && bytes[e] != kEndOther) e += 4;
      // The scan replaces the stated length and may make it shorter or longer. With the mark in
      // the third event, e - at is 44 + 8 = 52 and the length 56, so the next block is expected
      // right after the mark. With no mark the block takes all whole events left in the file.
      length = bytes.size() - e >= 4 ? e + 4 - at : e - at;
      tally.add(FamilyIssue::block_length_scanned, -1, static_cast<int>(t + 1), static_cast<long long>(at));
    }
    FamilyTrack tr;
    tr.block = bytes.subspan(at, length);
    tr.events = tr.block.subspan(H::kSize, (length - H::kSize) / 4 * 4);
    tr.offset = at;
    tr.channel = tr.block[H::kChannel];
    tr.key_offset = tr.block[H::kKeyOffset];
    // Kept as the raw byte, 0 to 255, because the sign can be settled only once all tracks are
    // read.
    tr.step_offset = tr.block[H::kStepOffset];
    tr.mode = tr.block[H::kMode];
    tr.comment = tr.block.subspan(H::kComment, H::kCommentSize);
    s.tracks.push_back(tr);
    at += length;
  }
  // Early RCM stored the step offset unsigned: so read when any value lies outside -99..99.
  const bool unsigned_offsets =
      early && std::any_of(s.tracks.begin(), s.tracks.end(),
                           [](const FamilyTrack& tr) { return tr.step_offset >= 0x64 && tr.step_offset <= 0x9C; });
  // Signed values within -99..99 are stored as 0-99 or 157-255, so a single byte from 100 to 156
  // makes every track's offset unsigned. Otherwise 0xF6 (246) becomes -10 here.
  if (!unsigned_offsets)
    for (FamilyTrack& tr : s.tracks) tr.step_offset = static_cast<std::int8_t>(static_cast<std::uint8_t>(tr.step_offset));
}

// Same walk as for 2.x, but with a 32-bit length, 6-byte events and step offsets that are always
// signed. End marks are not looked at: the length, once clamped to the file, decides where the
// next block starts.
void read_g36_tracks(FamilyBytes bytes, std::size_t count, FamilySong& s, FamilyTally& tally) {
  using H = G36TrackHeader;
  std::size_t at = G36Header::kSize;
  for (std::size_t t = 0; t < count; ++t) {
    const std::size_t left = bytes.size() - at;
    if (left < H::kSize || starts_with(bytes, "RCFW", at)) {
      tally.add(FamilyIssue::tracks_missing, -1, static_cast<int>(t + 1), static_cast<long long>(at));
      break;
    }
    std::size_t length = u32(bytes, at);
    if (length < H::kSize) {
      tally.add(FamilyIssue::block_too_short, -1, static_cast<int>(t + 1), static_cast<long long>(at));
      break;
    }
    if (length > left) {
      tally.add(FamilyIssue::block_length_clamped, -1, static_cast<int>(t + 1), static_cast<long long>(at));
      length = left;
    }
    FamilyTrack tr;
    tr.block = bytes.subspan(at, length);
    // Leaves out a partial event at the end: 20 bytes after the header give 18, which is three
    // events.
    tr.events = tr.block.subspan(H::kSize, (length - H::kSize) / 6 * 6);
    tr.offset = at;
    tr.channel = tr.block[H::kChannel];
    tr.key_offset = tr.block[H::kKeyOffset];
    tr.step_offset = static_cast<std::int8_t>(tr.block[H::kStepOffset]);
    tr.mode = tr.block[H::kMode];
    tr.comment = tr.block.subspan(H::kComment, H::kCommentSize);
    s.tracks.push_back(tr);
    at += length;
  }
}

}  // namespace

// Looks at the identifying bytes only, so a file cut off inside its header still counts as a song
// here; read_family_song then changes the kind to unknown.
FamilyKind family_kind(FamilyBytes bytes) {
  if (starts_with(bytes, Rcp2Header::kMagicText)) {
    if (bytes.size() > Rcp2Header::kTrackCount && bytes[Rcp2Header::kTrackCount] == 36) return FamilyKind::r36;
    return FamilyKind::rcp;
  }
  if (starts_with(bytes, G36Header::kMagicText)) return FamilyKind::g36;
  // The G36 text begins with the same 13 characters but has a space at index 13, so the zero byte
  // there marks a control file.
  if (starts_with(bytes, ControlFileHeader::kMagicText) && bytes.size() > 13 && bytes[13] == 0) {
    if (starts_with(bytes, "R ", ControlFileHeader::kCm6Kind)) return FamilyKind::cm6;
    if (starts_with(bytes, ControlFileHeader::kGsdKindText, ControlFileHeader::kGsdKind)) return FamilyKind::gsd;
  }
  return FamilyKind::unknown;
}

FamilySong read_family_song(FamilyBytes bytes, FamilyTally& tally) {
  FamilySong s;
  s.kind = family_kind(bytes);
  if (s.kind == FamilyKind::rcp || s.kind == FamilyKind::r36) {
    using H = Rcp2Header;
    if (bytes.size() < H::kSize) {
      s.kind = FamilyKind::unknown;
      return s;
    }
    // The two halves of the timebase lie apart in the header: 0xE0 low and 0x01 high give 480.
    set_division(s, bytes[H::kTimebase] | static_cast<unsigned>(bytes[H::kTimebaseHigh]) << 8, tally);
    set_tempo(s, bytes[H::kTempo], tally);
    read_header_fields<H>(bytes, s);
    const int stated = bytes[H::kTrackCount];
    if (stated != 0 && stated != 18 && stated != 36) tally.add(FamilyIssue::track_count_odd, stated, 0, H::kTrackCount);
    // A count of 0 means 18 tracks and also marks the early form, the only one whose step offsets
    // may be unsigned.
    read_rcp2_tracks(bytes, stated == 0 ? 18 : static_cast<std::size_t>(stated), stated == 0, s, tally);
  } else if (s.kind == FamilyKind::g36) {
    using H = G36Header;
    if (bytes.size() < H::kSize) {
      s.kind = FamilyKind::unknown;
      return s;
    }
    s.event_size = 6;
    set_division(s, u16(bytes, H::kTimebase), tally);
    set_tempo(s, u16(bytes, H::kTempo), tally);
    read_header_fields<H>(bytes, s);
    s.control_names[static_cast<std::size_t>(ControlSlot::gsd_b)] = bytes.subspan(H::kGsdBName, H::kNameSize);
    const unsigned stated = u16(bytes, H::kTrackCount);
    // Unlike in 2.x, 0 has no special meaning: it is tallied and no track is read.
    if (stated != 18 && stated != 36) tally.add(FamilyIssue::track_count_odd, -1, 0, H::kTrackCount);
    // The MIDI file's header counts its tracks in 16 bits: no song has more than 255 of its own.
    read_g36_tracks(bytes, std::min(stated, 255u), s, tally);
  }
  return s;
}

FamilyBytes control_file_name(FamilyBytes field) {
  // A name that fills the whole field has no zero byte; the end of the field is used then.
  std::size_t end = static_cast<std::size_t>(std::find(field.begin(), field.end(), std::uint8_t{0}) - field.begin());
  std::size_t begin = 0;
  while (begin < end && field[begin] == ' ') ++begin;
  while (end > begin && field[end - 1] == ' ') --end;
  std::size_t last = begin;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint8_t b = field[i];
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      // Without this skip a second byte of 0x5C would cut the name inside a character. If the lead
      // byte is the last one, i just passes end and nothing more is read.
      ++i;  // a Shift-JIS lead byte: the next byte belongs to it
      continue;
    }
    // The last separator wins, so A:\SET.CM6 gives SET.CM6, and a name that ends in a separator
    // gives an empty view.
    if (b == '/' || b == '\\' || b == ':') last = i + 1;
  }
  return field.subspan(last, end - last);
}

}  // namespace sqrp::smf
