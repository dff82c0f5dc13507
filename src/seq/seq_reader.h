// Reads whole records from a song, from a file or from memory, through a
// read-ahead block; a record cut short by the end of the song is missing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <tuple>

namespace sqrp {

class SeqReader {
 public:
  // Reads `file` from its current position; the file stays the caller's.
  explicit SeqReader(std::FILE* file);
  // Reads bytes that stay the caller's for the reader's lifetime.
  explicit SeqReader(std::span<const std::uint8_t> bytes);

  // Fills the record whole, or returns false when the song ends first.
  template <class Record>
  [[nodiscard]] bool read(Record& record) {
    // Most records lie whole in the block: a copy of a size known here.
    constexpr std::size_t n = std::tuple_size_v<decltype(record.bytes)>;
    if (size_ - position_ >= n) {
      std::memcpy(record.bytes.data(), data_ + position_, n);
      take(n);
      return true;
    }
    return read_bytes(record.bytes);
  }
  [[nodiscard]] bool read_bytes(std::span<std::uint8_t> out);
  // The bytes read ahead and not yet taken, for a caller that reads many
  // records in place; take(n) then takes the first n of them.
  std::span<const std::uint8_t> ahead() const { return {data_ + position_, size_ - position_}; }
  void take(std::size_t n) {
    position_ += n;
    taken_ += static_cast<long long>(n);
  }
  // The offset in the song of the next byte a read takes.
  long long offset() const { return taken_; }
  // After a read that found the song ending: the offset of the record it
  // could not fill; offset() is then the song's size.
  long long cut_at() const { return cut_at_; }

 private:
  bool refill();

  static constexpr std::size_t kBlock = 1 << 16;
  std::FILE* file_ = nullptr;
  std::unique_ptr<std::uint8_t[]> block_;  // left uninitialised: filled by fread
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0, position_ = 0;
  long long taken_ = 0;
  long long cut_at_ = 0;
};

}  // namespace sqrp
