#include "rcp/rcp_writer.h"

#include <cstdio>

#include "driver/console.h"
#include "driver/run_state.h"

namespace sqrp {

namespace {
bool write_all(RunState& st, const void* data, std::size_t size) {
  std::FILE* f = st.output_file.stream;
  if (!f) return false;
  std::size_t allowed = size;
  if (st.output_file.write_limit >= 0) {
    long pos = std::ftell(f);
    long long room = st.output_file.write_limit - pos;
    allowed = room <= 0 ? 0 : room < static_cast<long long>(size) ? static_cast<std::size_t>(room) : size;
  }
  std::size_t written = allowed ? std::fwrite(data, 1, allowed, f) : 0;
  return written == size && !std::ferror(f);
}
}  // namespace

bool write_record(RunState& st, const void* data, std::size_t size) {
  if (st.output_file.lost) return false;
  if (write_all(st, data, size)) return true;
  report_write_failure(st);
  if (st.output_file.stream && std::ferror(st.output_file.stream)) st.output_file.lost = true;
  return false;
}

bool flush_output(RunState& st) {
  if (st.output_file.lost) return false;
  std::FILE* f = st.output_file.stream;
  if (f && std::fflush(f) == 0 && !std::ferror(f)) return true;
  report_write_failure(st);
  st.output_file.lost = true;
  return false;
}

long output_position(RunState& st) { return std::ftell(st.output_file.stream); }

void seek_output(RunState& st, long position) { std::fseek(st.output_file.stream, position, SEEK_SET); }

RcpTrackHeader make_track_header(int track_number, std::uint8_t rhythm_flag, std::uint8_t key_offset,
                                 const SeqTrackRecord* record) {
  RcpTrackHeader h;
  h.bytes[RcpTrackHeader::kTrackNumber] = static_cast<std::uint8_t>(track_number);
  h.bytes[RcpTrackHeader::kRhythmFlag] = rhythm_flag;
  h.bytes[RcpTrackHeader::kKeyOffset] = key_offset;
  for (std::size_t i = 0; i < RcpTrackHeader::kCommentSize; ++i) h.bytes[RcpTrackHeader::kComment + i] = ' ';
  if (record) {
    h.bytes[RcpTrackHeader::kChannel] = record->channel();
    // A zero byte leaves its space; later bytes are still copied.
    for (std::size_t i = 0; i < SeqTrackRecord::kNameSize + SeqTrackRecord::kCommentSize; ++i) {
      std::uint8_t c = record->bytes[SeqTrackRecord::kName + i];
      if (c != 0) h.bytes[RcpTrackHeader::kComment + i] = c;
    }
  }
  return h;
}

int rewrite_song_header(RunState& st, bool return_to_position) {
  // Buffered track bytes go out first: losing them is a failure of the run,
  // while a failed write of the header image alone loses nothing that the
  // final rewrite does not write again.
  if (!flush_output(st)) return 1;
  long pos = output_position(st);
  seek_output(st, 0);
  bool ok = write_record(st, st.rcp_header.bytes.data(), RcpHeader::kSize) && flush_output(st);
  if (!ok && return_to_position) {
    std::clearerr(st.output_file.stream);
    st.output_file.lost = false;
  }
  if (return_to_position) seek_output(st, pos);
  return ok ? 0 : 1;
}

int patch_track_header(RunState& st, long block_start, RcpTrackHeader& header, std::uint16_t length) {
  long end = output_position(st);
  seek_output(st, block_start);
  header.set_length(length);
  bool ok = write_record(st, header.bytes.data(), RcpTrackHeader::kSize) && flush_output(st);
  seek_output(st, end);
  return ok ? 0 : 1;
}

int write_empty_track(RunState& st, int track_number) {
  RcpTrackHeader h = make_track_header(track_number, 0, 0x80, nullptr);
  h.set_length(RcpTrackHeader::kSize + RcpEvent::kSize);
  if (!write_record(st, h.bytes.data(), h.bytes.size())) return 1;
  if (!write_record(st, kEndMark.bytes.data(), RcpEvent::kSize)) return 1;
  return flush_output(st) ? 0 : 1;
}

}  // namespace sqrp
