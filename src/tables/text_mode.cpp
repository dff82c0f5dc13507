/*
 * Filters file bytes into text over one or more add calls; a carriage return that ends one call is
 * held until the next byte, or finish, settles it.
 */
#include "tables/text_mode.h"

namespace sqrp {

bool TextModeReader::add(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size() && !done_; ++i) {
    if (text_.size() >= max_chars_) {
      done_ = true;
      break;
    }
    const char c = bytes[i];
    if (carriage_return_) {
      carriage_return_ = false;
      if (c == '\n') {
        text_ += '\n';
        continue;
      }
      // The held return was a plain character, so it goes out before c; if it fills the last
      // place, c is dropped.
      text_ += '\r';
      if (text_.size() == max_chars_) {
        done_ = true;
        break;
      }
    }
    if (c == '\x1A')
      done_ = true;
    else if (c == '\r')
      carriage_return_ = true;
    else
      text_ += c;
  }
  if (text_.size() >= max_chars_) done_ = true;
  return !done_;
}

std::string TextModeReader::finish() {
  if (carriage_return_ && text_.size() < max_chars_) text_ += '\r';
  carriage_return_ = false;
  done_ = true;
  return std::move(text_);
}

std::string read_as_text(std::string_view bytes, std::size_t max_chars) {
  TextModeReader r(max_chars);
  r.add(bytes);
  return r.finish();
}

}  // namespace sqrp
