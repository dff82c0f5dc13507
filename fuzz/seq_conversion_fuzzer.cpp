// The whole conversion in-process on arbitrary song bytes, through the test
// kit's harness: the first three bytes choose the run's options and limits
// (see testkit/fuzz_input.h); the rest is the .SEQ file. A conversion that
// succeeds must leave a well-formed file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = testkit::check_conversion_input({data, size});
  if (!fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
