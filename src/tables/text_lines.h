// Reads a table's text line by line as fgets does into a buffer of a given
// size: a line longer than the buffer arrives in pieces.
#pragma once
#include <cstddef>
#include <string_view>

namespace sqrp {

class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  // At most size - 1 characters, up to and including a line feed, into a
  // terminated buffer. False when nothing is left.
  bool next(char* buffer, std::size_t size) {
    std::size_t n = 0;
    while (n + 1 < size && at_ < text_.size()) {
      char c = text_[at_++];
      buffer[n++] = c;
      if (c == '\n') break;
    }
    buffer[n] = '\0';
    return n > 0;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace sqrp
