// Where a name's file-name part begins: rules that are the same on every
// host, since the names come from the DOS machines as much as from this one.
#include "host/paths.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "host/file_identity.h"

namespace sqrp::platform {

bool is_separator(char c) { return c == '\\' || c == ':' || c == '/'; }

namespace {

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80                 ? 1
                          : c >= 0xC2 && c <= 0xDF ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || s.size() - i < n) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}
bool is_cp932_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool is_cp932_trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

}  // namespace

// Names on this host are bytes, in whatever encoding made them. The slash
// and the colon never occur inside a character of UTF-8 or of code page 932,
// nor does the backslash inside a UTF-8 character; but in code page 932 it
// is the second byte of 表, ソ, 十, 能 and many more. So the last component
// (after the last slash) is read as UTF-8 when it is valid UTF-8, every
// backslash in it a separator, and otherwise as code page 932, whose
// double-byte characters are stepped over whole. (A valid UTF-8 component
// holding such a character, which needs half-width katakana right before
// it, is taken for UTF-8: 'ﾃ―' is C3 81 5C, UTF-8 for Á and a backslash.)
std::size_t file_name_start(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t from = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view last = name.substr(from);
  // Most names hold neither: nothing to step over.
  if (std::none_of(last.begin(), last.end(), [](char c) { return c == '\\' || c == ':'; })) return from;
  const bool cp932 = !is_utf8(last);
  std::size_t start = from;
  for (std::size_t i = 0; i < last.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(last[i]);
    if (cp932 && is_cp932_lead(c) && i + 1 < last.size() && is_cp932_trail(static_cast<unsigned char>(last[i + 1]))) {
      ++i;
    } else if (c == '\\' || c == ':') {
      start = from + i + 1;
    }
  }
  return start;
}

bool ends_in_separator(std::string_view name) { return !name.empty() && file_name_start(name) == name.size(); }

bool one_file_name(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (case_folded(a) != case_folded(b)) return false;
  const std::string folder = a.substr(0, file_name_start(a));
  return folds_case(folder);
}

}  // namespace sqrp::platform
