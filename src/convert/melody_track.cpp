#include "convert/melody_track.h"

#include <cstring>
#include <new>

#include "convert/gate_pass.h"
#include "convert/lookahead.h"
#include "convert/partial_exclusive.h"
#include "driver/console.h"
#include "driver/messages.h"
#include "driver/run_state.h"
#include "rcp/rcp_writer.h"
#include "tables/program_map.h"

namespace sqrp {

namespace {
// The single-precision number nearest to 1.27 (0x3FA28F5C), multiplied in double.
constexpr float kVelocityFactor = 1.27f;
constexpr std::size_t kMaxTrackEvents = (kMaxTrackBlock - RcpTrackHeader::kSize) / RcpEvent::kSize;
}  // namespace

std::uint8_t note_velocity(std::uint8_t b3) {
  int v = b3 & 0x7F;
  int velocity = static_cast<int>(static_cast<double>(kVelocityFactor) * v);
  return static_cast<std::uint8_t>(velocity > 127 ? 127 : velocity);
}

std::uint8_t tx_code(std::uint8_t b2, std::uint8_t b3) {
  switch (b2) {
    case 0: return b3 == 0 ? 0xC1 : 0;
    case 1: return b3 == 0 ? 0xC2 : 0;
    case 2: return b3 == 0 ? 0xC0 : 0;
    case 4: {
      static constexpr std::uint8_t codes[] = {0xC9, 0xC3, 0xC7, 0xC8};
      return b3 < 4 ? codes[b3] : 0;
    }
    case 6: {
      static constexpr std::uint8_t codes[] = {0xCD, 0xCE, 0xCF, 0xCC};
      return b3 < 4 ? codes[b3] : 0;
    }
    default: return 0;
  }
}

RcpEvent& new_event_node(RunState& st, EventList& list) {
  try {
    if (list.size() >= st.event_node_limit) throw std::bad_alloc();
    return list.emplace_back();
  } catch (const std::bad_alloc&) {
    print_always(st, msg::kOutOfMemory);
    throw ConversionAbort{};
  }
}

int write_event_list(RunState& st, EventList& list) {
  bool ok = list.empty() || write_record(st, list.data(), list.size() * RcpEvent::kSize);
  EventList().swap(list);  // released whether or not the write succeeded
  return ok ? 0 : 1;
}

void warn_unsupported_tx(RunState& st, const SeqEvent& event) {
  report_error(st, msg::kUnsupportedTx);
  show_message(st, msg::kTxBytes, {num(event.b(2)), num(event.b(3)), num(event.b(4)), num(event.b(5))});
  show_message(st, msg::kPressKey);
  wait_for_key(st);
}

namespace {

struct TrackState {
  RunState& st;
  int track;
  EventList events;
  int measure_number = 1;
  std::uint8_t last_roland_address = 0;
  bool too_long = false;

  void append(std::uint8_t code, std::uint8_t step, std::uint8_t p0, std::uint8_t p1) {
    if (events.size() >= kMaxTrackEvents) {
      too_long = true;
      return;
    }
    new_event_node(st, events) = make_event(code, step, p0, p1);
  }
  void rest_or_nothing(std::uint8_t step) {
    if (step != 0) append(0x00, step, 0x00, 0x00);
  }
  void uninterpretable(const SeqEvent& e) {
    report_error(st, msg::kUninterpretable, {num(track), num(measure_number)});
    for (std::uint8_t b : e.bytes) show_message(st, msg::kHexByte, {num(b)});
    show_message(st, msg::kNewline);
    wait_for_key(st);
  }
  void roland_fallback(const SeqEvent& e) {
    append(0xDD, 0, e.b(2), e.b(3));
    append(0xDE, e.b(1), e.b(4), e.b(5));
    last_roland_address = e.b(4);
  }
  void convert(const SeqEvent& e);
};

void TrackState::convert(const SeqEvent& e) {
  const Options& o = st.options;
  const std::uint8_t code = e.code(), b1 = e.b(1), b2 = e.b(2), b3 = e.b(3), b4 = e.b(4), b5 = e.b(5);
  if (code < 0x80) {
    append(code, b1, b2, note_velocity(b3));
    return;
  }
  switch (code) {
    case 0x80:
      ++measure_number;
      append(0xFD, 0, 0, 0);
      return;
    case 0x81:
    case 0xC2:
      return;
    case 0x90: append(0xF9, 0, 0, 0); return;
    case 0x91: append(0xF8, b1, 0, 0); return;
    case 0xA0: append(0xEC, b1, map_program(st, track, b2), 0); return;
    case 0xA1: append(0xEB, b1, b2, b3); return;
    case 0xA2: append(0xEA, b1, b2, 0); return;
    case 0xA3: append(0xED, b1, b2, b3); return;
    case 0xA4: append(0xEE, b1, b2, b3); return;
    case 0xB0:
    case 0xB1:
      if (o.skip_fb01)
        rest_or_nothing(b1);
      else
        append(code == 0xB0 ? 0xC5 : 0xC6, b1, b4, b5);
      return;
    case 0xB2:
      if (o.skip_tx) {
        rest_or_nothing(b1);
      } else if (std::uint8_t c = tx_code(b2, b3)) {
        append(c, b1, b4, b5);
      } else {
        warn_unsupported_tx(st, e);
        rest_or_nothing(b1);
      }
      return;
    case 0xB3:
      if (o.skip_mt32) {
        rest_or_nothing(b1);
        return;
      }
      if (!o.no_user_exclusive) {
        if (int slot = register_partial_exclusive(st, e)) {
          append(static_cast<std::uint8_t>(0x8F + slot), 0, 0, 0);
          return;
        }
      }
      roland_fallback(e);
      return;
    case 0xB4:
      if (o.skip_mt32) {
        rest_or_nothing(b1);
        return;
      }
      ++last_roland_address;
      append(0xDE, b1, last_roland_address, b5);
      return;
    case 0xC0: append(0xE6, b1, b2, 0); return;
    case 0xC1: append(0xE7, b1, b2, b3); return;
    case 0xFD:
      if (b3 >= 1 && b3 <= 3)
        rest_or_nothing(b1);
      else
        uninterpretable(e);
      return;
    default:
      uninterpretable(e);
      return;
  }
}

}  // namespace

int convert_melody_track(RunState& st, int track) {
  const long block_start = output_position(st);
  SeqTrackRecord record = st.seq_header.track_record(track - 1, st.towns_layout);
  RcpTrackHeader header = make_track_header(track, 0, 0, &record);
  if (!write_record(st, header.bytes.data(), header.bytes.size())) return 1;

  TrackState t{st, track, {}};
  for (;;) {
    SeqEvent e;
    if (!read_event(st, e)) return 1;
    if (e.code() == 0xFF) break;
    t.convert(e);
    if (t.too_long) break;
  }
  if (!t.too_long) t.append(0xFE, 0xFE, 0xFE, 0xFE);
  if (t.too_long) {
    report_error(st, msg::kTrackTooLong, {num(track), num(static_cast<long long>(kMaxTrackBlock))});
    return 1;
  }
  adjust_repeated_gates(t.events);
  const std::size_t length = RcpTrackHeader::kSize + RcpEvent::kSize * t.events.size();
  if (write_event_list(st, t.events) != 0) return 1;
  return patch_track_header(st, block_start, header, static_cast<std::uint16_t>(length));
}

}  // namespace sqrp
