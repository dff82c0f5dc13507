#include "convert/rhythm_track.h"

#include <array>
#include <vector>

#include "convert/conversion.h"

namespace sqrp {

namespace {
constexpr int kRhythmTrack = 9;
// Events are gathered and written in blocks of this many.
constexpr std::size_t kWriteBlock = 1024;

class RhythmTrackWriter {
 public:
  explicit RhythmTrackWriter(Conversion& c) : c_(c) { pending_.reserve(kWriteBlock); }

  // Adds one event, keeping room in the 16-bit length for the end mark.
  [[nodiscard]] bool add(const RcpEvent& e) {
    const bool end_mark = e == kEndMark;
    if (length_ + RcpEvent::kSize * (end_mark ? 1 : 2) > kMaxTrackBlock) {
      c_.report.error(msg::kTrackTooLong, {num(kRhythmTrack), num(static_cast<long long>(kMaxTrackBlock))});
      return false;
    }
    pending_.push_back(e);
    length_ += RcpEvent::kSize;
    return pending_.size() < kWriteBlock || write_pending();
  }
  [[nodiscard]] bool write_pending() {
    const bool ok = c_.out.write_events(pending_);
    pending_.clear();
    return ok;
  }
  std::size_t length() const { return length_; }

 private:
  Conversion& c_;
  std::vector<RcpEvent> pending_;
  std::size_t length_ = RcpTrackHeader::kSize;
};

// What a slot of a pattern plays: the same at every step.
enum class SlotSound : std::uint8_t { none, note, too_high };

// Codes from 0x80 up are commands in a track block: such a note stays
// silent, and the first step that would sound one says so.
void warn_too_high_once(Conversion& c, std::uint8_t instrument, std::uint8_t note) {
  if (!c.rhythm_note_warned) {
    c.rhythm_note_warned = true;
    c.report.warning(msg::kRhythmNoteTooHigh, {num(instrument + 1), num(note)});
  }
}

bool write_pattern_call(Conversion& c, RhythmTrackWriter& w, const RhythmPattern& p, std::uint8_t velocity) {
  if (p.step_count > RhythmPattern::kMaxSteps || p.step_count < 0) {
    c.report.show(msg::kAllShot, {num(p.step_count)});
    c.report.error(msg::kCorruptData);
    const auto& store = c.patterns.callable;
    for (std::size_t i = 0; i < 35; ++i)
      c.report.show(msg::kPatternSlot, {num(static_cast<long long>(i)), ptr(i < store.size() ? &store[i] : nullptr)});
    return false;
  }
  // Each slot's note and each level's velocity are looked up once per call.
  std::array<std::uint8_t, 12> notes{};
  std::array<SlotSound, 12> sound{};
  for (std::size_t slot = 0; slot < 12; ++slot) {
    const std::uint8_t instrument = p.instruments[slot];
    if (instrument >= kRhythmInstrumentCount) continue;  // no such instrument
    notes[slot] = c.rhythm_table[instrument].note;
    sound[slot] = notes[slot] < 0x80 ? SlotSound::note : SlotSound::too_high;
  }
  std::array<std::uint8_t, 8> velocities{};
  for (std::size_t level = 0; level < velocities.size(); ++level)
    velocities[level] = rhythm_velocity(static_cast<int>(level), velocity);
  for (int s = 0; s < p.step_count; ++s) {
    const RhythmStep& step = p.steps[static_cast<std::size_t>(s)];
    // A slot sounds when its level is set and it names a playable instrument.
    std::array<bool, 12> sounds{};
    int last = -1;
    for (std::size_t slot = 0; slot < 12; ++slot) {
      if (step.levels[slot] == 0) continue;
      if (sound[slot] == SlotSound::note) {
        sounds[slot] = true;
        last = static_cast<int>(slot);
      } else if (sound[slot] == SlotSound::too_high) {
        warn_too_high_once(c, p.instruments[slot], notes[slot]);
      }
    }
    if (last < 0) {
      if (!w.add(make_event(0x00, step.step, 0x00, 0x00))) return false;
      continue;
    }
    for (std::size_t slot = 0; slot <= static_cast<std::size_t>(last); ++slot) {
      if (!sounds[slot]) continue;
      const std::uint8_t level = step.levels[slot];  // three bits when read from a song
      RcpEvent note = make_event(notes[slot], static_cast<int>(slot) == last ? step.step : 0, 1,
                                 level < velocities.size() ? velocities[level] : rhythm_velocity(level, velocity));
      if (!w.add(note)) return false;
    }
  }
  return w.add(kMeasureEnd);
}

}  // namespace

std::uint8_t rhythm_velocity(int level, std::uint8_t velocity) {
  int v = static_cast<int>(level * (velocity / 6.0));
  return static_cast<std::uint8_t>(v > 127 ? 127 : v);
}

bool build_rhythm_track(Conversion& c) {
  const std::uint64_t block_start = c.out.position();
  const SeqTrackRecord record = c.seq_header.track_record(SeqHeader::kRhythmRecord, c.towns_layout);
  RcpTrackHeader header = make_track_header(kRhythmTrack, 0x80, 0x80, record.channel(), record.name_and_comment());
  if (!c.out.write(header) || !c.out.flush()) return false;
  RhythmTrackWriter w(c);
  for (;;) {
    SeqRhythmEntry entry;
    if (!c.in.read(entry)) {
      c.report.error(msg::kCannotRead);
      return false;
    }
    const int n = entry.pattern_number();
    if (n == 0xFF || n == 0 || n > c.patterns.pattern_count) break;
    if (!write_pattern_call(c, w, c.patterns.callable[static_cast<std::size_t>(n - 1)], entry.velocity()) ||
        !w.write_pending())
      return false;
  }
  if (!w.add(kEndMark) || !w.write_pending()) return false;
  return c.out.patch_track_header(block_start, header, static_cast<std::uint16_t>(w.length()));
}

}  // namespace sqrp
