// Big-endian numbers and variable-length quantities as a MIDI file holds them.
#pragma once
#include <cstddef>
#include <cstdint>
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

}  // namespace sqrp::smf
