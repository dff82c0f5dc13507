// Code page 932 (Shift-JIS as Windows has it: JIS X 0208 with the NEC and IBM
// extensions, half-width katakana, user-defined area) to and from UTF-8, with
// the mappings of the GNU C Library's iconv "CP932", from a committed table;
// and UTF-8 read and written one character at a time. The core and the
// command line share these (src/text/cp932.cpp).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace sqrp::text {

// Decodes code page 932 bytes. Every byte or pair that glibc's iconv decodes
// becomes the same character: 00-7F as themselves, A1-DF as half-width
// katakana U+FF61-U+FF9F, the double-byte codes (lead byte 81-9F or E0-FC,
// trail byte 40-7E or 80-FC) that the table holds, F040-F9FC as U+E000-U+E757.
// Anything else is read one byte at a time: a byte that neither is a
// character alone nor begins a pair of the table becomes U+FFFD and decoding
// goes on at the next byte. So 80, A0 and FD-FF are each one U+FFFD; a lead
// byte at the end, or one whose pair is not in the table, is one U+FFFD, and
// the byte after it is decoded on its own (81 39 gives U+FFFD "9", 85 41
// gives U+FFFD "A").
std::string cp932_to_utf8(std::string_view bytes);

struct Cp932Encoded {
  std::string bytes;
  std::size_t unmappable = 0;  // "?" put in place of a character or of a byte that is not UTF-8
};

// Encodes UTF-8 as code page 932. A character that has a code becomes the
// code glibc's iconv gives it: where several codes decode to one character,
// the JIS X 0208 one before the NEC one before the IBM one, and the IBM one
// before the NEC-selected IBM one (ED40-EEFC); U+00A5 and U+203E become 5C and
// 7E, and U+00A2, U+00A3, U+00AC, U+2014, U+2016, U+2212, U+301C the codes of
// their full-width look-alikes. A character without a code becomes "?", and
// so does each byte that does not begin a well-formed UTF-8 sequence (then
// encoding goes on at the next byte); every such "?" counts in `unmappable`.
// (glibc's iconv drops the tag characters U+E0000-U+E007F; here they are "?"
// like every other character without a code.)
Cp932Encoded utf8_to_cp932(std::string_view utf8);

// True when `text` is well-formed UTF-8: no overlong form, no surrogate
// (U+D800-U+DFFF), nothing above U+10FFFF, no sequence cut short.
bool is_valid_utf8(std::string_view text);

// True when `text` holds at least one well-formed UTF-8 sequence of two bytes
// or more, that is a character outside ASCII (whatever the rest may be).
bool has_multibyte_utf8(std::string_view text);

// The well-formed UTF-8 sequence that begins at text[at] (at < size): its
// length, 1-4, with its code point in `cp`; 0 when none begins there (a
// continuation byte, C0, C1, F5-FF, an overlong form, a surrogate, a value
// past U+10FFFF or a sequence cut short).
std::size_t read_utf8(std::string_view text, std::size_t at, char32_t& cp);

// Appends the UTF-8 form of `cp` (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t cp);

}  // namespace sqrp::text
