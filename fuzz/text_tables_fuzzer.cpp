// The two table parsers on arbitrary text: the bytes are written to a file
// and loaded as a rhythm definition table and as a program-number table, and
// the first line (without "=") becomes the track range of a -p word that
// names the same file.
#include <cstdint>
#include <string>

#include "driver/run_state.h"
#include "fuzz_support.h"
#include "tables/program_map.h"
#include "tables/rhythm_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::write_scratch_file("table.tbl", text);

  sqrp::RunState st;
  st.console.out = st.console.err = fuzz::null_sink();
  st.console.key_wait = false;
  sqrp::reset_rhythm_table(st);
  st.options.rhythm_file_name = path;
  (void)sqrp::load_rhythm_table(st);
  (void)sqrp::load_program_map(st, static_cast<int>(size % 8), path);

  std::string word = "-p";
  for (char c : text.substr(0, text.find('\n')).substr(0, 16))
    if (c != '=') word += c;
  word += "=" + path;
  try {
    sqrp::parse_program_option(st, word);
  } catch (const sqrp::ExitRequest&) {
  }
  return 0;
}
