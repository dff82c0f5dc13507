// The whole conversion in-process on arbitrary song bytes. The first three
// bytes choose the run's options; the rest is the .SEQ file:
//   byte 0: 0x01 -b, 0x02 -m, 0x04 -t, 0x08 -x, 0x10 -c, 0x20 -d,
//           0x40 the odd rhythm table instead of the full one
//   byte 1: bit k set gives track k + 1 the reversing program table
//   byte 2: low four bits n: the output holds at most 256 n bytes (0: no limit);
//           high four bits m: a track holds at most 16 m events (0: no limit)
// A conversion that succeeds must leave a well-formed file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "driver/run_state.h"
#include "fuzz_support.h"
#include "tables/program_map.h"

namespace {

struct Fixed {
  std::string full_table, odd_table;
  sqrp::ProgramMap map{};
  int output_fd = -1;
};

Fixed& fixed() {
  static Fixed f = [] {
    Fixed x;
    x.full_table = fuzz::write_scratch_file("rhythm.tbl", fuzz::full_rhythm_table());
    x.odd_table = fuzz::write_scratch_file("odd.tbl", fuzz::odd_rhythm_table());
    std::string map_path = fuzz::write_scratch_file("program.tbl", fuzz::reversing_program_table());
    sqrp::RunState st;
    st.console.out = st.console.err = fuzz::null_sink();
    if (sqrp::load_program_map(st, 0, map_path) != 0) std::abort();
    x.map = st.program_maps[0];
    std::string out = fuzz::scratch_dir() + "/out-XXXXXX";
    x.output_fd = mkstemp(out.data());
    if (x.output_fd < 0) std::abort();
    unlink(out.c_str());
    return x;
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixed& fx = fixed();
  std::uint8_t opt[3] = {0, 0, 0};
  std::size_t used = size < 3 ? size : 3;
  for (std::size_t i = 0; i < used; ++i) opt[i] = data[i];
  const std::uint8_t* song = data + used;
  const std::size_t song_size = size - used;

  sqrp::RunState st;
  st.console.out = st.console.err = fuzz::null_sink();
  st.console.key_wait = false;
  sqrp::Options& o = st.options;
  o.skip_fb01 = (opt[0] & 0x01) != 0;
  o.skip_mt32 = (opt[0] & 0x02) != 0;
  o.skip_tx = (opt[0] & 0x04) != 0;
  o.no_user_exclusive = (opt[0] & 0x08) != 0;
  o.timebase_for_midifile = (opt[0] & 0x10) != 0;
  o.messages_on = (opt[0] & 0x20) == 0;
  o.rhythm_file_name = (opt[0] & 0x40) ? fx.odd_table : fx.full_table;
  for (int k = 0; k < 8; ++k)
    if (opt[1] & (1u << k)) {
      st.program_map_in_use[static_cast<std::size_t>(k)] = 1;
      st.program_maps[static_cast<std::size_t>(k)] = fx.map;
    }
  if (opt[2] & 0x0F) st.output_file.write_limit = 256ll * (opt[2] & 0x0F);
  if (opt[2] >> 4) st.event_node_limit = 16u * (opt[2] >> 4);

  st.input_path = "FUZZ.SEQ";
  st.input_file = song_size ? fmemopen(const_cast<std::uint8_t*>(song), song_size, "rb") : std::fopen("/dev/null", "rb");
  // The duplicate shares the file offset, so both the size and the offset start at 0.
  if (ftruncate(fx.output_fd, 0) != 0 || lseek(fx.output_fd, 0, SEEK_SET) != 0) std::abort();
  st.output_file.stream = fdopen(dup(fx.output_fd), "w+b");
  if (!st.input_file || !st.output_file.stream) std::abort();

  const int status = sqrp::convert_open_files(st);
  if (status != 0 && status != 1) std::abort();
  if (status == 0) {
    if (std::fflush(st.output_file.stream) != 0) std::abort();
    struct stat info;
    if (fstat(fx.output_fd, &info) != 0) std::abort();
    std::string file(static_cast<std::size_t>(info.st_size), '\0');
    if (pread(fx.output_fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) std::abort();
    if (const char* fault = fuzz::structure_fault(file)) {
      std::fprintf(stderr, "converted file is malformed: %s\n", fault);
      std::abort();
    }
  }
  sqrp::close_and_release(st);
  return 0;
}
