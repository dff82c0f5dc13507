// Splits the bytes of a finished RCM 2.x song into its header and its 18
// track blocks, checking the framing on the way. Nothing is copied: the views
// point into the caller's bytes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sqrp::smf {

using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t kTrackCount = 18;

struct RcpTrackView {
  ByteView header;  // the 44 header bytes
  ByteView events;  // the 4-byte events after the header, end mark included
};

struct RcpSongView {
  ByteView header;  // the 1414 header bytes
  std::array<RcpTrackView, kTrackCount> tracks;
};

// nullopt when the bytes are not a song of the shape sqrp writes: the magic
// is wrong, the header is short, the track count byte names another layout,
// or a block's length is below 48, not 44 plus a multiple of 4, or runs past
// the end of the bytes. Bytes after block 18 are ignored.
[[nodiscard]] std::optional<RcpSongView> read_rcp(ByteView bytes);

// The length of the track block whose 44 header bytes begin `block`:
// nullopt when it is below 48 or not 44 plus a multiple of 4.
[[nodiscard]] std::optional<std::size_t> track_block_length(ByteView block);
// The views of a block of `length` bytes (a length read as above) at the start of `bytes`.
[[nodiscard]] RcpTrackView track_block(ByteView bytes, std::size_t length);

}  // namespace sqrp::smf
