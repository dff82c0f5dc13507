// Reads any song of the RCP family: an RCM 2.x song with 18 or 36 tracks
// (.RCP, .R36) or an RCM 3.x song (.G36), told apart by the first bytes
// whatever the file is called. Nothing is copied: the views point into the
// caller's bytes. What is odd about the framing is counted, never fatal.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sqrp::smf {

using FamilyBytes = std::span<const std::uint8_t>;

enum class FamilyKind { unknown, rcp, r36, g36, cm6, gsd };

// What the first bytes say the file is.
[[nodiscard]] FamilyKind family_kind(FamilyBytes bytes);
[[nodiscard]] inline bool is_family_song(FamilyKind k) {
  return k == FamilyKind::rcp || k == FamilyKind::r36 || k == FamilyKind::g36;
}

// Everything the reader and the renderer find odd, counted per kind and
// event code (one line each when shown).
enum class FamilyIssue {
  undefined_code,         // a code with no meaning: nothing sent, its step kept
  timeless_code,          // a code from F0 up with no meaning, or a stray F7: nothing, no time
  data_byte_dropped,      // a value of 0x80 or more: the event was left out
  not_in_midi,            // 99 (a command for the computer) or E5 (key scan): nothing sent
  same_measure_skipped,   // an FC pointing forward, at itself, outside the block or in a loop
  same_measure_number,    // an FC whose measure number disagrees with its offset (the offset is used)
  exclusive_too_long,     // an exclusive or comment longer than the limit was left out
  exclusive_empty,        // an exclusive with no bytes: nothing sent
  de_without_dd,          // a Roland parameter before any base address: nothing sent
  d2_without_d1,          // a Yamaha parameter before any device ID: 10 4C used
  tempo_ignored,          // a tempo change of rate 0 or below 1 BPM
  tempo_gradual,          // a gradual tempo change, played as a jump at its tick
  channel_ignored,        // a channel change above 32
  key_out_of_range,       // a transposed note outside 0-127
  unmatched_repeat,       // a repeat end with no start, or a start never closed
  track_cut,              // the played-event or tick limit cut the track
  block_length_scanned,   // a block that does not end with its end mark: cut at its first FE
  block_length_clamped,   // a block that runs past the end of the file
  block_too_short,        // a block length below its header: no more tracks read
  track_count_odd,        // a track count other than 0, 18 or 36 (2.x) or 18, 36 (3.x)
  tracks_missing,         // the file ends before the stated number of tracks
  timebase_fallback,      // a timebase of 0 or 0x8000 up: division 48
  tempo_zero,             // a header tempo of 0: 120
};
inline constexpr std::size_t kFamilyIssueCount = static_cast<std::size_t>(FamilyIssue::tempo_zero) + 1;

// Issues counted by kind and code; the first of each keeps its track and byte offset.
class FamilyTally {
 public:
  struct Entry {
    FamilyIssue issue;
    int code;             // the event code, or -1 where none applies
    long long count;
    int track;            // 1-based, 0 for the song header
    long long offset;     // byte offset in the file of the first one
  };
  void add(FamilyIssue issue, int code, int track, long long offset) {
    for (Entry& e : entries_)
      if (e.issue == issue && e.code == code) {
        ++e.count;
        return;
      }
    entries_.push_back({issue, code, 1, track, offset});
  }
  const std::vector<Entry>& entries() const { return entries_; }
  long long count(FamilyIssue issue) const {
    long long n = 0;
    for (const Entry& e : entries_)
      if (e.issue == issue) n += e.count;
    return n;
  }

 private:
  std::vector<Entry> entries_;  // at most one per kind and code
};

struct FamilyTrack {
  FamilyBytes block;      // from its length field to its end (FC offsets count from here)
  FamilyBytes events;     // the whole events after the track header
  std::size_t offset = 0; // of the block in the file
  int channel = 0, key_offset = 0, step_offset = 0, mode = 0;
  FamilyBytes comment;
};

// Which control file a header field names.
enum class ControlSlot { cm6 = 0, gsd = 1, gsd_b = 2 };
inline constexpr std::size_t kControlSlots = 3;

struct FamilySong {
  FamilyKind kind = FamilyKind::unknown;
  std::size_t event_size = 4;  // 4 (2.x) or 6 (3.x)
  int division = 48, tempo = 120, numerator = 4, denominator = 4, key = 0, bias = 0;
  FamilyBytes title;
  FamilyBytes memo;               // 12 lines of memo_line bytes
  std::size_t memo_line = 28;
  FamilyBytes slots;              // 8 user exclusive slots of 48 bytes
  std::size_t slot_data = 24, slot_data_size = 24;
  std::array<FamilyBytes, kControlSlots> control_names;  // the raw 16-byte fields; empty when absent
  std::vector<FamilyTrack> tracks;
};

// The song, or kind unknown when the bytes are not a song of the family
// (a control file keeps its kind and has no tracks). Header oddities are
// counted in `tally`.
[[nodiscard]] FamilySong read_family_song(FamilyBytes bytes, FamilyTally& tally);

// A control file name as a header field holds it: cut at the first zero
// byte, spaces trimmed at both ends, only the part after the last '/', '\'
// or ':' (a 0x5C that is the second byte of a Shift-JIS character is not a
// separator). Empty when the field names nothing.
[[nodiscard]] FamilyBytes control_file_name(FamilyBytes field);

}  // namespace sqrp::smf
