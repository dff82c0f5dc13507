#include "convert/gate_pass.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

namespace sqrp {

namespace {

// The events that start at one tick: a run of step-0 events closed by the
// first event with a nonzero step, or by the last event of the list. The
// event at a note's end is always the first of such a group, and the events
// examined there are exactly the rest of the group.
struct Group {
  std::size_t first;    // index of its first event
  std::uint32_t tick;   // start tick, modulo 2^32 (only differences are used)
  std::uint32_t keys;   // index of its key set, or kNoKeySet for a short group
};

// The note keys (codes below 0x80) of a long group, one bit per key.
struct KeySet {
  std::array<std::uint64_t, 2> bits{};
  void add(std::uint8_t code) { bits[code >> 6] |= std::uint64_t{1} << (code & 63); }
  bool has(std::uint8_t key) const { return (bits[key >> 6] >> (key & 63) & 1) != 0; }
};

constexpr std::uint32_t kNoKeySet = std::numeric_limits<std::uint32_t>::max();
// Groups up to this size are scanned for a key; longer ones get a key set.
constexpr std::size_t kScannedGroup = 8;
// Groups looked at one by one before galloping.
constexpr std::size_t kNearGroups = 4;
// Until a note needs more, the search walks the events themselves this far.
constexpr std::size_t kNearEvents = 8;

// The first group m in [lo, hi) with tick[m] - base >= gate, or hi; all groups
// before lo are known to start earlier. The search gallops out from `hint`
// (the previous note's answer) and then halves the bracket it found.
std::size_t first_group_at(const Group* groups, std::size_t lo, std::size_t hi, std::uint32_t base,
                           std::uint32_t gate, std::size_t hint) {
  auto reached = [&](std::size_t m) { return groups[m].tick - base >= gate; };
  std::size_t top = hi;  // the answer lies in [lo, top]
  if (hint > lo && hint < hi) {
    if (reached(hint)) {
      top = hint;
      for (std::size_t stride = 1; top > lo; stride *= 2) {
        const std::size_t probe = top - std::min(stride, top - lo);
        if (!reached(probe)) {
          lo = probe + 1;
          break;
        }
        top = probe;
      }
    } else {
      lo = hint + 1;
    }
  }
  if (top == hi) {
    for (std::size_t stride = 1; lo < hi; stride *= 2) {
      const std::size_t probe = lo + std::min(stride, hi - lo) - 1;
      if (reached(probe)) {
        top = probe;
        break;
      }
      lo = probe + 1;
    }
  }
  while (lo < top) {
    const std::size_t mid = lo + (top - lo) / 2;
    if (reached(mid)) top = mid;
    else lo = mid + 1;
  }
  return lo;
}

// Whether group m holds a note of key k.
bool group_has(const RcpEvent* ev, const Group* gs, const KeySet* ks, std::size_t m, std::uint8_t k) {
  if (gs[m].keys != kNoKeySet) return ks[gs[m].keys].has(k);
  for (std::size_t y = gs[m].first; y < gs[m + 1].first; ++y)
    if (ev[y].code() == k) return true;
  return false;
}

// The search for the listed notes, over the groups of the whole list: each
// note's end is looked for among the groups after its own, near ones first,
// then galloping out from the previous note's answer; a long group is asked
// through its key set, a short one scanned.
void adjust_over_groups(std::vector<RcpEvent>& events, std::span<const std::uint32_t> notes) {
  const std::size_t n = events.size();
  // Room for a group per event: untouched beyond the groups there are, and
  // cheaper than counting them first.
  std::vector<Group> groups;
  groups.reserve(n + 1);
  std::vector<KeySet> key_sets;
  std::uint32_t tick = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (events[i].step() == 0 && i + 1 < n) continue;
    Group g{first, tick, kNoKeySet};
    if (i + 1 - first > kScannedGroup) {
      KeySet set;
      for (std::size_t j = first; j <= i; ++j)
        if (events[j].code() < 0x80) set.add(events[j].code());
      g.keys = static_cast<std::uint32_t>(key_sets.size());
      key_sets.push_back(set);
    }
    groups.push_back(g);
    tick += events[i].step();
    first = i + 1;
  }
  // A sentinel whose first index closes the last group.
  groups.push_back(Group{n, 0, kNoKeySet});

