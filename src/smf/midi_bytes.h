// Big-endian numbers and variable-length quantities as a MIDI file holds them,
// and a track chunk written event by event.
#pragma once
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace sqrp::smf {

inline void put_u16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Writes v (at most 0x0FFFFFFF, the largest a delta time may be) as a
// variable-length quantity at out; returns the number of bytes, 1 to 4.
inline std::size_t put_vlq(std::uint8_t* out, std::uint64_t v) {
  if (v < 0x80) {  // most delta times
    out[0] = static_cast<std::uint8_t>(v);
    return 1;
  }
  std::size_t n = 0;
  if (v >= std::uint64_t{1} << 21) out[n++] = static_cast<std::uint8_t>((v >> 21 & 0x7F) | 0x80);
  if (v >= std::uint64_t{1} << 14) out[n++] = static_cast<std::uint8_t>((v >> 14 & 0x7F) | 0x80);
  if (v >= std::uint64_t{1} << 7) out[n++] = static_cast<std::uint8_t>((v >> 7 & 0x7F) | 0x80);
  out[n++] = static_cast<std::uint8_t>(v & 0x7F);
  return n;
}
inline void put_vlq(std::vector<std::uint8_t>& out, std::uint64_t v) {
  std::uint8_t buf[4];
  out.insert(out.end(), buf, buf + put_vlq(buf, v));
}

// Writes one track chunk's events, in tick order, after its header, and
// frames it: the length is filled in by finish, with the end of the track.
class ChunkWriter {
 public:
  explicit ChunkWriter(std::vector<std::uint8_t>& out) : out_(out), start_(out.size()) {
    out_.insert(out_.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});  // the length, 0 until finish
  }
  // A meta event (status FF) is written with its type, any other without.
  void event(std::int64_t tick, std::uint8_t status, std::uint8_t type, std::span<const std::uint8_t> data) {
    put_vlq(out_, static_cast<std::uint64_t>(tick - last_));
    last_ = tick;
    out_.push_back(status);
    if (status == 0xFF) out_.push_back(type);
    put_vlq(out_, data.size());
    out_.insert(out_.end(), data.begin(), data.end());
  }
  void meta(std::int64_t tick, std::uint8_t type, std::span<const std::uint8_t> data) { event(tick, 0xFF, type, data); }
  void finish(std::int64_t end_tick) {
    meta(std::max(end_tick, last_), 0x2F, {});
    const std::size_t length = out_.size() - start_ - 8;
    for (std::size_t i = 0; i < 4; ++i)
      out_[start_ + 4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i) & 0xFF);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t start_;
  std::int64_t last_ = 0;
};

}  // namespace sqrp::smf
