// The note-offs a track's renderer has scheduled and not yet sent.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace sqrp::smf {

// Note-offs waiting for their end tick, taken in order of end and, at one
// end, in the order they were scheduled. Most notes of a track end in the
// order they start, or a few places before the last one scheduled: they go
// into a sorted queue, by a short insertion from its back. A note that would
// go further in waits in a binary heap, ordered the same way, beside it. A
// tie schedules a note-off of its own and leaves the earlier one, which is
// skipped when it comes due unless the key is tied back to that end. Of the
// note-offs of one key at one end only the first scheduled can ever sound:
// when many are pending, the others are dropped.
class PendingOffs {
 public:
  void add(long end, int slot) {
    if (tail_ == room_end_) make_room();
    if (tail_ == head_ || tail_[-1].end <= end) {  // the usual case: it ends last
      *tail_++ = {end, next_++, slot};
      if (end < next_end_) next_end_ = end;
      return;
    }
    add_before(end, slot);
  }
  bool due(long upto) const { return next_end_ <= upto; }
  bool empty() const { return next_end_ == kNever; }
  // The next to end; one must be pending.
  std::pair<long, int> take() {
    if (heap_.empty()) {
      const Off& off = *head_++;
      if (head_ == tail_) {
        head_ = tail_ = queue_.data();
        next_end_ = kNever;
      } else {
        next_end_ = head_->end;
      }
      return {off.end, off.slot};
    }
    return take_either();
  }

 private:
  struct Off {
    long end;
    int order, slot;
  };
  static bool later(const Off& a, const Off& b) { return a.end != b.end ? a.end > b.end : a.order > b.order; }

  std::size_t pending() const { return static_cast<std::size_t>(tail_ - head_) + heap_.size(); }

  // A note that ends before the last one pending: a short insertion into the queue, else into the heap.
  void add_before(long end, int slot) {
    const Off off{end, next_++, slot};
    Off* at = tail_;
    Off* const low = tail_ - std::min<std::ptrdiff_t>(tail_ - head_, kShortInsert);
    while (at != low && at[-1].end > end) --at;
    if (at == low && at != head_ && at[-1].end > end) {
      heap_.push_back(off);
      std::push_heap(heap_.begin(), heap_.end(), later);
      if (pending() >= drop_at_) drop_repeated();
    } else {
      std::copy_backward(at, tail_, tail_ + 1);
      *at = off;
      ++tail_;
    }
    next_end_ = std::min(next_end_, end);
  }

  std::pair<long, int> take_either() {
    Off off;
    if (head_ != tail_ && later(heap_.front(), *head_)) {
      off = *head_++;
      if (head_ == tail_) head_ = tail_ = queue_.data();
    } else {
      std::pop_heap(heap_.begin(), heap_.end(), later);
      off = heap_.back();
      heap_.pop_back();
    }
    next_end_ = std::min(head_ != tail_ ? head_->end : kNever, heap_.empty() ? kNever : heap_.front().end);
    return {off.end, off.slot};
  }

  // The queue is full up to its end: drop repeats when many are pending,
  // else move what is pending to the front when that frees half, else grow.
  void make_room() {
    if (pending() >= drop_at_) return drop_repeated();
    const auto first = static_cast<std::size_t>(head_ - queue_.data());
    const auto size = static_cast<std::size_t>(tail_ - head_);
    if (first != 0 && first >= size) {
      std::copy(head_, tail_, queue_.data());
    } else {
      std::vector<Off> bigger(std::max(kFirstRoom, 2 * queue_.size()));
      std::copy(head_, tail_, bigger.data());
      queue_ = std::move(bigger);
    }
    set_queue(size);
  }
  void set_queue(std::size_t size) {
    head_ = queue_.data();
    tail_ = head_ + size;
    room_end_ = head_ + queue_.size();
  }

  // Everything pending, the repeats of one key at one end dropped, goes into the queue.
  void drop_repeated() {
    std::vector<Off> all(head_, tail_);
    all.insert(all.end(), heap_.begin(), heap_.end());
    std::sort(all.begin(), all.end(), [](const Off& a, const Off& b) {
      return a.slot != b.slot ? a.slot < b.slot : a.end != b.end ? a.end < b.end : a.order < b.order;
    });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const Off& a, const Off& b) { return a.slot == b.slot && a.end == b.end; }),
              all.end());
    std::sort(all.begin(), all.end(), [](const Off& a, const Off& b) { return later(b, a); });
    const std::size_t size = all.size();
    drop_at_ = 2 * size + kFirstDrop;
    all.resize(std::max(2 * size, kFirstRoom));
    queue_ = std::move(all);
    set_queue(size);
    heap_.clear();
  }

  static constexpr long kNever = std::numeric_limits<long>::max();
  static constexpr std::ptrdiff_t kShortInsert = 16;
  static constexpr std::size_t kFirstRoom = 64, kFirstDrop = 4096;
  std::vector<Off> queue_;  // sorted from head_ to tail_; the rest is room, up to room_end_
  Off *head_ = nullptr, *tail_ = nullptr, *room_end_ = nullptr;
  std::vector<Off> heap_;
  long next_end_ = kNever;  // the earliest end pending
  int next_ = 0;
  std::size_t drop_at_ = kFirstDrop;
};

}  // namespace sqrp::smf
