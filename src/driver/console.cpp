#include "driver/console.h"

#include <cstdio>
#include <cstring>

#include "driver/messages.h"
#include "driver/platform.h"
#include "driver/run_state.h"

namespace sqrp {

namespace {

Encoding choose_encoding(std::FILE* stream) {
  if (auto forced = platform::environment("SQRP_CONSOLE_ENCODING")) {
    if (*forced == "sjis" || *forced == "SJIS" || *forced == "cp932") return Encoding::cp932;
    if (*forced == "utf-8" || *forced == "UTF-8" || *forced == "utf8") return Encoding::utf8;
  }
  return platform::is_terminal(stream) && platform::locale_is_utf8() ? Encoding::utf8 : Encoding::cp932;
}

void write_to(std::FILE* stream, Encoding enc, std::string_view format, MsgArgs args) {
  std::string bytes = render_message(enc == Encoding::utf8, format, args);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

}  // namespace

void init_console(Console& console) {
  console.out_encoding = choose_encoding(console.out);
  console.err_encoding = choose_encoding(console.err);
}

std::string render_message(bool utf8, std::string_view format, MsgArgs args) {
  std::string out;
  std::string literal;  // message text waiting to be encoded
  auto flush_literal = [&] {
    out += utf8 ? literal : platform::utf8_to_cp932(literal);
    literal.clear();
  };
  const MsgArg* arg = args.begin();
  auto next_arg = [&]() -> const MsgArg* { return arg != args.end() ? arg++ : nullptr; };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      literal += format[i];
      continue;
    }
    ++i;
    if (format[i] == '%') {
      literal += '%';
      continue;
    }
    bool zero_pad = false;
    if (format[i] == '0') {
      zero_pad = true;
      ++i;
    }
    int width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') width = width * 10 + (format[i++] - '0');
    if (i >= format.size()) break;
    char conv = format[i];
    flush_literal();
    const MsgArg* a = next_arg();
    std::string field;
    switch (conv) {
      case 'd':
        field = std::to_string(a ? a->number : 0);
        break;
      case 'x': {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(a ? a->number : 0));
        field = buf;
        break;
      }
      case 'c':
        field = std::string(1, static_cast<char>(a ? a->number : 0));
        break;
      case 'p': {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", a ? a->pointer : nullptr);
        field = buf;
        break;
      }
      case 's':
        if (a && a->kind == MsgArg::Kind::song && utf8)
          field = platform::cp932_to_utf8(a->text);
        else if (a)
          field = std::string(a->text);
        break;
      default:
        field = std::string(1, conv);
        break;
    }
    if (static_cast<int>(field.size()) < width) {
      std::string pad(static_cast<std::size_t>(width) - field.size(), zero_pad && conv != 's' && conv != 'c' ? '0' : ' ');
      bool negative = zero_pad && !field.empty() && field[0] == '-';
      field = negative ? "-" + pad + field.substr(1) : pad + field;
    }
    out += field;
  }
  flush_literal();
  return out;
}

void show_message(RunState& st, std::string_view format, MsgArgs args) {
  if (st.options.messages_on) write_to(st.console.out, st.console.out_encoding, format, args);
}

void report_error(RunState& st, std::string_view format, MsgArgs args) {
  write_to(st.console.err, st.console.err_encoding, format, args);
}

void print_always(RunState& st, std::string_view format, MsgArgs args) {
  write_to(st.console.out, st.console.out_encoding, format, args);
}

void report_write_failure(RunState& st) { report_error(st, msg::kWriteFailed); }

void wait_for_key(RunState& st) {
  if (!st.console.key_wait) return;
  // Without the messages, or with them going elsewhere, the person at the
  // terminal is told why the program stopped.
  const bool utf8 = choose_encoding(stdin) == Encoding::utf8;
  platform::wait_for_key(st.options.messages_on != 0, render_message(utf8, msg::kPressKey));
}

}  // namespace sqrp
