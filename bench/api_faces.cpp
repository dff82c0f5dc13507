// One conversion through one face of the library, for callgrind:
//
//   sqrp_api_faces c|cpp SONG.SEQ RHYTHM.TBL [smf]
//
// Reads the files, then converts once through the C interface
// (convert_through_c) or the C++ one (convert_through_cpp), and prints the
// sizes of the outputs. bench/api_faces.sh counts the instructions of each
// function with callgrind's --toggle-collect.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "sqrp/sqrp.h"
#include "sqrp/sqrp_c.h"

namespace {

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// Not inlined and not static, so that callgrind finds them by name.
extern "C" __attribute__((noinline)) std::size_t convert_through_c(const std::string& song, const std::string& table,
                                                                    bool smf) {
  sqrp_request* q = sqrp_request_new();
  sqrp_request_set_song(q, song.data(), song.size());
  sqrp_request_set_rhythm_table(q, table.data(), table.size());
  sqrp_request_set_options(q, smf ? SQRP_SMF : 0);
  sqrp_conversion* c = sqrp_convert_song(q);
  std::size_t rcp = 0, midi = 0;
  sqrp_conversion_rcp(c, &rcp);
  sqrp_conversion_midi(c, &midi);
  sqrp_conversion_free(c);
  sqrp_request_free(q);
  return rcp + midi;
}

extern "C" __attribute__((noinline)) std::size_t convert_through_cpp(const std::string& song, const std::string& table,
                                                                      bool smf) {
  sqrp::api::Request q;
  q.song = {reinterpret_cast<const std::uint8_t*>(song.data()), song.size()};
  q.rhythm_table = table;
  q.options.smf = smf;
  const sqrp::api::Result r = sqrp::api::convert(q);
  return r.rcp.size() + r.midi.size();
}

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[1], "c") != 0 && std::strcmp(argv[1], "cpp") != 0)) {
    std::fprintf(stderr, "usage: sqrp_api_faces c|cpp SONG.SEQ RHYTHM.TBL [smf]\n");
    return 2;
  }
  const std::string song = read_all(argv[2]);
  const std::string table = read_all(argv[3]);
  const bool smf = argc > 4 && std::strcmp(argv[4], "smf") == 0;
  const std::size_t bytes =
      argv[1][1] == 'p' ? convert_through_cpp(song, table, smf) : convert_through_c(song, table, smf);
  std::printf("%zu bytes out\n", bytes);
  return 0;
}
