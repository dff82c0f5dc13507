// The code page 932 codec of the core against the host's iconv "CP932", whose
// mappings it carries, and on hand-made cases of bytes that do not decode and
// characters that do not encode.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sqrp/text.h"

namespace {

using sqrp::text::cp932_to_utf8;
using sqrp::text::has_multibyte_utf8;
using sqrp::text::is_valid_utf8;
using sqrp::text::utf8_to_cp932;

std::string hex(std::string_view bytes) {
  std::string s;
  char buf[4];
  for (char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(c));
    s += buf;
  }
  return s;
}

std::string utf8_of(char32_t cp) {
  std::string s;
  sqrp::text::append_utf8(s, cp);
  return s;
}

class HostIconv {
 public:
  HostIconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("the host's iconv has no CP932");
  }
  ~HostIconv() { iconv_close(cd_); }
  HostIconv(const HostIconv&) = delete;
  HostIconv& operator=(const HostIconv&) = delete;

  // All of `text`; nothing when iconv refuses any of it.
  std::optional<std::string> whole(std::string_view text) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char buf[64];
    char* o = buf;
    std::size_t o_left = sizeof buf;
    if (iconv(cd_, &in, &in_left, &o, &o_left) == static_cast<std::size_t>(-1) || in_left != 0) return {};
    return std::string(buf, static_cast<std::size_t>(o - buf));
  }

  // As the console has run it: a byte where iconv stops (a sequence it
  // refuses, or one cut off by the end) becomes `bad`, and conversion goes on
  // at the next byte.
  std::string skipping(std::string_view text, std::string_view bad) {
    std::string out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char buf[256];
    while (in_left > 0) {
      char* o = buf;
      std::size_t o_left = sizeof buf;
      const std::size_t n = iconv(cd_, &in, &in_left, &o, &o_left);
      out.append(buf, static_cast<std::size_t>(o - buf));
      if (n == static_cast<std::size_t>(-1) && errno != E2BIG) {
        out += bad;
        ++in;
        --in_left;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
};

bool is_tag_character(char32_t cp) { return cp >= 0xE0000 && cp <= 0xE007F; }

// UTF-8 text encoded character by character with iconv, the characters
// delimited by glibc's own UTF-8 reader: a character without a code, and each
// byte that begins no character, becomes "?".
struct HostEncoded {
  std::string bytes;
  std::size_t unmappable = 0;
};
HostEncoded host_encode(std::string_view text) {
  HostIconv to_cp932("CP932", "UTF-8"), to_utf32("UTF-32LE", "UTF-8");
  HostEncoded r;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    for (std::size_t n = 1; n <= 4 && i + n <= text.size() && length == 0; ++n) {
      const auto utf32 = to_utf32.whole(text.substr(i, n));
      if (utf32 && utf32->size() == 4) length = n;
    }
    const auto code = length ? to_cp932.whole(text.substr(i, length)) : std::nullopt;
    if (code && !code->empty()) {  // empty: a tag character, which glibc drops
      r.bytes += *code;
    } else {
      r.bytes += '?';
      ++r.unmappable;
    }
    i += length ? length : 1;
  }
  return r;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// ---- Decoding ----

TEST(Cp932Decode, EveryByteAndEveryPairDecodeAsIconvDecodesThem) {
  HostIconv host("UTF-8", "CP932");
  std::vector<std::string> differ;
  auto compare = [&](const std::string& in) {
    const std::string expected = host.skipping(in, kReplacement);
    const std::string got = cp932_to_utf8(in);
    if (got != expected && differ.size() < 20) differ.push_back(hex(in) + "-> " + hex(got) + "instead of " + hex(expected));
  };
  for (int b = 0; b < 256; ++b) compare(std::string(1, static_cast<char>(b)));
  for (int lead = 0; lead < 256; ++lead)
    for (int trail = 0; trail < 256; ++trail) compare({static_cast<char>(lead), static_cast<char>(trail)});
  EXPECT_TRUE(differ.empty()) << testing::PrintToString(differ);
}

TEST(Cp932Decode, RandomBytesDecodeAsIconvDecodesThem) {
  // Lead bytes before lead bytes, pairs cut by the end and runs of bad bytes,
  // which single pairs do not show.
  HostIconv host("UTF-8", "CP932");
  std::mt19937 random(932);
  std::uniform_int_distribution<int> any_byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    std::string in(static_cast<std::size_t>(round % 40), '\0');
    for (char& c : in) c = static_cast<char>(any_byte(random));
    ASSERT_EQ(cp932_to_utf8(in), host.skipping(in, kReplacement)) << hex(in);
  }
}

TEST(Cp932Decode, BytesThatDoNotDecodeBecomeOneReplacementEach) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"ab\x81", "ab\uFFFD"},                   // a lead byte cut off by the end
      {"\x81\x39", "\uFFFD" "9"},               // a trail byte below 40 is read on its own
      {"\x81\x7F", "\uFFFD\x7F"},               // 7F is no trail byte
      {"\x81\xFD", "\uFFFD\uFFFD"},             // nor is FD, which is nothing alone either
      {"\x85\x41", "\uFFFD" "A"},               // 85 leads no pair at all
      {"\x81\x81\x40", "\uFF1D@"},              // pairs are taken from the left
      {"\x80\xA0\xFD\xFE\xFF", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\x5C\x7E", "\\~"},                      // ASCII stays ASCII, no yen sign, no overline
      {"\xA1\xDF", "\uFF61\uFF9F"},             // the ends of the half-width katakana
      {"\xF0\x40\xF9\xFC", "\uE000\uE757"},     // the ends of the user-defined area
      {"\xED\x40\xFA\x5C", "\u7E8A\u7E8A"},     // NEC-selected IBM and IBM code of one kanji
      {"\x87\x40\xFC\x4B", "\u2460\u9ED1"},     // first NEC code, last IBM code
      {"\xFC\x4C", "\uFFFD" "L"},               // just past the last IBM code
  };
  for (const Case& c : cases) EXPECT_EQ(cp932_to_utf8(c.in), c.out) << hex(c.in);
}