  // Locals only from here on: the gates written below are bytes, which the
  // compiler must assume may overwrite anything whose address it gave away.
  RcpEvent* const ev = events.data();
  const Group* const gs = groups.data();
  const KeySet* const ks = key_sets.data();
  const std::size_t m_end = groups.size() - 1;  // groups proper: [0, m_end)
  std::size_t gi = 0;
  std::size_t hint = 0;  // the group found for the previous searching note
  // The notes of one group with one gate end at one group (the search
  // depends on nothing else), and with one key too, find it or not alike:
  // the notes of a chord, or a group of repeated notes, search once.
  std::size_t last_gi = m_end, last_m = 0;  // the group at that end, when one starts there
  std::uint8_t last_g = 0, last_k = 0;
  bool last_hits = false, last_found = false;
  for (const std::uint32_t i : notes) {
    while (gs[gi + 1].first <= i) ++gi;
    const std::uint32_t base = gs[gi].tick;
    RcpEvent& p = ev[i];
    const std::uint8_t k = p.bytes[0], g = p.bytes[2];
    if (gi == last_gi && g == last_g) {
      if (!last_hits) continue;
      if (k != last_k) {
        last_k = k;
        last_found = group_has(ev, gs, ks, last_m, k);
      }
      if (last_found) ++p.bytes[2];
      continue;
    }
    // Each group starts at least one tick after the one before it, so the
    // group at the note's end, if any, is within g groups of the note's.
    const std::size_t hi = std::min(m_end, gi + 1 + g);
    std::size_t m = gi + 1;
    if (hint > gi + kNearGroups && hint < hi) {
      // The previous note ended far ahead: so will this one, most likely.
      m = first_group_at(gs, m, hi, base, g, hint);
    } else {
      const std::size_t near = std::min(hi, gi + 1 + kNearGroups);
      while (m < near && gs[m].tick - base < g) ++m;
      if (m == near && m < hi) m = first_group_at(gs, m, hi, base, g, hint);
    }
    last_gi = gi;
    last_g = g;
    last_k = k;
    last_hits = last_found = false;
    if (m == hi) continue;  // the list ends before the note does
    hint = m;
    if (gs[m].tick - base != g) continue;
    last_hits = true;
    last_m = m;
    last_found = group_has(ev, gs, ks, m, k);
    if (last_found) ++p.bytes[2];
  }
}

}  // namespace

void adjust_repeated_gates(std::vector<RcpEvent>& events) {
  const std::size_t n = events.size();
  if (n < 2) return;
  RcpEvent* const ev = events.data();
  // First the rules that need no search, for every event but the last and
  // without a branch that depends on the event (these branches were the
  // pass's cost): a gate equal to the step grows by one, unless it is 255,
  // the event is a rest or its code is 0xC0 or more. The notes whose end
  // must be looked for are listed: a gate of 255 could only be lengthened,
  // which it never is.
  // Not cleared: only the entries written are read.
  const std::unique_ptr<std::uint32_t[]> notes(new std::uint32_t[n - 1]);
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const unsigned k = ev[i].bytes[0], s = ev[i].bytes[1], g = ev[i].bytes[2], v = ev[i].bytes[3];
    const unsigned grows = unsigned{s == g} & unsigned{k < 0xC0} & unsigned{g != 255} & unsigned{(k | g | v) != 0};
    ev[i].bytes[2] = static_cast<std::uint8_t>(g + grows);
    notes[count] = static_cast<std::uint32_t>(i);
    count += unsigned{s < g} & unsigned{k < 0x80} & unsigned{g != 255};
  }
  for (std::size_t c = 0; c < count; ++c) {
    const std::size_t i = notes[c];
    RcpEvent& p = ev[i];
    const std::uint8_t k = p.bytes[0], g = p.bytes[2];
    // Most notes end within a few events: walk there through the events
    // themselves, at most kNearEvents of them, and examine at most as many.
    // The first note that needs more hands the rest of the list over to the
    // search over groups.
    std::uint32_t t = p.bytes[1];
    std::size_t x = i + 1;
    const std::size_t walk_end = std::min(n - 1, i + 1 + kNearEvents);
    while (t < g && x < walk_end) t += ev[x++].step();
    if (t < g) {
      if (x == n - 1) continue;  // the list ends before the note does
      adjust_over_groups(events, {notes.get() + c, count - c});
      return;
    }
    if (t > g) continue;
    for (std::size_t y = x;; ++y) {
      if (y == x + kNearEvents) {
        adjust_over_groups(events, {notes.get() + c, count - c});
        return;
      }
      if (ev[y].code() == k) {
        ++p.bytes[2];
        break;
      }
      if (ev[y].step() != 0 || y == n - 1) break;
    }
  }
}

}  // namespace sqrp
