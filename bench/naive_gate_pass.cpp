#include "naive_gate_pass.h"

#include <cstdint>

namespace bench {

void naive_adjust_repeated_gates(std::vector<sqrp::RcpEvent>& events) {
  const std::size_t n = events.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::uint8_t* p = events[i].bytes.data();
    const std::uint8_t k = p[0], s = p[1], g = p[2], v = p[3];
    if (k == 0 && g == 0 && v == 0) continue;
    if (s == g && k < 0xC0) {
      if (g != 255) ++p[2];  // a gate of 255 is never lengthened
      continue;
    }
    if (s >= g || k > 0x7F) continue;
    // Walk to the first event that starts at or after the note's end.
    std::uint32_t t = s;
    std::size_t x = i + 1;
    while (t < g && x + 1 < n) t += events[x++].step();
    if (t != g) continue;
    // Same key at that tick, in the run of step-0 events starting there?
    for (; x < n; ++x) {
      if (events[x].code() == k) {
        if (g != 255) ++p[2];
        break;
      }
      if (events[x].step() != 0) break;
    }
  }
}

}  // namespace bench
