#include "convert/rhythm_track.h"

#include "driver/console.h"
#include "driver/messages.h"
#include "driver/run_state.h"
#include "rcp/rcp_writer.h"
#include "seq/seq_reader.h"

namespace sqrp {

namespace {
constexpr int kRhythmTrack = 9;

// Writes one event of track 9, keeping the block within its 16-bit length.
bool write_rhythm_event(RunState& st, std::size_t& length, const RcpEvent& e) {
  if (length + RcpEvent::kSize > kMaxTrackBlock) {
    report_error(st, msg::kTrackTooLong, {num(kRhythmTrack), num(static_cast<long long>(kMaxTrackBlock))});
    return false;
  }
  if (!write_record(st, e.bytes.data(), RcpEvent::kSize)) return false;
  length += RcpEvent::kSize;
  return true;
}

}  // namespace

int write_pattern_call(RunState& st, std::size_t& length, const RhythmPattern& p, std::uint8_t velocity) {
  if (p.step_count > RhythmPattern::kMaxSteps || p.step_count < 0) {
    show_message(st, msg::kAllShot, {num(p.step_count)});
    report_error(st, msg::kCorruptData);
    for (std::size_t i = 0; i < 35; ++i)
      show_message(st, msg::kPatternSlot,
                   {num(static_cast<long long>(i)), ptr(i < st.pattern_store.size() ? &st.pattern_store[i] : nullptr)});
    return 1;
  }
  for (int s = 0; s < p.step_count; ++s) {
    const RhythmStep& step = p.steps[static_cast<std::size_t>(s)];
    // A slot sounds when its level is set and it names an instrument of the table.
    auto sounds = [&](std::size_t slot) {
      return step.levels[slot] != 0 && p.instruments[slot] < kRhythmInstrumentCount;
    };
    int last = -1;
    for (std::size_t slot = 0; slot < 12; ++slot)
      if (sounds(slot)) last = static_cast<int>(slot);
    if (last < 0) {
      if (!write_rhythm_event(st, length, make_event(0x00, step.step, 0x00, 0x00))) return 1;
      continue;
    }
    for (std::size_t slot = 0; slot <= static_cast<std::size_t>(last); ++slot) {
      if (!sounds(slot)) continue;
      RcpEvent note = make_event(st.rhythm_table[p.instruments[slot]].note,
                                 static_cast<int>(slot) == last ? step.step : 0, 1,
                                 rhythm_velocity(step.levels[slot], velocity));
      if (!write_rhythm_event(st, length, note)) return 1;
    }
  }
  return write_rhythm_event(st, length, kMeasureEnd) ? 0 : 1;
}

std::uint8_t rhythm_velocity(int level, std::uint8_t velocity) {
  int v = static_cast<int>(level * (velocity / 6.0));
  return static_cast<std::uint8_t>(v > 127 ? 127 : v);
}

int build_rhythm_track(RunState& st) {
  const long block_start = output_position(st);
  SeqTrackRecord record = st.seq_header.track_record(SeqHeader::kRhythmRecord, st.towns_layout);
  RcpTrackHeader header = make_track_header(kRhythmTrack, 0x80, 0x80, &record);
  if (!write_record(st, header.bytes.data(), header.bytes.size())) return 1;
  std::size_t length = RcpTrackHeader::kSize;
  for (;;) {
    SeqRhythmEntry entry;
    if (!read_input(st, entry.bytes.data(), SeqRhythmEntry::kSize)) {
      report_error(st, msg::kCannotRead);
      return 1;
    }
    const int n = entry.pattern_number();
    if (n == 0xFF || n == 0 || n > st.pattern_count) break;
    if (write_pattern_call(st, length, st.pattern_store[static_cast<std::size_t>(n - 1)], entry.velocity()) != 0) return 1;
  }
  if (!write_rhythm_event(st, length, kEndMark)) return 1;
  return patch_track_header(st, block_start, header, static_cast<std::uint16_t>(length));
}

}  // namespace sqrp
