/*
 * Checks a finished output song and splits it into header, tracks and events, with helpers that
 * print bytes as hex. Both walks start behind the file header and step from block to block by the
 * length stored in each track header. check_structure returns the first fault it meets, while
 * parse_rcp reports none and just stops early on a short file.
 */
#include "rcp_file.h"

#include <cstdio>
#include <cstring>

#include "rcp/rcp_records.h"

namespace testkit {

namespace {

using sqrp::RcpHeader;
using sqrp::RcpTrackHeader;

constexpr std::size_t kTracks = 18;
// The smallest valid block is a track header and a single event, the end mark.
constexpr std::size_t kEmptyBlock = RcpTrackHeader::kSize + sqrp::RcpEvent::kSize;

// The length is stored low byte first: 30 00 means 48. The casts keep bytes of 0x80 and above from
// being sign-extended. The caller makes sure that both bytes lie inside the file.
std::size_t block_length(std::string_view file, std::size_t pos) {
  return static_cast<std::uint8_t>(file[pos + RcpTrackHeader::kLength]) |
         static_cast<std::size_t>(static_cast<std::uint8_t>(file[pos + RcpTrackHeader::kLength + 1])) << 8;
}

}  // namespace

std::string check_structure(std::string_view file) {
  if (file.size() < RcpHeader::kSize) return "shorter than the header";
  // The zero-filled buffer pads the text to the full field, so the comparison covers the padding
  // as well.
  char magic[RcpHeader::kMagicSize] = {};
  std::memcpy(magic, RcpHeader::kMagicText, sizeof RcpHeader::kMagicText - 1);
  if (file.compare(RcpHeader::kMagic, RcpHeader::kMagicSize, std::string_view(magic, sizeof magic)) != 0)
    return "bad magic";
  std::size_t pos = RcpHeader::kSize;
  for (std::size_t t = 1; t <= kTracks; ++t) {
    const std::string track = "track " + std::to_string(t);
    // This has to come before block_length, which reads the track header without a bounds check.
    if (pos + kEmptyBlock > file.size()) return track + " missing";
    const std::size_t len = block_length(file, pos);
    if (static_cast<std::uint8_t>(file[pos + RcpTrackHeader::kTrackNumber]) != t) return track + " has a wrong number";
    if (len < kEmptyBlock || (len - RcpTrackHeader::kSize) % sqrp::RcpEvent::kSize != 0 || pos + len > file.size())
      return track + " has a bad length " + std::to_string(len);
    // Only the last four bytes are looked at; an end mark earlier in the block is not reported.
    if (file.compare(pos + len - 4, 4, std::string_view("\xFE\xFE\xFE\xFE", 4)) != 0)
      return track + " does not end in an end mark";
    pos += len;
  }
  if (pos != file.size()) return "bytes after track 18";
  return "";
}

RcpFile parse_rcp(std::string_view file) {
  RcpFile r;
  r.header = Bytes(file.substr(0, RcpHeader::kSize));
  std::size_t pos = RcpHeader::kSize;
  for (std::size_t t = 1; t <= kTracks && pos + RcpTrackHeader::kSize <= file.size(); ++t) {
    RcpTrack tr;
    tr.offset = pos;
    const std::size_t len = block_length(file, pos);
    tr.header = Bytes(file.substr(pos, RcpTrackHeader::kSize));
    // Bounded by both the block and the file, so a length that is too large reads nothing past the
    // end, and an incomplete last event is dropped.
    for (std::size_t e = pos + RcpTrackHeader::kSize; e + 4 <= pos + len && e + 4 <= file.size(); e += 4)
      tr.events.push_back(e4(static_cast<std::uint8_t>(file[e]), static_cast<std::uint8_t>(file[e + 1]),
                             static_cast<std::uint8_t>(file[e + 2]), static_cast<std::uint8_t>(file[e + 3])));
    r.tracks.push_back(tr);
    // Stepping by at least a track header keeps the walk moving even when the stored length is 0.
    pos += len < RcpTrackHeader::kSize ? RcpTrackHeader::kSize : len;
  }
  return r;
}

std::string hex(std::string_view bytes) {
  std::string s;
  // Two digits, a space and the terminating zero fill the buffer exactly.
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

Event e4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return {a, b, c, d}; }

Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string dump(const Events& events) {
  std::string s;
  for (const auto& e : events) {
    if (!s.empty()) s += " | ";
    s += hex(std::string_view(reinterpret_cast<const char*>(e.data()), e.size()));
  }
  return s;
}

}  // namespace testkit
