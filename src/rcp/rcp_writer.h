// Writing the output song file: whole records, in-place rewrites of the
// header image and of track headers, and the empty tracks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rcp/rcp_records.h"
#include "seq/seq_records.h"

namespace sqrp {

struct RunState;

// Writes a whole record; on a short write reports it and returns false.
bool write_record(RunState& st, const void* data, std::size_t size);
// Hands buffered bytes to the file, so that a write the disk refuses fails the
// step that made it; reports and returns false on failure.
bool flush_output(RunState& st);
long output_position(RunState& st);
void seek_output(RunState& st, long position);

// The header of a track block, `length` still open.
RcpTrackHeader make_track_header(int track_number, std::uint8_t rhythm_flag, std::uint8_t key_offset,
                                 const SeqTrackRecord* record);

int rewrite_song_header(RunState& st, bool return_to_position);
int patch_track_header(RunState& st, long block_start, RcpTrackHeader& header, std::uint16_t length);
int write_empty_track(RunState& st, int track_number);

}  // namespace sqrp
