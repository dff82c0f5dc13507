// Developer tool: writes src/text/cp932_table.inc, the tables of the core's
// code page 932 codec (src/text/cp932.cpp), from the host's iconv "CP932".
// Every single byte and every byte pair is decoded, every code point from
// U+0000 to U+10FFFF is encoded, and the results are written as constant
// arrays. Run it by hand when the table is to be made again:
//   c++ -std=c++20 -O2 -o make_cp932_table tools/make_cp932_table.cpp
//   ./make_cp932_table --codec src/text/cp932_table.inc
#include <gnu/libc-version.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Converts the whole of `in` with a fresh state; nothing when iconv refuses
// any of it.
std::optional<std::string> convert_all(iconv_t cd, std::string_view in) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buf[64];
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = buf;
  std::size_t dst_left = sizeof buf;
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) || src_left != 0) return {};
  if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) return {};
  return std::string(buf, static_cast<std::size_t>(dst - buf));
}

std::string utf8_of(unsigned cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when it is not one.
std::size_t decode(std::string_view s, std::size_t i, unsigned& cp) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  cp = c & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  return n;
}

// The one code point that `utf8` holds; nothing when it holds another count.
std::optional<unsigned> only_char(const std::string& utf8) {
  unsigned cp = 0;
  if (utf8.empty() || decode(utf8, 0, cp) != utf8.size()) return {};
  return cp;
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "make_cp932_table: %s\n", why.c_str());
  std::exit(1);
}

std::string hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

// Trail bytes of a pair, in the order of a row of the table.
int trail_index(unsigned t) { return t >= 0x40 && t <= 0x7E ? int(t) - 0x40 : t >= 0x80 && t <= 0xFC ? int(t) - 0x41 : -1; }
constexpr int kTrails = 188;
constexpr unsigned kNoChar = 0xFFFF;

