// The reader of the melody track sections and its queue of events read ahead.
#pragma once
#include <array>
#include <cstddef>

#include "seq/seq_records.h"

namespace sqrp {

struct RunState;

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

// Delivers the next event: from the queue, else from the input. 0 at end of input.
int read_event(RunState& st, SeqEvent& event);

}  // namespace sqrp
