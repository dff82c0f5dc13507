// The one reader and filler of the messages' printf-like formats: the
// library's message texts and every console stream use it.
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "sqrp/report.h"
#include "sqrp/text.h"

namespace sqrp {

namespace {

bool needs_escape(std::string_view text, bool utf8) {
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || (utf8 && c >= 0x80)) return true;
  }
  return false;
}

void append_escaped_name(std::string& out, std::string_view name, bool utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
      continue;
    }
    if (c < 0x80 || !utf8) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = text::read_utf8(name, i, cp);
    if (n == 0) {
      // Bytes of another encoding (a Shift-JIS name on this host) stay as
      // they are; a log escapes them afterwards.
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if ((cp >= 0x80 && cp < 0xA0) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
      char buf[16];
      const int len = std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(cp));
      out.append(buf, static_cast<std::size_t>(len));
    } else {
      out.append(name.substr(i, n));
    }
    i += n;
  }
}

}  // namespace

std::size_t read_format_piece(std::string_view format, std::size_t at, FormatPiece& piece) {
  piece.literal.clear();
  piece.conversion = 0;
  piece.zero_pad = false;
  piece.width = 0;
  for (std::size_t i = at; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      piece.literal += format[i];
      continue;
    }
    ++i;
    if (format[i] == '%') {
      piece.literal += '%';
      continue;
    }
    bool zero_pad = false;
    if (format[i] == '0') {
      zero_pad = true;
      ++i;
    }
    int width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') width = width * 10 + (format[i++] - '0');
    // A conversion cut off by the end of the format is none.
    if (i >= format.size()) break;
    piece.conversion = format[i];
    piece.zero_pad = zero_pad;
    piece.width = width;
    return i + 1;
  }
  return format.size();
}

namespace {

// `field` padded to the piece's width: with zeros after a sign for a number
// with the 0 flag, else with blanks before it.
void append_padded(std::string& out, std::string_view field, const FormatPiece& p) {
  if (static_cast<int>(field.size()) < p.width) {
    const std::size_t pad = static_cast<std::size_t>(p.width) - field.size();
    const bool zeros = p.zero_pad && p.conversion != 's' && p.conversion != 'c';
    if (zeros && !field.empty() && field[0] == '-') {
      out += '-';
      field.remove_prefix(1);
    }
    out.append(pad, zeros ? '0' : ' ');
  }
  out += field;
}

// A %s field: the one that may need a text of its own.
void append_text(std::string& out, const FormatPiece& p, const MsgArg* a, FieldStyle style) {
  if (a && a->type == MsgArg::Type::song_text && style.utf8) {
    // Zero bytes pad the song's text fields; they are not shown.
    std::string decoded = a->text.empty() ? std::string() : text::cp932_to_utf8(a->text);
    std::erase(decoded, '\0');
    append_padded(out, decoded, p);
  } else if (a && a->type == MsgArg::Type::name && style.escape_names && needs_escape(a->text, style.utf8)) {
    std::string escaped;
    append_escaped_name(escaped, a->text, style.utf8);
    append_padded(out, escaped, p);
  } else {
    append_padded(out, a ? a->text : std::string_view(), p);
  }
}

}  // namespace

void append_any_field(std::string& out, const FormatPiece& p, const MsgArg* a, FieldStyle style) {
  const char conv = p.conversion;
  char buf[32];
  std::string_view field;
  switch (conv) {
    case 0: return;
    case 's': append_text(out, p, a, style); return;
    case 'd': {
      const auto r = std::to_chars(buf, buf + sizeof buf, a ? a->number : 0);
      field = std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
      break;
    }
    case 'x': {
      const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned long long>(a ? a->number : 0), 16);
      field = std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
      break;
    }
    case 'c':
      buf[0] = static_cast<char>(a ? a->number : 0);
      field = std::string_view(buf, 1);
      break;
    case 'p': {
      // As the GNU C library writes a pointer, on every host: "(nil)" or 0x
      // and its hexadecimal digits.
      const void* pointer = a ? pointer_of(*a) : nullptr;
      if (!pointer) {
        field = "(nil)";
        break;
      }
      buf[0] = '0';
      buf[1] = 'x';
      const auto r = std::to_chars(buf + 2, buf + sizeof buf, reinterpret_cast<std::uintptr_t>(pointer), 16);
      field = std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
      break;
    }
    default:
      buf[0] = conv;
      field = std::string_view(buf, 1);
      break;
  }
  append_padded(out, field, p);
}

void append_formatted(std::string& out, std::string_view format, MsgArgs args, FieldStyle style) {
  const MsgArg* arg = args.begin();
  FormatPiece piece;
  for (std::size_t at = 0;;) {
    at = read_format_piece(format, at, piece);
    out += piece.literal;
    if (!piece.conversion) break;
    append_field(out, piece, arg != args.end() ? arg++ : nullptr, style);
  }
}

}  // namespace sqrp
