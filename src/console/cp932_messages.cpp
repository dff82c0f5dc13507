/*
 * Turns UTF-8 text into code page 932 one character at a time: ASCII is copied as it is, and other
 * characters are found by binary search in a table built into the program. A failure undoes the
 * whole append.
 */
#include "console/cp932_messages.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace sqrp {

namespace {

struct Cp932Char {
  std::uint32_t code_point;
  std::uint16_t bytes;  // one or two bytes, the first in the high byte
  std::uint8_t length;
};

// Must stay sorted by ascending code_point, because the lookup is a binary search.
constexpr Cp932Char kTable[] = {
#include "cp932_table.inc"
};

}  // namespace

bool encode_message_cp932(std::string_view utf8, std::string& out) {
  const std::size_t start = out.size();
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // A stray continuation byte gives n = 0, and a sequence cut off by the end of the text fails
    // too.
    if (n == 0 || i + n > utf8.size()) {
      out.resize(start);
      return false;
    }
    // For E3 81 82, n is 3, the mask 0x0F leaves 3, and the two following bytes make it 0x3042.
    std::uint32_t cp = c & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    const auto* hit = std::lower_bound(std::begin(kTable), std::end(kTable), cp,
                                       [](const Cp932Char& e, std::uint32_t v) { return e.code_point < v; });
    if (hit == std::end(kTable) || hit->code_point != cp) {
      out.resize(start);
      return false;
    }
    if (hit->length == 2) out += static_cast<char>(hit->bytes >> 8);
    out += static_cast<char>(hit->bytes & 0xFF);
    i += n;
  }
  return true;
}

}  // namespace sqrp
