// Writes a benchmark song, the rhythm table the songs are written for, or a
// tree of small songs such as a folder of disks holds.
//
//   sqrp_make_song KIND FILE.SEQ
//       KIND: typical largest small empty step0_gate255 step0_chain
//             gate_on_start seventeen_groups uninterpretable tempo_repeats
//             nested_repeats
//   sqrp_make_song rhythm-table FILE
//   sqrp_make_song tree DIR SONGS
//   sqrp_make_song flat DIR SONGS
//
// For a song it prints its event counts and the size of the .RCP it converts to.
// A tree holds SONGS small songs (DIR/gNN/fN/sNNNNN.SEQ, 100 to a folder,
// 10 folders to a group); about 5 % of them carry a data warning, about 1 %
// are not songs and about 1 % are cut short. It prints the counts. A flat
// folder holds the same songs, all in DIR (DIR/sNNNNN.SEQ).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "song_gen.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: sqrp_make_song typical|largest|small|empty|step0_gate255|step0_chain|gate_on_start|\n"
               "                      seventeen_groups|uninterpretable|tempo_repeats|nested_repeats FILE.SEQ\n"
               "       sqrp_make_song rhythm-table FILE\n"
               "       sqrp_make_song tree DIR SONGS\n"
               "       sqrp_make_song flat DIR SONGS\n");
  return 2;
}

bool write(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) std::fprintf(stderr, "sqrp_make_song: cannot write %s\n", path.c_str());
  return static_cast<bool>(f);
}

// The flaw of song i of a tree: a fixed pseudo-random choice.
bench::SmallFlaw tree_flaw(std::uint32_t i) {
  std::uint32_t h = i * 0x9E3779B1u + 0x7F4A7C15u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  switch (h % 100) {
    case 0: case 1: case 2: case 3: case 4: return bench::SmallFlaw::warning;
    case 5: return bench::SmallFlaw::not_seq;
    case 6: return bench::SmallFlaw::cut_short;
    default: return bench::SmallFlaw::none;
  }
}

int write_tree(const std::string& dir, std::uint32_t songs, bool flat) {
  std::size_t counts[4] = {}, in_bytes = 0, out_bytes = 0;
  char name[64];
  for (std::uint32_t i = 0; i < songs; ++i) {
    const std::uint32_t folder = i / 100;
    std::snprintf(name, sizeof name, "/g%02u/f%u", folder / 10, folder % 10);
    const std::string sub = flat ? dir : dir + name;
    if (i % 100 == 0) std::filesystem::create_directories(sub);
    const bench::SmallFlaw flaw = tree_flaw(i);
    const bench::Song song = bench::small_song(i, flaw);
    std::snprintf(name, sizeof name, "/s%05u.SEQ", i);
    if (!write(sub + name, song.seq)) return 1;
    ++counts[static_cast<int>(flaw)];
    in_bytes += song.seq.size();
    out_bytes += song.rcp_size;
  }
  std::printf("%s %s: %u songs (%zu plain, %zu with a data warning, %zu not songs, %zu cut short), "
              "%zu bytes in, about %zu bytes out\n",
              flat ? "flat" : "tree", dir.c_str(), songs, counts[0], counts[1], counts[2], counts[3], in_bytes, out_bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && (std::string(argv[1]) == "tree" || std::string(argv[1]) == "flat")) {
    const long n = std::strtol(argv[3], nullptr, 10);
    if (n <= 0) return usage();
    return write_tree(argv[2], static_cast<std::uint32_t>(n), std::string(argv[1]) == "flat");
  }
  if (argc != 3) return usage();
  const std::string what = argv[1], path = argv[2];
  if (what == "rhythm-table") return write(path, bench::rhythm_table_text()) ? 0 : 1;

  bench::Song song;
  if (what == "typical") {
    song = bench::typical_song();
  } else if (what == "largest") {
    song = bench::largest_song();
  } else if (what == "small") {
    song = bench::small_song(1);
  } else if (what == "empty") {
    song = bench::empty_song();
  } else {
    bool found = false;
    for (bench::TrackKind k : bench::kTrackKinds)
      if (k != bench::TrackKind::typical && what == bench::track_kind_name(k)) {
        song = bench::adversarial_song(k);
        found = true;
      }
    for (bench::TrackKind k : bench::kWholeProcessKinds)
      if (what == bench::track_kind_name(k)) {
        song = bench::adversarial_song(k);
        found = true;
      }
    for (bench::TrackKind k : bench::kRepeatKinds)
      if (what == bench::track_kind_name(k)) {
        song = bench::repeat_song(k);
        found = true;
      }
    if (!found) return usage();
  }
  if (!write(path, song.seq)) return 1;
  std::printf("%s: %zu bytes, %zu melody events, %zu rhythm events, converts to %zu bytes\n", what.c_str(),
              song.seq.size(), song.melody_events, song.rhythm_events, song.rcp_size);
  return 0;
}
