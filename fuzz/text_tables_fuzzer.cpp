// The two table parsers on arbitrary text, as a table file holds it: loaded
// as a rhythm definition table and as a program-number table, and the first
// line (without "=") becomes the track range of a -p word.
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testkit::exercise_table_parsers(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