int write_codec_table(const char* path) {
  iconv_t to_utf8 = iconv_open("UTF-8", "CP932");
  iconv_t to_cp932 = iconv_open("CP932", "UTF-8");
  if (to_utf8 == reinterpret_cast<iconv_t>(-1) || to_cp932 == reinterpret_cast<iconv_t>(-1))
    fail("the host's iconv has no CP932");

  std::vector<unsigned> single(256, kNoChar);
  for (unsigned b = 0; b < 256; ++b) {
    const auto out = convert_all(to_utf8, std::string(1, static_cast<char>(b)));
    if (!out) continue;
    const auto cp = only_char(*out);
    if (!cp || *cp >= kNoChar) fail("byte " + hex(b, 2) + " decodes to something other than one BMP character");
    single[b] = *cp;
  }

  std::vector<unsigned> lead_row(256, 0);
  std::vector<std::vector<unsigned>> rows;
  std::size_t pairs = 0;
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (single[lead] != kNoChar) continue;
    std::vector<unsigned> row(kTrails, kNoChar);
    bool any = false;
    for (unsigned trail = 0; trail < 256; ++trail) {
      const std::string in{static_cast<char>(lead), static_cast<char>(trail)};
      const auto out = convert_all(to_utf8, in);
      if (!out) continue;
      const auto cp = only_char(*out);
      const int at = trail_index(trail);
      if (!cp || *cp >= kNoChar || at < 0)
        fail("pair " + hex(lead << 8 | trail, 4) + " does not fit the table: not one BMP character, or a trail byte out of range");
      row[static_cast<std::size_t>(at)] = *cp;
      any = true;
      ++pairs;
    }
    if (!any) continue;
    rows.push_back(row);
    lead_row[lead] = static_cast<unsigned>(rows.size());
  }

  std::map<unsigned, unsigned> encode;  // code point -> code, for every character outside ASCII
  std::vector<unsigned> dropped;        // code points that iconv takes without writing anything
  for (unsigned cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const auto out = convert_all(to_cp932, utf8_of(cp));
    if (!out) continue;
    if (out->empty()) {
      dropped.push_back(cp);
      continue;
    }
    if (out->size() > 2 || cp >= kNoChar) fail("code point " + hex(cp, 4) + " encodes to something the table cannot hold");
    unsigned code = static_cast<unsigned char>((*out)[0]);
    if (out->size() == 2) code = code << 8 | static_cast<unsigned char>((*out)[1]);
    if (cp < 0x80) {
      if (code != cp) fail("ASCII " + hex(cp, 2) + " does not encode to itself");
      continue;
    }
    encode[cp] = code;
  }
  iconv_close(to_utf8);
  iconv_close(to_cp932);

  std::ostringstream out;
  out << "// Code page 932 tables of src/text/cp932.cpp, made from the host's iconv \"CP932\"\n"
         "// (GNU C Library "
      << gnu_get_libc_version()
      << ") by tools/make_cp932_table.cpp; do not edit. Made with\n"
         "//   c++ -std=c++20 -O2 -o make_cp932_table tools/make_cp932_table.cpp\n"
         "//   ./make_cp932_table --codec src/text/cp932_table.inc\n"
         "// 0xFFFF (kNoChar) marks a byte or pair that is not a character.\n\n";
  out << "// The character of each byte alone.\n"
         "constexpr std::uint16_t kSingleByte[256] = {\n";
  for (unsigned b = 0; b < 256; b += 16) {
    out << "   ";
    for (unsigned k = b; k < b + 16; ++k) out << ' ' << hex(single[k], 4) << ',';
    out << '\n';
  }
  out << "};\n\n// For each byte, 1 + the row of its pairs in kPairRows; 0 when no pair begins with it.\n"
         "constexpr std::uint8_t kLeadRow[256] = {\n";
  for (unsigned b = 0; b < 256; b += 16) {
    out << "   ";
    for (unsigned k = b; k < b + 16; ++k) out << ' ' << lead_row[k] << ',';
    out << '\n';
  }
  out << "};\n\n// " << pairs << " pairs: the character of each trail byte 40-7E, 80-FC after the lead byte.\n"
      << "constexpr std::uint16_t kPairRows[" << rows.size() << "][" << kTrails << "] = {\n";
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (lead_row[lead] == 0) continue;
    out << "    /* " << hex(lead, 2).substr(2) << " */ {";
    for (unsigned cp : rows[lead_row[lead] - 1]) out << hex(cp, 4) << ',';
    out << "},\n";
  }
  out << "};\n\n// " << encode.size()
      << " characters outside ASCII and their codes (one byte, or the lead byte high),\n"
         "// by code point; one line per 256 code points.\n"
      << "constexpr EncodedChar kEncodeTable[" << encode.size() << "] = {\n";
  unsigned block = 0x10000;
  for (const auto& [cp, code] : encode) {
    if (cp >> 8 != block) {
      if (block != 0x10000) out << '\n';
      block = cp >> 8;
      out << "   ";
    }
    out << " {" << hex(cp, 4) << ',' << hex(code, code > 0xFF ? 4 : 2) << "},";
  }
  out << "\n};\n";
  if (!dropped.empty()) {
    std::fprintf(stderr, "make_cp932_table: iconv writes nothing for %zu code points (%s to %s); they are not in the table\n",
                 dropped.size(), hex(dropped.front(), 4).c_str(), hex(dropped.back(), 4).c_str());
  }

  std::ofstream file(path, std::ios::binary);
  file << out.str();
  if (!file) fail(std::string("cannot write ") + path);
  std::fprintf(stderr, "make_cp932_table: %zu single bytes, %zu pairs in %zu rows, %zu encoded characters\n",
               static_cast<std::size_t>(256 - static_cast<std::size_t>(std::count(single.begin(), single.end(), kNoChar))),
               pairs, rows.size(), encode.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--codec") return write_codec_table(argv[2]);
  std::fprintf(stderr, "usage: make_cp932_table --codec OUTPUT_INC\n");
  return 2;
}
