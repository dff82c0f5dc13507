// Writing the output song file: whole records, in-place rewrites of the
// header image and of track headers, and the empty tracks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <vector>

#include "rcp/rcp_records.h"
#include "sqrp/report.h"

namespace sqrp {

// Where the bytes of the output go. Each function returns false when the
// destination refused the request.
struct OutputSink {
  std::function<bool(std::span<const std::uint8_t>)> write;  // at the current position
  std::function<bool(std::uint64_t)> seek;                    // to an absolute offset
  std::function<bool()> flush;                                // hand buffered bytes over
  // Optional: bytes at an absolute offset before the current position, which
  // stays where it is; called only with nothing buffered. Without it the
  // writer seeks there and back.
  std::function<bool(std::uint64_t, std::span<const std::uint8_t>)> write_at;
};
// A stream opened for writing and positioned at its start.
OutputSink file_output(std::FILE* stream);
// Bytes kept in `bytes`, which must outlive the sink.
OutputSink memory_output(std::vector<std::uint8_t>& bytes);
// Every request goes to `first`, then, when it succeeded, to `second`.
OutputSink tee_output(OutputSink first, OutputSink second);

class RcpWriter {
 public:
  RcpWriter(OutputSink sink, Report& report) : sink_(std::move(sink)), report_(report) {}

  template <class Record>
  [[nodiscard]] bool write(const Record& record) {
    return write_bytes(record.bytes);
  }
  [[nodiscard]] bool write_events(std::span<const RcpEvent> events);
  // Writes every byte or reports the failure; after a failure the output is
  // lost: nothing more is written and nothing more is reported.
  [[nodiscard]] bool write_bytes(std::span<const std::uint8_t> bytes);
  // Hands buffered bytes to the file, so that a write the disk refuses fails
  // the step that made it.
  [[nodiscard]] bool flush();
  std::uint64_t position() const { return position_; }
  // The head of each track block finished so far (its length set), in order.
  std::span<const RcpTrackHeader> finished_tracks() const { return {finished_.data(), finished_count_}; }
  bool lost() const { return lost_; }

  // Stores the finished length in a track header written at `block_start`.
  [[nodiscard]] bool patch_track_header(std::uint64_t block_start, RcpTrackHeader& header, std::uint16_t length);
  // Writes the header image over offset 0, then returns to the end when asked.
  [[nodiscard]] bool rewrite_header(const RcpHeader& header, bool return_to_position);
  // The empty tracks first..last, handed to the file together.
  [[nodiscard]] bool write_empty_tracks(int first, int last);
  [[nodiscard]] bool write_empty_track(int track_number) { return write_empty_tracks(track_number, track_number); }

 private:
  [[nodiscard]] bool seek(std::uint64_t position);
  // Buffered bytes go out, then `bytes` at `at`, the position kept.
  [[nodiscard]] bool write_before(std::uint64_t at, std::span<const std::uint8_t> bytes);
  bool fail();

  OutputSink sink_;
  Report& report_;
  std::uint64_t position_ = 0;
  bool lost_ = false;
  void keep_finished(const RcpTrackHeader& header) {
    if (finished_count_ < finished_.size()) finished_[finished_count_++] = header;
  }
  std::array<RcpTrackHeader, 18> finished_{};
  std::size_t finished_count_ = 0;
};

// The header of a track block, `length` still open: `comment` holds the
// track's name and comment bytes, a zero byte leaving its space.
RcpTrackHeader make_track_header(int track_number, std::uint8_t rhythm_flag, std::uint8_t key_offset,
                                 std::uint8_t channel, std::span<const std::uint8_t> comment);

}  // namespace sqrp
