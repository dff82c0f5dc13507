// Writes a benchmark song, or the rhythm table the songs are written for.
//
//   sqrp_make_song typical|largest|step0_gate255|step0_chain|gate_on_start FILE.SEQ
//   sqrp_make_song rhythm-table FILE
//
// For a song it prints its event counts and the size of the .RCP it converts to.
#include <cstdio>
#include <fstream>
#include <string>

#include "song_gen.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: sqrp_make_song typical|largest|step0_gate255|step0_chain|gate_on_start FILE.SEQ\n"
               "       sqrp_make_song rhythm-table FILE\n");
  return 2;
}

bool write(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) std::fprintf(stderr, "sqrp_make_song: cannot write %s\n", path.c_str());
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string what = argv[1], path = argv[2];
  if (what == "rhythm-table") return write(path, bench::rhythm_table_text()) ? 0 : 1;

  bench::Song song;
  if (what == "typical") {
    song = bench::typical_song();
  } else if (what == "largest") {
    song = bench::largest_song();
  } else {
    bool found = false;
    for (bench::TrackKind k : bench::kTrackKinds)
      if (k != bench::TrackKind::typical && what == bench::track_kind_name(k)) {
        song = bench::adversarial_song(k);
        found = true;
      }
    if (!found) return usage();
  }
  if (!write(path, song.seq)) return 1;
  std::printf("%s: %zu bytes, %zu melody events, %zu rhythm events, converts to %zu bytes\n", what.c_str(),
              song.seq.size(), song.melody_events, song.rhythm_events, song.rcp_size);
  return 0;
}
