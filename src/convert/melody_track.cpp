/*
 * Turns one melody track of the song into one block of the output. The track's header goes out
 * first with a zero length; events are then read one by one, translated into a list in memory,
 * adjusted by the gate pass and written, and the header is patched with the real length. What must
 * be remembered between events, such as the last Roland address, lives in a state object built
 * anew for each track, while the event list, the lookahead queue and the report belong to the
 * conversion and are shared.
 */
#include "convert/melody_track.h"

#include <algorithm>
#include <array>
#include <new>

#include "convert/conversion.h"
#include "convert/gate_pass.h"
#include "convert/partial_exclusive.h"

namespace sqrp {

namespace {
// The single-precision number nearest to 1.27 (0x3FA28F5C), multiplied in double.
constexpr float kVelocityFactor = 1.27f;
// Events of a block, the end mark included.
constexpr std::size_t kMaxTrackEvents = (kMaxTrackBlock - RcpTrackHeader::kSize) / RcpEvent::kSize;
}  // namespace

// Scales by the factor, cuts off the fraction and caps at 127. The factor lies slightly below
// 1.27, so 100 gives 126 and not 127; 101 gives 128, capped to 127. Bit 7 of the argument is
// ignored, which keeps the index inside the table.
std::uint8_t note_velocity(std::uint8_t b3) {
  // Worked out once for each of the 128 values, with the same arithmetic.
  static constexpr auto kVelocities = [] {
    std::array<std::uint8_t, 128> t{};
    for (int v = 0; v < 128; ++v) {
      const int velocity = static_cast<int>(static_cast<double>(kVelocityFactor) * v);
      t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(velocity > 127 ? 127 : velocity);
    }
    return t;
  }();
  return kVelocities[b3 & 0x7F];
}

// The output code for a parameter number in two bytes, high part first, or 0 when there is none: 4
// and 1 give 0xC3, 4 and 4 give 0. The caller relies on 0 never being a valid code.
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

namespace {

// State carried from event to event within one track. too_long and failed are only set here; the
// reading loop looks at them after each converted event and ends the track.
struct TrackState {
  Conversion& c;
  int track;
  EventList& events;
  int measure_number = 1;
  std::uint8_t last_roland_address = 0;
  // After a partial-reserve call: the run's address, whose base address the
  // next Roland parameter must set again.
  bool base_address_pending = false;
  std::uint8_t pending_high = 0, pending_middle = 0;
  bool device_named = false;
  bool too_long = false;
  bool failed = false;

