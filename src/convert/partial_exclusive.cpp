/*
 * Turns a run of one 0xB3 event and eight 0xB4 events into a user exclusive message that the track
 * can call by slot number. The templates must be filled in before the first run; each run then
 * writes its nine values into one of them and looks for the same message in the header before
 * taking a new slot. When no slot results, the events read ahead stay queued for read_event.
 */
#include "convert/partial_exclusive.h"

#include <cstring>

namespace sqrp {

namespace {
constexpr std::size_t kFirstValue = 8, kValues = 9;

void fill_template(std::array<std::uint8_t, 24>& t, std::uint8_t address_high) {
  // DT1 to the MT-32 at address high 00 04; 0x83 and 0x84 stand for the
  // sum and checksum that the reader fills in.
  t = {0x41, 0x10, 0x16, 0x12, 0x83, address_high, 0x00, 0x04};
  // The nine values take bytes 8 to 16, so the checksum's place is 8 + 9 = 17.
  t[17] = 0x84;
  for (std::size_t i = 18; i < 24; ++i) t[i] = 0xF7;
}
}  // namespace

void init_partial_templates(Conversion& c) {
  fill_template(c.la_partial_template, 0x10);
  fill_template(c.pcm_partial_template, 0x52);
}

PartialCall register_partial_exclusive(Conversion& c, const SeqEvent& event) {
  std::array<std::uint8_t, 24>* tmpl;
  const char* memo;
  if (event.b(2) == 0x10 && event.b(3) == 0x00 && event.b(4) == 0x04) {
    tmpl = &c.la_partial_template;
    memo = "LA PARTIAL";
  } else if (event.b(2) == 0x52 && event.b(3) == 0x00 && event.b(4) == 0x04) {
    tmpl = &c.pcm_partial_template;
    memo = "PCM PARTIAL";
  } else {
    return {};
  }
  PartialCall call;
  call.total_step = event.step();
  bool placeholder = event.b(5) >= 0x80;
  (*tmpl)[kFirstValue] = event.b(5);
  // Reading past the queue keeps the order because the queue is empty here: only the last event
  // queued can be other than 0xB4, so an 0xB3 is popped last.
  for (std::size_t k = 1; k < kValues; ++k) {
    SeqEvent next;
    if (!c.in.read(next)) {
      c.end_of_input_seen = true;
      return {};
    }
    c.lookahead.push(next);
    // Queued before this test, so the event that breaks the run is still converted.
    if (next.code() != 0xB4) return {};
    (*tmpl)[kFirstValue + k] = next.b(5);
    placeholder = placeholder || next.b(5) >= 0x80;
    call.total_step += next.step();
  }
  // Bytes 0x80-0x84 in exclusive data stand for computed values to every
  // reader, so such a run keeps its Roland events.
  if (placeholder) return {};
  for (int slot = 1; slot <= c.user_exclusive_count; ++slot) {
    RcpUserExclusive u = c.rcp_header.user_exclusive(static_cast<std::size_t>(slot));
    if (std::memcmp(&u.bytes[RcpUserExclusive::kData], tmpl->data(), tmpl->size()) == 0) {
      // The call covers these eight events, so they must not be converted as well.
      c.lookahead.clear();
      call.slot = slot;
      return call;
    }
  }
  if (c.user_exclusive_count == static_cast<int>(RcpHeader::kUserExclusiveCount)) {
    c.report.error(msg::kNoUserExclusiveSlot);
    return {};
  }
  c.lookahead.clear();
  int slot = ++c.user_exclusive_count;
  RcpUserExclusive u;
  std::memset(&u.bytes[RcpUserExclusive::kMemo], ' ', RcpUserExclusive::kMemoSize);
  std::memcpy(&u.bytes[RcpUserExclusive::kMemo], memo, std::strlen(memo));
  std::memcpy(&u.bytes[RcpUserExclusive::kData], tmpl->data(), tmpl->size());
  c.rcp_header.put_user_exclusive(static_cast<std::size_t>(slot), u);
  if (!c.out.rewrite_header(c.rcp_header, true)) {
    call.failed = true;
    return call;
  }
  call.slot = slot;
  return call;
}

}  // namespace sqrp
