// A table file read as DOS reads a text file: CR LF is one LF, Ctrl-Z ends
// the file, and at most a given number of characters are taken.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "sqrp/tables.h"

namespace sqrp {

class TextModeReader {
 public:
  explicit TextModeReader(std::size_t max_chars) : max_chars_(max_chars) {}
  // Takes the next bytes of the file; false once nothing more is wanted
  // (the limit or Ctrl-Z was reached).
  bool add(std::string_view bytes);
  // The text, after the last bytes.
  std::string finish();
  // How many more bytes may still be useful (each gives at most one character).
  std::size_t wanted() const { return done_ ? 0 : max_chars_ - text_.size() + 1; }

 private:
  std::size_t max_chars_;
  std::string text_;
  bool carriage_return_ = false;  // a CR whose next byte decides what it is
  bool done_ = false;
};


}  // namespace sqrp
