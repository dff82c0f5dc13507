#include "convert/partial_exclusive.h"

#include <cstring>

#include "convert/lookahead.h"
#include "driver/console.h"
#include "driver/messages.h"
#include "driver/run_state.h"
#include "rcp/rcp_writer.h"
#include "seq/seq_reader.h"

namespace sqrp {

namespace {
constexpr std::size_t kFirstValue = 8, kValues = 9;

void fill_template(std::array<std::uint8_t, 24>& t, std::uint8_t address_high) {
  t = {0x41, 0x10, 0x16, 0x12, 0x83, address_high, 0x00, 0x04};
  t[17] = 0x84;
  for (std::size_t i = 18; i < 24; ++i) t[i] = 0xF7;
}
}  // namespace

void init_partial_templates(RunState& st) {
  fill_template(st.la_partial_template, 0x10);
  fill_template(st.pcm_partial_template, 0x52);
}

int read_event(RunState& st, SeqEvent& event) {
  if (st.end_of_input_seen) return 0;
  if (st.lookahead.count > 0) {
    event = st.lookahead.pop();
    return 1;
  }
  return read_input(st, event.bytes.data(), SeqEvent::kSize) ? 1 : 0;
}

int register_partial_exclusive(RunState& st, const SeqEvent& event) {
  std::array<std::uint8_t, 24>* tmpl;
  const char* memo;
  if (event.b(2) == 0x10 && event.b(3) == 0x00 && event.b(4) == 0x04) {
    tmpl = &st.la_partial_template;
    memo = "LA PARTIAL";
  } else if (event.b(2) == 0x52 && event.b(3) == 0x00 && event.b(4) == 0x04) {
    tmpl = &st.pcm_partial_template;
    memo = "PCM PARTIAL";
  } else {
    return 0;
  }
  (*tmpl)[kFirstValue] = event.b(5);
  for (std::size_t k = 1; k < kValues; ++k) {
    SeqEvent next;
    if (!read_input(st, next.bytes.data(), SeqEvent::kSize)) {
      st.end_of_input_seen = true;
      return 0;
    }
    st.lookahead.push(next);
    if (next.code() != 0xB4) return 0;
    (*tmpl)[kFirstValue + k] = next.b(5);
  }
  for (int slot = 1; slot <= st.user_exclusive_count; ++slot) {
    RcpUserExclusive u = st.rcp_header.user_exclusive(static_cast<std::size_t>(slot));
    if (std::memcmp(&u.bytes[RcpUserExclusive::kData], tmpl->data(), tmpl->size()) == 0) {
      st.lookahead.clear();
      return slot;
    }
  }
  if (st.user_exclusive_count == static_cast<int>(RcpHeader::kUserExclusiveCount)) {
    report_error(st, msg::kNoUserExclusiveSlot);
    return 0;
  }
  st.lookahead.clear();
  int slot = ++st.user_exclusive_count;
  RcpUserExclusive u;
  std::memset(&u.bytes[RcpUserExclusive::kMemo], ' ', RcpUserExclusive::kMemoSize);
  std::memcpy(&u.bytes[RcpUserExclusive::kMemo], memo, std::strlen(memo));
  std::memcpy(&u.bytes[RcpUserExclusive::kData], tmpl->data(), tmpl->size());
  st.rcp_header.put_user_exclusive(static_cast<std::size_t>(slot), u);
  // A failed rewrite is only a warning: the final header rewrite carries the slot.
  return rewrite_song_header(st, true) == 0 ? slot : 0;
}

}  // namespace sqrp
