/*
 * Converts text between code page 932 and UTF-8 and tells whether bytes are UTF-8. The encoder and
 * both tests share read_utf8 as their decoder, so they agree on what is well formed. Neither
 * conversion stops at bad input: it writes a substitute, moves on one byte and tries again.
 */
#include "sqrp/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace sqrp::text {

namespace {

struct EncodedChar {
  std::uint16_t code_point;
  std::uint16_t code;  // one byte, or a pair with the lead byte high
};

constexpr std::uint16_t kNoChar = 0xFFFF;  // no character (U+FFFF is none of the code page's)

#include "text/cp932_table.inc"

constexpr std::size_t kTrails = std::size(kPairRows[0]);
static_assert(kTrails == 188, "a row holds the trail bytes 40-7E and 80-FC");
static_assert(std::is_sorted(std::begin(kEncodeTable), std::end(kEncodeTable),
                             [](const EncodedChar& a, const EncodedChar& b) { return a.code_point < b.code_point; }),
              "the encode table is searched by code point");
// Rows in kLeadRow count from 1, with 0 for a byte that leads no pair, so a row equal to the
// number of rows is still valid.
constexpr bool lead_rows_in_range() {
  for (std::uint8_t row : kLeadRow)
    if (row > std::size(kPairRows)) return false;
  return true;
}
static_assert(lead_rows_in_range());

constexpr char32_t kReplacement = 0xFFFD;

// The character of the pair lead, trail; kNoChar when the pair is none.
std::uint16_t pair_char(unsigned char lead, unsigned char trail) {
  const std::uint8_t row = kLeadRow[lead];
  if (row == 0) return kNoChar;
  std::size_t at;
  if (trail >= 0x40 && trail <= 0x7E) {
    at = trail - 0x40u;
  } else if (trail >= 0x80 && trail <= 0xFC) {
    // Closes the gap at 7F, which is no trail byte: 7E gives 62, 80 gives 63 and FC gives 187, the
    // last of the 188 columns.
    at = trail - 0x41u;
  } else {
    return kNoChar;
  }
  return kPairRows[row - 1][at];
}

}  // namespace

std::string cp932_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (kSingleByte[b] != kNoChar) {
      append_utf8(out, kSingleByte[b]);
      ++i;
      continue;
    }
    // A lead byte at the very end has no partner and counts as no pair, which also keeps the read
    // inside the text.
    const std::uint16_t pair = i + 1 < bytes.size() ? pair_char(b, static_cast<unsigned char>(bytes[i + 1])) : kNoChar;
    if (pair != kNoChar) {
      append_utf8(out, pair);
      i += 2;
    } else {
      append_utf8(out, kReplacement);
      // Only the lead byte is consumed, so a line feed after a stray lead byte is still read on
      // its own.
      ++i;
    }
  }
  return out;
}

Cp932Encoded utf8_to_cp932(std::string_view utf8) {
  Cp932Encoded result;
  std::string& out = result.bytes;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const std::size_t length = read_utf8(utf8, i, cp);
    if (length == 0) {
      out += '?';
      // Counts malformed bytes as well as characters the code page lacks; three stray bytes give
      // three question marks.
      ++result.unmappable;
      ++i;
      continue;
    }
    i += length;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    // A code point above 0xFFFF exceeds every 16-bit entry, so the search ends at the table's end
    // and it becomes a question mark.
    const auto* hit = std::lower_bound(std::begin(kEncodeTable), std::end(kEncodeTable), cp,
                                       [](const EncodedChar& e, char32_t v) { return e.code_point < v; });
    if (hit == std::end(kEncodeTable) || hit->code_point != cp) {
      out += '?';
      ++result.unmappable;
      continue;
    }
    if (hit->code > 0xFF) out += static_cast<char>(hit->code >> 8);
    out += static_cast<char>(hit->code & 0xFF);
  }
  return result;
}

// Needs i < text.size(). Returns the length in bytes, or 0 for a malformed or cut-off sequence, in
// which case `cp` is left unchanged.
std::size_t read_utf8(std::string_view text, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char first = byte(i);
  if (first < 0x80) {
    cp = first;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;   // below is overlong
    if (first == 0xED) high = 0x9F;  // above are the surrogates
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;   // below is overlong
    if (first == 0xF4) high = 0x8F;  // above is past U+10FFFF
  } else {
    return 0;  // a continuation byte, C0-C1 (always overlong) or F5-FF
  }
  if (text.size() - i < length) return 0;
  // The shift leaves the payload bits of the first byte: 1F, 0F or 07 for lengths 2, 3 and 4. For
  // E3 81 82 the value goes from 3 to 0xC1 to 0x3042.
  char32_t value = first & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = byte(i + k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
    value = value << 6 | (c & 0x3Fu);
  }
  cp = value;
  return length;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t length = read_utf8(text, i, cp);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Advances by single bytes and passes over malformed ones, so it finds a multibyte character even
// in text that is not valid as a whole.
bool has_multibyte_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = 0;
    if (read_utf8(text, i, cp) > 1) return true;
  }
  return false;
}

}  // namespace sqrp::text
