#include "testkit/gate_pass_reference.h"

#include <cstddef>
#include <cstdint>

namespace sqrp::testkit {

void reference_adjust_repeated_gates(std::vector<RcpEvent>& events, GateCounts* counts) {
  const std::size_t n = events.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::uint8_t* p = events[i].bytes.data();
    const int K = p[0], S = p[1], G = p[2], V = p[3];
    auto lengthen = [&](long GateCounts::*reason) {
      if (G == 255) {
        if (counts) ++counts->held_at_255;
        return;
      }
      p[2] = static_cast<std::uint8_t>(G + 1);
      if (counts) ++(counts->*reason);
    };
    if (K == 0 && G == 0 && V == 0) continue;  // 1
    if (S == G && K < 0xC0) {                  // 2
      lengthen(&GateCounts::gate_equals_step);
      continue;
    }
    if (S >= G) continue;    // 3
    if (K > 0x7F) continue;  // 4
    // 5: the event right after the note starts at S; each later one at the
    // start of the one before it plus that one's step. The last event has
    // nothing after it.
    std::size_t x = i + 1;
    int start = S;
    bool reached = true;
    while (start < G) {
      if (x == n - 1) {
        reached = false;
        break;
      }
      start += events[x].bytes[1];
      ++x;
    }
    if (!reached || start > G) continue;
    // 6: x and the events after it while the examined one has step 0.
    for (;;) {
      if (events[x].bytes[0] == K) {
        lengthen(&GateCounts::same_key_at_end);
        break;
      }
      if (events[x].bytes[1] != 0 || x == n - 1) break;
      ++x;
    }
  }
}

}  // namespace sqrp::testkit