// ---- Encoding ----

TEST(Cp932Encode, EveryCodePointEncodesAsIconvEncodesIt) {
  HostIconv host("CP932", "UTF-8");
  std::vector<std::string> differ;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string in = utf8_of(cp);
    std::optional<std::string> expected = host.whole(in);
    if (is_tag_character(cp)) {
      // glibc drops these without a word; the codec marks them like any
      // character without a code.
      EXPECT_EQ(expected, "") << std::hex << static_cast<unsigned>(cp);
      expected.reset();
    }
    const sqrp::text::Cp932Encoded got = utf8_to_cp932(in);
    if ((got.bytes != expected.value_or("?") || got.unmappable != (expected ? 0u : 1u)) && differ.size() < 20) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
      differ.push_back(std::string(name) + " -> " + hex(got.bytes) + "(" + std::to_string(got.unmappable) + ")");
    }
  }
  EXPECT_TRUE(differ.empty()) << testing::PrintToString(differ);
}

TEST(Cp932Encode, RandomTextEncodesAsIconvEncodesIt) {
  // Characters of every length mixed with bytes that are not UTF-8.
  std::mt19937 random(2932);
  std::uniform_int_distribution<int> kind(0, 5), any_byte(0, 255);
  std::uniform_int_distribution<unsigned> ascii(0, 0x7F), bmp(0x80, 0xFFFF), above(0x10000, 0xDFFFF);
  for (int round = 0; round < 2000; ++round) {
    std::string in;
    for (int n = round % 24; n > 0; --n) {
      switch (kind(random)) {
        case 0: in += utf8_of(ascii(random)); break;
        case 1: in += static_cast<char>(any_byte(random)); break;
        case 2: in += utf8_of(above(random)); break;
        default: {
          const unsigned cp = bmp(random);
          in += utf8_of(cp >= 0xD800 && cp <= 0xDFFF ? cp - 0x800 : cp);
        }
      }
    }
    const HostEncoded expected = host_encode(in);
    const sqrp::text::Cp932Encoded got = utf8_to_cp932(in);
    ASSERT_EQ(got.bytes, expected.bytes) << hex(in);
    ASSERT_EQ(got.unmappable, expected.unmappable) << hex(in);
  }
}

