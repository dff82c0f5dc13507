#include "convert/gate_pass.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace sqrp {

void adjust_repeated_gates(std::vector<RcpEvent>& events) {
  const std::size_t n = events.size();
  if (n < 2) return;
  // start[i]: tick at which event i starts; chain_end[i]: the first event at or
  // after i whose step is not 0 (the end of the group sounding at one tick).
  std::vector<std::uint32_t> start(n);
  for (std::size_t i = 1; i < n; ++i) start[i] = start[i - 1] + events[i - 1].step();
  std::vector<std::uint32_t> chain_end(n);
  chain_end[n - 1] = static_cast<std::uint32_t>(n - 1);
  for (std::size_t i = n - 1; i-- > 0;)
    chain_end[i] = events[i].step() != 0 ? static_cast<std::uint32_t>(i) : chain_end[i + 1];
  // Positions of each note key, in list order.
  std::array<std::vector<std::uint32_t>, 128> positions;
  for (std::size_t i = 0; i < n; ++i)
    if (events[i].code() < 0x80) positions[events[i].code()].push_back(static_cast<std::uint32_t>(i));

  for (std::size_t i = 0; i + 1 < n; ++i) {
    RcpEvent& p = events[i];
    const std::uint8_t k = p.bytes[0], s = p.bytes[1], g = p.bytes[2], v = p.bytes[3];
    if (k == 0 && g == 0 && v == 0) continue;
    if (s == g && k < 0xC0) {
      if (g != 255) ++p.bytes[2];
      continue;
    }
    if (s >= g || k > 0x7F || g == 255) continue;
    // The first later event that starts at or after the note's end.
    const std::uint32_t end = start[i] + g;
    auto first = std::lower_bound(start.begin() + static_cast<std::ptrdiff_t>(i) + 1, start.end(), end);
    if (first == start.end() || *first != end) continue;
    const std::size_t x = static_cast<std::size_t>(first - start.begin());
    // Is key k among x and the step-0 events that follow it at the same tick?
    const auto& pos = positions[k];
    auto it = std::lower_bound(pos.begin(), pos.end(), static_cast<std::uint32_t>(x));
    if (it != pos.end() && *it <= chain_end[x]) ++p.bytes[2];
  }
}

}  // namespace sqrp
