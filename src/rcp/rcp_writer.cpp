/*
 * Turns records into bytes on an output sink and goes back to fill in what is known only later.
 * The sink builders wrap a stdio stream, a vector or a pair of sinks behind the same set of
 * functions, and the writer tracks its own position beside them. A track block is written first
 * with its length open, then patched once its size is known. The first refused request marks the
 * output as lost, and later writes, seeks and flushes then fail without reaching the sink.
 */
#include "rcp/rcp_writer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace sqrp {

OutputSink file_output(std::FILE* stream) {
  OutputSink s;
  s.write = [stream](std::span<const std::uint8_t> b) {
    return std::fwrite(b.data(), 1, b.size(), stream) == b.size() && !std::ferror(stream);
  };
  s.seek = [stream](std::uint64_t at) {
    // fseek takes a long, so a larger offset is refused here instead of being cut by the cast.
    return at <= static_cast<std::uint64_t>(LONG_MAX) && std::fseek(stream, static_cast<long>(at), SEEK_SET) == 0;
  };
  s.flush = [stream] { return std::fflush(stream) == 0 && !std::ferror(stream); };
  return s;
}

OutputSink memory_output(std::vector<std::uint8_t>& bytes) {
  // The position is shared, so write and seek, and copies of the sink, all move the same one. It
  // starts after any bytes already present.
  auto at = std::make_shared<std::size_t>(bytes.size());
  OutputSink s;
  s.write = [&bytes, at](std::span<const std::uint8_t> b) {
    if (bytes.size() < *at + b.size()) bytes.resize(*at + b.size());
    std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(*at));
    *at += b.size();
    return true;
  };
  s.seek = [&bytes, at](std::uint64_t to) {
    if (to > bytes.size()) return false;
    *at = static_cast<std::size_t>(to);
    return true;
  };
  s.flush = [] { return true; };
  s.write_at = [&bytes](std::uint64_t to, std::span<const std::uint8_t> b) {
    // The offset is checked first, so the subtraction cannot wrap. This call never grows the
    // vector.
    if (to > bytes.size() || bytes.size() - to < b.size()) return false;
    std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(to));
    return true;
  };
  return s;
}

OutputSink tee_output(OutputSink first, OutputSink second) {
  OutputSink s;
  s.write = [a = first.write, b = second.write](std::span<const std::uint8_t> bytes) { return a(bytes) && b(bytes); };
  s.seek = [a = first.seek, b = second.seek](std::uint64_t at) { return a(at) && b(at); };
  s.flush = [a = first.flush, b = second.flush] { return a() && b(); };
  // Offered only when both sinks have it; otherwise the writer falls back to seeking both there
  // and back.
  if (first.write_at && second.write_at)
    s.write_at = [a = first.write_at, b = second.write_at](std::uint64_t at, std::span<const std::uint8_t> bytes) {
      return a(at, bytes) && b(at, bytes);
    };
  return s;
}

bool RcpWriter::fail() {
  if (!lost_) report_.write_failure();
  lost_ = true;
  return false;
}

bool RcpWriter::write_bytes(std::span<const std::uint8_t> bytes) {
  if (lost_) return false;
  if (!sink_.write(bytes)) return fail();
  position_ += bytes.size();
  return true;
}

bool RcpWriter::write_events(std::span<const RcpEvent> events) {
  static_assert(sizeof(RcpEvent) == RcpEvent::kSize);
  // An empty span succeeds without reaching the sink, even when the output is already lost.
  return events.empty() ||
         write_bytes({reinterpret_cast<const std::uint8_t*>(events.data()), events.size() * RcpEvent::kSize});
}

bool RcpWriter::flush() {
  if (lost_) return false;
  return sink_.flush() || fail();
}

bool RcpWriter::seek(std::uint64_t position) {
  if (lost_) return false;
  if (!sink_.seek(position)) return fail();
  position_ = position;
  return true;
}

bool RcpWriter::write_before(std::uint64_t at, std::span<const std::uint8_t> bytes) {
  if (!flush()) return false;
  return sink_.write_at(at, bytes) || fail();
}

bool RcpWriter::patch_track_header(std::uint64_t block_start, RcpTrackHeader& header, std::uint16_t length) {
  header.set_length(length);
  // The fallback path moves position_, so the end is saved first. For a 48-byte block at 1414, the
  // end is 1462, rewriting the 44-byte head stops at 1458, and the last seek restores 1462.
  const std::uint64_t end = position_;
  const bool ok = sink_.write_at ? write_before(block_start, header.bytes)
                                 : seek(block_start) && write(header) && seek(end) && flush();
  if (ok) keep_finished(header);
  return ok;
}

bool RcpWriter::rewrite_header(const RcpHeader& header, bool return_to_position) {
  // The position does not move on this path, so return_to_position matters only below, where false
  // leaves it just after the header, at 1414.
  if (sink_.write_at) return write_before(0, header.bytes);
  // Buffered track bytes go out first, so a refused write is found here.
  if (!flush()) return false;
  const std::uint64_t end = position_;
  if (!seek(0) || !write(header) || !flush()) return false;
  return !return_to_position || seek(end);
}

bool RcpWriter::write_empty_tracks(int first, int last) {
  for (int n = first; n <= last; ++n) {
    RcpTrackHeader h = make_track_header(n, 0, 0x80, 0, {});
    // The size is known in advance, 44 + 4 = 48 bytes, so these blocks need no later patch.
    h.set_length(RcpTrackHeader::kSize + RcpEvent::kSize);
    if (!write(h) || !write(kEndMark)) return false;
    keep_finished(h);
  }
  return flush();
}

RcpTrackHeader make_track_header(int track_number, std::uint8_t rhythm_flag, std::uint8_t key_offset,
                                 std::uint8_t channel, std::span<const std::uint8_t> comment) {
  // Length, step offset and mode keep the zeros the record starts with.
  RcpTrackHeader h;
  h.bytes[RcpTrackHeader::kTrackNumber] = static_cast<std::uint8_t>(track_number);
  h.bytes[RcpTrackHeader::kRhythmFlag] = rhythm_flag;
  h.bytes[RcpTrackHeader::kChannel] = channel;
  h.bytes[RcpTrackHeader::kKeyOffset] = key_offset;
  std::memset(&h.bytes[RcpTrackHeader::kComment], ' ', RcpTrackHeader::kCommentSize);
  // A comment longer than 36 bytes is cut; a shorter one keeps the spaces behind it.
  const std::size_t n = std::min(comment.size(), RcpTrackHeader::kCommentSize);
  for (std::size_t i = 0; i < n; ++i)
    if (comment[i] != 0) h.bytes[RcpTrackHeader::kComment + i] = comment[i];
  return h;
}

}  // namespace sqrp
