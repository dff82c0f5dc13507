/*
 * Copies records that may cross the end of the read-ahead window, refilling it from the file as
 * needed.
 */
#include "seq/seq_reader.h"

#include <algorithm>
#include <cstring>

namespace sqrp {

SeqReader::SeqReader(std::FILE* file) : file_(file) {
  if (file_) {
    long at = std::ftell(file_);
    // ftell returns -1 where the stream cannot tell its position; offsets then count from 0.
    taken_ = at > 0 ? at : 0;
  }
}

SeqReader::SeqReader(std::span<const std::uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

bool SeqReader::refill() {
  if (!file_) return false;
  if (!block_) block_.reset(new std::uint8_t[kBlock]);
  size_ = std::fread(block_.get(), 1, kBlock, file_);
  data_ = block_.get();
  position_ = 0;
  return size_ > 0;
}

bool SeqReader::read_bytes(std::span<std::uint8_t> out) {
  std::size_t size = out.size();
  std::uint8_t* to = out.data();
  const long long start = taken_;
  while (size > 0) {
    if (position_ == size_ && !refill()) {
      // The record's start, not where bytes ran out: 8 wanted at 100 with 3 left gives 100, while
      // offset() becomes 103.
      cut_at_ = start;
      return false;
    }
    std::size_t n = std::min(size, size_ - position_);
    std::memcpy(to, data_ + position_, n);
    position_ += n;
    taken_ += static_cast<long long>(n);
    to += n;
    size -= n;
  }
  return true;
}

}  // namespace sqrp
