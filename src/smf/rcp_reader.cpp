/*
 * Walks the song front to back: each block's own length field says where the next block begins, so
 * one bad length rejects the whole song. A length is checked for shape first, then against the
 * bytes left, and only then are views cut with it.
 */
#include "smf/rcp_reader.h"

#include <algorithm>
#include <string_view>

#include "rcp/rcp_records.h"

namespace sqrp::smf {

namespace {
// Header byte 0x1E6: 0 is the classic 18-track layout; 18 says the same.
constexpr std::size_t kTrackCountByte = 0x1E6;
constexpr std::size_t kMinBlock = RcpTrackHeader::kSize + RcpEvent::kSize;
}  // namespace

std::optional<std::size_t> track_block_length(ByteView block) {
  // Little-endian: bytes 0x34 0x00 give 52, a header and two events.
  const std::size_t length = static_cast<std::size_t>(block[0] | block[1] << 8);
  // The minimum is tested first because the unsigned subtraction would wrap: 40 - 44 becomes a
  // huge multiple of 4 and would pass.
  if (length < kMinBlock || (length - RcpTrackHeader::kSize) % RcpEvent::kSize != 0) return std::nullopt;
  return length;
}

RcpTrackView track_block(ByteView bytes, std::size_t length) {
  return {bytes.first(RcpTrackHeader::kSize), bytes.subspan(RcpTrackHeader::kSize, length - RcpTrackHeader::kSize)};
}

std::optional<RcpSongView> read_rcp(ByteView bytes) {
  // Must precede the magic and track count reads, which check no bounds.
  if (bytes.size() < RcpHeader::kSize) return std::nullopt;
  const std::string_view magic(RcpHeader::kMagicText);
  if (!std::equal(magic.begin(), magic.end(), bytes.begin(),
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
    return std::nullopt;
  if (bytes[kTrackCountByte] != 0 && bytes[kTrackCountByte] != kTrackCount) return std::nullopt;

  RcpSongView song{bytes.first(RcpHeader::kSize), {}};
  std::size_t at = RcpHeader::kSize;
  for (RcpTrackView& track : song.tracks) {
    // Cannot wrap: `at` never passes the end, since each length is checked before it is added.
    if (bytes.size() - at < RcpTrackHeader::kSize) return std::nullopt;
    const std::optional<std::size_t> length = track_block_length(bytes.subspan(at));
    if (!length || *length > bytes.size() - at) return std::nullopt;
    track = track_block(bytes.subspan(at), *length);
    at += *length;
  }
  return song;
}

}  // namespace sqrp::smf
