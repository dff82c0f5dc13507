// The RCP-family reader on arbitrary songs: a flag byte (control files off,
// or which generated control files are found beside the song), then the
// song's bytes. A MIDI file made must be well formed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "rcp_family_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = testkit::family::check_family_input(std::span(data, size));
  if (!fault.empty()) {
    std::fprintf(stderr, "rcp_family: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