  // Drops the event and sets too_long once only the end mark's place is left. The memory limit
  // holds for the end mark too, and exceeding it leaves the whole conversion by exception.
  void push(const RcpEvent& e, bool end_mark = false) {
    // Room is kept for the end mark.
    if (!end_mark && events.size() + 1 >= kMaxTrackEvents) {
      too_long = true;
      return;
    }
    try {
      if (events.size() >= c.options.event_node_limit) throw std::bad_alloc();
      events.push_back(e);
    } catch (const std::bad_alloc&) {
      c.report.always(msg::kOutOfMemory);
      throw ConversionAbort{};
    }
  }
  // The first 0xDD or 0xDE of a track is preceded by the Roland device event, so these codes must
  // be added through here and not by push.
  void append(std::uint8_t code, std::uint8_t step, std::uint8_t p0, std::uint8_t p1) {
    if ((code == 0xDD || code == 0xDE) && !device_named) {
      device_named = true;
      push(kRolandDevice);
    }
    push(make_event(code, step, p0, p1));
  }
  // Keeps the time of an event that is left out, so that later events do not move; a step of 0
  // needs no event.
  void rest_or_nothing(std::uint8_t step) {
    if (step != 0) append(0x00, step, 0x00, 0x00);
  }
  void uninterpretable(const SeqEvent& e) {
    c.report.error(msg::kUninterpretable, {num(track), num(measure_number)});
    if (c.report.messages_on())  // -d: not even the arguments are made
      c.report.show(msg::kEventBytes, {num(e.b(0)), num(e.b(1)), num(e.b(2)), num(e.b(3)), num(e.b(4)), num(e.b(5)),
                                       num(e.b(6)), num(e.b(7))});
    c.report.wait_for_key();
  }
  void unsupported_tx(const SeqEvent& e) {
    c.report.error(msg::kUnsupportedTx);
    c.report.show(msg::kTxBytes, {num(e.b(2)), num(e.b(3)), num(e.b(4)), num(e.b(5))});
    c.report.show(msg::kPressKey);
    c.report.wait_for_key();
  }
  // The address event has step 0 and the data event carries the whole step, so the pair lasts as
  // long as the single event it stands for.
  void roland_fallback(const SeqEvent& e) {
    append(0xDD, 0, e.b(2), e.b(3));
    append(0xDE, e.b(1), e.b(4), e.b(5));
    last_roland_address = e.b(4);
    base_address_pending = false;
  }
  void partial_reserve(const SeqEvent& e);
  void convert(const SeqEvent& e);
};

void TrackState::partial_reserve(const SeqEvent& e) {
  if (!c.options.no_user_exclusive) {
    PartialCall call = register_partial_exclusive(c, e);
    if (call.failed) {
      failed = true;
      return;
    }
    // A slot of 0 means that no call can be made, and the event is then written as plain Roland
    // parameters.
    if (call.slot) {
      // The call takes the time of the nine events it replaces.
      unsigned rest = call.total_step;
      const std::uint8_t first = static_cast<std::uint8_t>(std::min(rest, 255u));
      append(static_cast<std::uint8_t>(0x8F + call.slot), first, 0, 0);
      rest -= first;
      // A step is one byte, so a longer time is continued in rests: 600 becomes 255 on the call,
      // then rests of 255 and 90.
      while (rest > 0) {
        const std::uint8_t s = static_cast<std::uint8_t>(std::min(rest, 255u));
        append(0x00, s, 0, 0);
        rest -= s;
      }
      // The run's last value went to low address +8.
      last_roland_address = static_cast<std::uint8_t>(e.b(4) + 8);
      base_address_pending = true;
      pending_high = e.b(2);
      pending_middle = e.b(3);
      return;
    }
  }
  roland_fallback(e);
}

void TrackState::convert(const SeqEvent& e) {
  const ConversionOptions& o = c.options;
  const std::uint8_t code = e.code(), b1 = e.b(1), b2 = e.b(2), b3 = e.b(3), b4 = e.b(4), b5 = e.b(5);
  if (code < 0x80) {
    append(code, b1, b2, note_velocity(b3));
    return;
  }
  switch (code) {
    case 0x80:
      c.report.set_measure(++measure_number);
      append(0xFD, 0, 0, 0);
      return;
    case 0x81:
    case 0xC2:
      return;
    case 0x90: append(0xF9, 0, 0, 0); return;
    case 0x91: append(0xF8, b1, 0, 0); return;
    case 0xA0: append(0xEC, b1, map_program(c.programs, track, b2), 0); return;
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
      // Skipped or unsupported, the event still leaves its time behind as a rest.
      if (o.skip_tx) {
        rest_or_nothing(b1);
      } else if (std::uint8_t tx = tx_code(b2, b3)) {
        append(tx, b1, b4, b5);
      } else {
        unsupported_tx(e);
        rest_or_nothing(b1);
      }
      return;
    case 0xB3:
      if (o.skip_mt32)
        rest_or_nothing(b1);
      else
        partial_reserve(e);
      return;
    case 0xB4:
      if (o.skip_mt32) {
        rest_or_nothing(b1);
        return;
      }
      if (base_address_pending) {
        append(0xDD, 0, pending_high, pending_middle);
        base_address_pending = false;
      }
      // The event holds no address of its own: it goes one past the last one used. After a call
      // for a run starting at 0x10 the last address is 0x18, so this parameter goes to 0x19.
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

// False when the output refuses data, the input ends before the track's end mark, a
// partial-reserve call fails or the track is too long.
bool convert_melody_track(Conversion& c, int track) {
  // Taken before the header is written, since the patch at the end needs the place where the block
  // starts.
  const std::uint64_t block_start = c.out.position();
  const SeqTrackRecord record = c.seq_header.track_record(track - 1, c.towns_layout);
  RcpTrackHeader header = make_track_header(track, 0, 0, record.channel(), record.name_and_comment());
  // A header the output refuses fails the track before its section is read.
  if (!c.out.write(header) || !c.out.flush()) return false;

  c.track_events.clear();
  c.track_events.reserve(std::min(kMaxTrackEvents, c.options.event_node_limit));
  TrackState t{c, track, c.track_events};
  // One less than the block holds, for the end mark. At this limit the fast loop stops and the
  // next event takes the ordinary path, where push reports the problem.
  const std::size_t room_limit = std::min(kMaxTrackEvents - 1, c.options.event_node_limit);
  for (;;) {
    // Notes, most of a track, go straight from the read-ahead block while no
    // event is held back: each becomes one event, and the room left for it
    // is counted once (the reserve above covers it).
    if (c.lookahead.count == 0 && !c.end_of_input_seen && t.events.size() < room_limit) {
      const std::span<const std::uint8_t> ahead = c.in.ahead();
      // Whole events only; one cut off by the end of the read-ahead block is left to read_event.
      const std::size_t whole = std::min(ahead.size() / SeqEvent::kSize, room_limit - t.events.size());
      const std::uint8_t* const b = ahead.data();
      std::size_t n = 0;
      for (; n < whole; ++n) {
        const std::uint8_t* const e = b + n * SeqEvent::kSize;
        // Anything but a note stays unread, because only the notes counted in n are taken from the
        // input below.
        if (e[0] >= 0x80) break;
        t.events.push_back(make_event(e[0], e[1], e[2], note_velocity(e[3])));
      }
      c.in.take(n * SeqEvent::kSize);
    }
    SeqEvent e;
    if (!read_event(c, e)) {
      // The track's end mark is missing: say where the song ran out.
      c.report.error(msg::kSongEndsInTrack, {num(track), num(c.in.cut_at()), num(c.in.offset())});
      return false;
    }
    if (e.code() == 0xFF) break;
    t.convert(e);
    if (t.failed) return false;
    if (t.too_long) {
      c.report.error(msg::kTrackTooLong, {num(track), num(static_cast<long long>(kMaxTrackBlock))});
      return false;
    }
  }
  // The end mark must be in place before the gate pass, which leaves the last event alone; without
  // it the last real event would be passed over.
  t.push(kEndMark, true);
  adjust_repeated_gates(t.events);
  const std::size_t length = RcpTrackHeader::kSize + RcpEvent::kSize * t.events.size();
  return c.out.write_events(t.events) &&
         c.out.patch_track_header(block_start, header, static_cast<std::uint16_t>(length));
}

}  // namespace sqrp
