#include "tables/rhythm_table.h"

#include <cstring>

#include "driver/console.h"
#include "driver/data_file.h"
#include "driver/messages.h"
#include "driver/run_state.h"
#include "rcp/rcp_writer.h"

namespace sqrp {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

bool scan_number(const char*& text, std::uint32_t& value) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  std::uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + static_cast<std::uint32_t>(*p++ - '0');
  value = negative ? 0u - v : v;
  text = p;
  return true;
}

bool scan_two_numbers(const char* text, std::uint8_t& first, std::uint8_t& second) {
  std::uint32_t a, b;
  if (!scan_number(text, a) || !scan_number(text, b)) return false;
  first = static_cast<std::uint8_t>(a & 0xFF);
  second = static_cast<std::uint8_t>(b & 0xFF);
  return true;
}

void reset_rhythm_table(RunState& st) {
  for (int i = 0; i < kRhythmInstrumentCount; ++i) {
    st.rhythm_table[static_cast<std::size_t>(i)] = RhythmInstrument{};
    st.rhythm_table[static_cast<std::size_t>(i)].index = static_cast<std::uint8_t>(i);
  }
}

int load_rhythm_table(RunState& st) {
  auto file = open_data_file(st, st.options.rhythm_file_name);
  if (!file) {
    report_error(st, msg::kRhythmTableOpen);
    return 1;
  }
  for (int line = 1; line <= kRhythmInstrumentCount; ++line) {
    char buffer[80] = {};
    if (!platform::read_text_line(*file, buffer, sizeof buffer)) break;
    std::size_t n = 16;
    for (std::size_t k = 0; k < 16; ++k)
      if (buffer[k] == '\t') {
        n = k;
        break;
      }
    RhythmInstrument& e = st.rhythm_table[static_cast<std::size_t>(line - 1)];
    if (!scan_two_numbers(buffer + n + 1, e.gate, e.note)) {
      report_error(st, msg::kRhythmTableSyntax, {num(line)});
      return 1;
    }
    e.name.fill(0);
    std::memcpy(e.name.data(), buffer, n < 12 ? n : 12);
  }
  return 0;
}

void count_instrument_usage(RunState& st, const std::array<std::uint8_t, 12>& instruments) {
  for (std::uint8_t k : instruments) {
    if (k >= kRhythmInstrumentCount) continue;  // no such instrument
    if (st.rhythm_table[k].usage < 65535) ++st.rhythm_table[k].usage;
  }
}

int choose_rhythm_definitions(RunState& st) {
  RhythmTable& t = st.rhythm_table;
  // The exchange order decides which of equal counts survive; keep it exactly.
  for (std::size_t i = 0; i < 69; ++i)
    for (std::size_t j = i + 1; j < 70; ++j)
      if (t[i].usage < t[j].usage) std::swap(t[i], t[j]);
  for (std::size_t base : {std::size_t{0}, std::size_t{16}})
    for (std::size_t i = base; i < base + 15; ++i)
      for (std::size_t j = i + 1; j < base + 16; ++j)
        if (t[i].index > t[j].index) std::swap(t[i], t[j]);
  for (std::size_t i = 0; i < RcpHeader::kRhythmDefinitionCount; ++i) {
    RcpRhythmDefinition d;
    d.bytes.fill(' ');
    for (std::size_t k = 0; k < 12 && t[i].name[k] != 0; ++k) d.bytes[RcpRhythmDefinition::kName + k] = t[i].name[k];
    d.bytes[RcpRhythmDefinition::kKey] = t[i].note;
    d.bytes[RcpRhythmDefinition::kGate] = t[i].gate;
    st.rcp_header.put_rhythm_definition(i, d);
  }
  return rewrite_song_header(st, false);
}

}  // namespace sqrp
