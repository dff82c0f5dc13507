/*
 * Backs an output sink with a byte vector. Write and seek share one position, while write_at takes
 * its own offset and leaves that position alone. The callbacks capture this, so limits and
 * refusals changed after sink() still apply; positioned is the exception, read once when the sink
 * is made.
 */
#include "test_output.h"

#include <algorithm>

namespace testkit {

sqrp::OutputSink TestOutput::sink() {
  sqrp::OutputSink s;
  s.write = [this](std::span<const std::uint8_t> data) {
    write_offsets.push_back(static_cast<long long>(position));
    if (++writes == fail_write) return false;
    std::size_t allowed = data.size();
    if (write_limit >= 0) {
      const long long room = write_limit - static_cast<long long>(position);
      // With a limit of 10 and position 8, a 5-byte write stores 2 bytes and returns false.
      allowed = room <= 0 ? 0 : std::min(data.size(), static_cast<std::size_t>(room));
    }
    const std::size_t at = static_cast<std::size_t>(position);
    if (bytes.size() < at + allowed) bytes.resize(at + allowed);
    std::copy_n(data.begin(), allowed, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    position += allowed;
    return allowed == data.size();
  };
  s.seek = [this](std::uint64_t to) {
    if (refuse_seeks) return false;
    position = to;
    return true;
  };
  s.flush = [this] {
    ++flushes;
    return !refuse_flushes;
  };
  if (positioned)
    s.write_at = [this](std::uint64_t at, std::span<const std::uint8_t> data) {
      positioned_writes.emplace_back(static_cast<long long>(at), flushes);
      // Replaces existing bytes only: it cannot grow the file, and a refusal stores nothing.
      if (refuse_positioned || at + data.size() > bytes.size()) return false;
      if (write_limit >= 0 && static_cast<long long>(at + data.size()) > write_limit) return false;
      std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
      return true;
    };
  return s;
}

}  // namespace testkit