TEST(Cp932Encode, WhatIsNotACharacterOfThePageBecomesAQuestionMark) {
  struct Case {
    std::string_view in, out;
    std::size_t unmappable;
  };
  const Case cases[] = {
      {"", "", 0},
      {"?", "?", 0},                            // a question mark of the text is not counted
      {"a\xF0\x9F\x8E\xB5z", "a?z", 1},         // an emoji, above the Basic Multilingual Plane
      {"\xEF\xBF\xBD", "?", 1},                 // U+FFFD itself
      {"\xC2\x80", "?", 1},                     // U+0080: 80 is nothing in the page
      {"\xF3\xA0\x81\x81", "?", 1},             // the tag character U+E0041
      {"\xC0\x80", "??", 2},                    // overlong NUL
      {"\xE0\x80\xAF", "???", 3},               // overlong "/"
      {"\xED\xA0\x80", "???", 3},               // a surrogate
      {"\xF4\x90\x80\x80", "????", 4},          // past U+10FFFF
      {"\xF5\x80\x80\x80", "????", 4},
      {"a\xE3\x81", "a??", 2},                  // cut off by the end
      {"\xE3\x81" "A", "??A", 2},               // cut off by an ASCII byte
      {"\x80\xFF", "??", 2},                    // a lone continuation byte, a byte never in UTF-8
      {"\xE3\x81\x82\x80\xE3\x81\x84", "\x82\xA0?\x82\xA2", 1},  // あ, a stray byte, い
  };
  for (const Case& c : cases) {
    const sqrp::text::Cp932Encoded got = utf8_to_cp932(c.in);
    EXPECT_EQ(got.bytes, c.out) << hex(c.in);
    EXPECT_EQ(got.unmappable, c.unmappable) << hex(c.in);
  }
}

// ---- Real text ----

TEST(Cp932Text, NamesGoThereAndBack) {
  struct Case {
    std::string_view utf8, cp932, back;  // back: the text decoded again, when not the same
  };
  const Case cases[] = {
      {"ＳＱＲＰ　芸達者", "\x82\x72\x82\x70\x82\x71\x82\x6F\x81\x40\x8C\x7C\x92\x42\x8E\xD2", ""},
      {"ﾘｽﾞﾑ", "\xD8\xBD\xDE\xD1", ""},
      {"－", "\x81\x7C", ""},  // FULLWIDTH HYPHEN-MINUS
      {"～", "\x81\x60", ""},  // FULLWIDTH TILDE
      {"①", "\x87\x40", ""},
      {"曲01.SEQ", "\x8B\xC8" "01.SEQ", ""},
      // One character, several codes: the JIS X 0208 code before the NEC one,
      // the NEC one before the IBM one, the IBM one before the NEC-selected.
      {"∵", "\x81\xE6", ""},  // also 87 9A and FA 5B
      {"≒", "\x81\xE0", ""},  // also 87 90
      {"￢", "\x81\xCA", ""},  // also EE F9 and FA 54
      {"Ⅰ", "\x87\x54", ""},  // also FA 4A
      {"ⅰ", "\xFA\x40", ""},  // also EE EF
      {"纊", "\xFA\x5C", ""},  // also ED 40
      // Characters that take the code of a look-alike, which decodes to it.
      {"−", "\x81\x7C", "－"},  // MINUS SIGN
      {"〜", "\x81\x60", "～"},  // WAVE DASH
      {"¥", "\x5C", "\\"},
      {"‾", "\x7E", "~"},
      {"¢£¬", "\x81\x91\x81\x92\x81\xCA", "￠￡￢"},
      {"—‖", "\x81\x5C\x81\x61", "―∥"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.utf8));
    const sqrp::text::Cp932Encoded encoded = utf8_to_cp932(c.utf8);
    EXPECT_EQ(hex(encoded.bytes), hex(c.cp932));
    EXPECT_EQ(encoded.unmappable, 0u);
    EXPECT_EQ(cp932_to_utf8(c.cp932), c.back.empty() ? c.utf8 : c.back);
  }
}

