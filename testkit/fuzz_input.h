// The inputs of the fuzz targets, decoded the same way by the targets and by
// the test that replays their corpus.
//
// A conversion input is three option bytes and then the song:
//   byte 0: 0x01 -b, 0x02 -m, 0x04 -t, 0x08 -x, 0x10 -c, 0x20 -d,
//           0x40 the odd rhythm table instead of the full one
//   byte 1: bit k set gives track k + 1 the reversing program table
//   byte 2: low four bits n: the output holds at most 256 n bytes (0: no limit);
//           high four bits m: a track holds at most 16 m events (0: no limit)
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "harness.h"

namespace testkit {

struct FuzzConversion {
  HarnessSetup setup;
  std::string_view song;
};
FuzzConversion decode_conversion_input(std::span<const std::uint8_t> data);

// Converts a conversion input. Empty when the run ended as a run may (status
// 0 with a well-formed file, or status 1), else what went wrong.
std::string check_conversion_input(std::span<const std::uint8_t> data);

// Puts a table's text through both table parsers and the -p word parser (the
// first line without "=" as the track range); none of them may fail other
// than by refusing the text.
void exercise_table_parsers(std::string_view text);

}  // namespace testkit
