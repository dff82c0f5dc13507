// The queue of melody track events read ahead while a partial-reserve run
// is examined.
#pragma once
#include <array>
#include <cstddef>

#include "seq/seq_records.h"

namespace sqrp {

struct LookaheadQueue {
  static constexpr std::size_t kCapacity = 8;
  std::array<SeqEvent, kCapacity> events{};
  std::size_t head = 0;   // index of the oldest event
  std::size_t count = 0;
  void push(const SeqEvent& e) { events[(head + count++) % kCapacity] = e; }
  SeqEvent pop() {
    SeqEvent e = events[head];
    head = (head + 1) % kCapacity;
    --count;
    return e;
  }
  void clear() { head = count = 0; }
};

}  // namespace sqrp