// ---- UTF-8 ----

TEST(Cp932Utf8, WellFormedAndMultibyteText) {
  struct Case {
    std::string_view text;
    bool valid, multibyte;
  };
  const Case cases[] = {
      {"", true, false},
      {"SONG.SEQ", true, false},
      {"芸", true, true},
      {"\xC2\x80", true, true},            // U+0080, the least two-byte character
      {"\xDF\xBF", true, true},            // U+07FF
      {"\xE0\xA0\x80", true, true},        // U+0800
      {"\xED\x9F\xBF", true, true},        // U+D7FF, below the surrogates
      {"\xEE\x80\x80", true, true},        // U+E000, above them
      {"\xF0\x90\x80\x80", true, true},    // U+10000
      {"\xF4\x8F\xBF\xBF", true, true},    // U+10FFFF
      {"\xC0\x80", false, false},          // overlong
      {"\xC1\xBF", false, false},
      {"\xE0\x9F\xBF", false, false},
      {"\xF0\x8F\xBF\xBF", false, false},
      {"\xED\xA0\x80", false, false},      // U+D800
      {"\xED\xBF\xBF", false, false},      // U+DFFF
      {"\xF4\x90\x80\x80", false, false},  // U+110000
      {"\xF8\x88\x80\x80\x80", false, false},
      {"\xE8\x8A", false, false},          // cut off
      {"\x80", false, false},
      {"\xFF", false, false},
      {"a\x80芸", false, true},            // broken, but with a character outside ASCII
      {"\x82\xA0", false, false},          // Shift-JIS あ
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << hex(c.text);
    EXPECT_EQ(has_multibyte_utf8(c.text), c.multibyte) << hex(c.text);
  }
}

// The one UTF-8 writer and reader of the program: each boundary of the
// lengths, written and read back with the same length and code point.
TEST(Cp932Utf8, CharactersAreWrittenAndReadAtEveryLengthBoundary) {
  struct Case {
    char32_t cp;
    std::string_view bytes;
  };
  const Case cases[] = {
      {0x00, std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x829E, "\xE8\x8A\x9E"},  // 芸
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F3B5, "\xF0\x9F\x8E\xB5"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string written = "x";
    sqrp::text::append_utf8(written, c.cp);
    EXPECT_EQ(written, "x" + std::string(c.bytes)) << std::hex << static_cast<unsigned>(c.cp);
    char32_t read = 0xABCD;
    EXPECT_EQ(sqrp::text::read_utf8(written, 1, read), c.bytes.size()) << hex(c.bytes);
    EXPECT_EQ(read, c.cp) << hex(c.bytes);
  }
  // What begins no character reads as length 0, wherever it stands.
  for (std::string_view bad : {"\x80", "\xC0\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE8\x8A"}) {
    const std::string text = "a" + std::string(bad);
    char32_t read = 0;
    EXPECT_EQ(sqrp::text::read_utf8(text, 1, read), 0u) << hex(bad);
    EXPECT_EQ(sqrp::text::read_utf8(text, 0, read), 1u);
    EXPECT_EQ(read, U'a');
  }
}

}  // namespace
