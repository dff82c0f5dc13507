// Reading a finished output song back: its structure, its track blocks and
// their events, and readable dumps of bytes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

using Bytes = std::string;
using Event = std::array<std::uint8_t, 4>;
using Events = std::vector<Event>;

struct RcpTrack {
  std::size_t offset = 0;            // start of the block in the file
  Bytes header;                      // 44 bytes
  Events events;                     // including the end mark
};
struct RcpFile {
  Bytes header;                      // 1414 bytes
  std::vector<RcpTrack> tracks;
};

// Checks the structure of a finished file: the magic, 18 blocks numbered in
// order whose length equals their size and which end in FE FE FE FE, nothing
// after block 18. Returns an empty string when well formed, else what is wrong.
std::string check_structure(std::string_view file);
// The header and the blocks of a file; the file must be well formed.
RcpFile parse_rcp(std::string_view file);

std::string hex(std::string_view bytes);  // "AA BB CC"
Events operator+(Events a, const Events& b);
std::string dump(const Events& events);  // "AA BB CC DD | ..."
Event e4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

}  // namespace testkit
