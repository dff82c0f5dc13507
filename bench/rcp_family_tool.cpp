// The RCP-family road of the benchmarks, as a process of its own until the
// command line plays these songs itself:
//
//   sqrp_rcp_to_midi SONG OUT.MID        plays SONG (any RCP-family song) into OUT.MID
//   sqrp_rcp_to_midi make KIND FILE      writes a song: fc_heavy (an R36 song whose
//                                        measures are replayed by chains of FC),
//                                        repeat_heavy (a G36 song of nested repeats)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rcp_family_builder.h"
#include "sqrp/sqrp.h"

namespace {

using namespace testkit::family;

Bytes fc_heavy() {
  // 36 tracks; each: 64 measures of 16 notes, then 2 000 FCs, each replaying an earlier measure.
  Song s;
  s.layout = Layout::r36;
  for (int t = 0; t < 36; ++t) {
    Track tr;
    tr.channel = t % 32;
    std::vector<int> starts;
    for (int m = 0; m < 64; ++m) {
      starts.push_back(static_cast<int>(tr.events.size()));
      for (int k = 0; k < 16; ++k) tr.events.push_back(ev(s.layout, 36 + (m * 7 + k * 3 + t) % 60, 12, 10, 64 + k));
      tr.events.push_back(fd(s.layout));
    }
    for (int k = 0; k < 2000; ++k) {
      const int m = (k * 13 + t) % 64;
      tr.events.push_back(fc(s.layout, m, starts[static_cast<std::size_t>(m)]));
    }
    s.tracks.push_back(tr);
  }
  return build(s);
}

Bytes repeat_heavy() {
  // 18 tracks of nested repeats (3 levels of 8 passes) around short measures.
  Song s;
  s.layout = Layout::g36;
  for (int t = 0; t < 18; ++t) {
    Track tr;
    tr.channel = t % 16;
    for (int b = 0; b < 8; ++b) {
      for (int l = 0; l < 3; ++l) tr.events.push_back(ev(s.layout, 0xF9, 0, 0, 0));
      for (int k = 0; k < 8; ++k) tr.events.push_back(ev(s.layout, 40 + (k * 5 + b + t) % 50, 12, 11, 90));
      for (int l = 0; l < 3; ++l) tr.events.push_back(ev(s.layout, 0xF8, 8, 0, 0));
    }
    s.tracks.push_back(tr);
  }
  return build(s);
}

bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "make") {
    const std::string kind = argv[2];
    if (kind == "fc_heavy") return write(argv[3], fc_heavy()) ? 0 : 1;
    if (kind == "repeat_heavy") return write(argv[3], repeat_heavy()) ? 0 : 1;
  } else if (argc == 3) {
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> song((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sqrp::api::RcpRequest request;
    request.song = song;
    request.keep_messages = false;
    const sqrp::api::RcpResult r = sqrp::api::rcp_to_midi(request);
    if (r.status != 0) return 1;
    return write(argv[2], r.midi) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: sqrp_rcp_to_midi SONG OUT.MID | make fc_heavy|repeat_heavy FILE\n");
  return 2;
}
