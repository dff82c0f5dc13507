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
  // Positions of each note key in list order, built when a long chain needs them.
  std::array<std::vector<std::uint32_t>, 128> positions;
  bool positions_built = false;
  // Most answers lie within a few events: look there first, then search.
  constexpr std::size_t kNear = 16;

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
    std::size_t x = i + 1;
    const std::size_t near_limit = std::min(n, i + 1 + kNear);
    while (x < near_limit && start[x] < end) ++x;
    if (x == near_limit && x < n)
      x = static_cast<std::size_t>(std::lower_bound(start.begin() + static_cast<std::ptrdiff_t>(x), start.end(), end) -
                                   start.begin());
    if (x == n || start[x] != end) continue;
    // Is key k among x and the step-0 events that follow it at the same tick?
    const std::size_t last = chain_end[x];
    bool found = false;
    if (last - x < kNear) {
      for (std::size_t y = x; y <= last && !found; ++y) found = events[y].code() == k;
    } else {
      if (!positions_built) {
        for (std::size_t j = 0; j < n; ++j)
          if (events[j].code() < 0x80) positions[events[j].code()].push_back(static_cast<std::uint32_t>(j));
        positions_built = true;
      }
      const auto& pos = positions[k];
      auto it = std::lower_bound(pos.begin(), pos.end(), static_cast<std::uint32_t>(x));
      found = it != pos.end() && *it <= last;
    }
    if (found) ++p.bytes[2];
  }
}

}  // namespace sqrp
