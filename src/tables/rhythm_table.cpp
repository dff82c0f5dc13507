/*
 * Turns the text of a rhythm definition file into a table and picks the instruments for the output
 * header. rhythm_table_text settles the encoding, parse_rhythm_table fills one entry a line, and
 * the usage counts then decide the final order. Counting has to come before the choice, because it
 * addresses entries by position and the sorting moves them.
 */
#include "tables/rhythm_table.h"

#include <cstring>
#include <utility>

#include "tables/text_lines.h"
#include "sqrp/text.h"

namespace sqrp {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

// Moves `text` past the number and sets `value` only on success, so a failed read leaves both as
// they were.
bool scan_number(const char*& text, std::uint32_t& value) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  // Unsigned arithmetic wraps instead of overflowing: 4294967297 gives 1, and -1 gives 0xFFFFFFFF.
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

RhythmTable empty_rhythm_table() {
  RhythmTable t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i].index = static_cast<std::uint8_t>(i);
  return t;
}

RhythmTableText rhythm_table_text(std::string_view text) {
  RhythmTableText r;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const bool marked = text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (marked) text.remove_prefix(kByteOrderMark.size());
  r.was_utf8 = marked || (text::is_valid_utf8(text) && text::has_multibyte_utf8(text));
  if (!r.was_utf8) {
    r.text = std::string(text);
    return r;
  }
  // Line by line, so that a character with no form is named by its line.
  int line = 1;
  for (std::size_t at = 0; at < text.size(); ++line) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const text::Cp932Encoded encoded = text::utf8_to_cp932(text.substr(at, end - at));
    if (encoded.unmappable > 0) r.unmappable_lines.push_back(line);
    r.text += encoded.bytes;
    at = end;
  }
  return r;
}

ParsedRhythmTable parse_rhythm_table(std::string_view text) {
  ParsedRhythmTable r;
  TextLines lines(text);
  for (int line = 1; line <= kRhythmInstrumentCount; ++line) {
    char buffer[80] = {};
    if (!lines.next(buffer, sizeof buffer)) break;
    // Without a tab in the first 16 bytes the numbers are read from byte 17. The buffer is
    // zero-filled, so a shorter line yields an empty string there and is reported as bad.
    std::size_t n = 16;
    for (std::size_t k = 0; k < 16; ++k)
      if (buffer[k] == '\t') {
        n = k;
        break;
      }
    RhythmInstrument& e = r.table[static_cast<std::size_t>(line - 1)];
    if (!scan_two_numbers(buffer + n + 1, e.gate, e.note)) {
      r.bad_line = line;
      return r;
    }
    e.name.fill(0);
    std::memcpy(e.name.data(), buffer, n < 12 ? n : 12);
  }
  return r;
}

void count_instrument_usage(RhythmTable& table, const std::array<std::uint8_t, 12>& instruments) {
  for (std::uint8_t k : instruments) {
    if (k >= kRhythmInstrumentCount) continue;  // no such instrument
    // Stops at 65535, since wrapping to 0 would sort a much used instrument as unused.
    if (table[k].usage < 65535) ++table[k].usage;
  }
}

void choose_rhythm_definitions(RhythmTable& t) {
  // The exchange order decides which of equal counts survive; keep it exactly.
  for (std::size_t i = 0; i < 69; ++i)
    for (std::size_t j = i + 1; j < 70; ++j)
      if (t[i].usage < t[j].usage) std::swap(t[i], t[j]);
  // Restores file order within ranks 1-16 and 17-32 separately, so no entry crosses from one half
  // to the other.
  for (std::size_t base : {std::size_t{0}, std::size_t{16}})
    for (std::size_t i = base; i < base + 15; ++i)
      for (std::size_t j = i + 1; j < base + 16; ++j)
        if (t[i].index > t[j].index) std::swap(t[i], t[j]);
}

}  // namespace sqrp
