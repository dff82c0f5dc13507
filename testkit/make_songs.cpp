// Writes the song files the tree keeps, built with the kit's song builder:
//
//   sqrp_make_songs example DIR   DIR/EXAMPLE.SEQ, the demonstration song
//   sqrp_make_songs corpus DIR    DIR/seq_conversion/* and DIR/text_tables/*,
//                                 the seed corpus of the fuzz targets
//   sqrp_make_songs rcp-family DIR  DIR/*, the seeds of the RCP-family reader's target
//
// The output is deterministic; tests/seed_files_test.sh checks that
// examples/EXAMPLE.SEQ and fuzz/corpus/ are what this writes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "seq/seq_records.h"
#include "rcp_family_builder.h"
#include "song_builder.h"
#include "sqrp/text.h"

namespace {

namespace fs = std::filesystem;
using sqrp::SeqHeader;
using sqrp::SeqTrackRecord;
using testkit::Bytes;
using testkit::ev;
using testkit::Pattern;
using testkit::PatternStep;
using testkit::SeqSong;

using Files = std::map<std::string, Bytes>;

Bytes sjis(std::string_view utf8) { return sqrp::text::utf8_to_cp932(utf8).bytes; }

// The three option bytes the seq_conversion fuzz target reads before the song.
Bytes options(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return Bytes{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
}

// ---------------------------------------------------------------- the example

// A title and a comment in Shift-JIS, two melody tracks with notes over four
// measures, a program change, a control change, an MT-32 partial-reserve run
// (which becomes a user exclusive message), and a rhythm part of two
// patterns played four times.
Bytes example_song() {
  SeqSong s;
  s.set_text(SeqHeader::kTitle, sjis("サンプル曲 Example Song"));
  const char* const names[][2] = {{"Piano", "メロディー"}, {"Bass", "ベース"}};
  for (int k = 0; k < 8; ++k) {
    // Channel byte k: MIDI channel k + 1.
    s.set(SeqSong::track_field(k, SeqTrackRecord::kChannel), static_cast<std::uint8_t>(k));
    if (k < 2) {
      s.set_text(SeqSong::track_field(k, SeqTrackRecord::kName), sjis(names[k][0]).substr(0, SeqTrackRecord::kNameSize));
      s.set_text(SeqSong::track_field(k, SeqTrackRecord::kComment),
                 sjis(names[k][1]).substr(0, SeqTrackRecord::kCommentSize));
    }
  }
  s.set(SeqSong::track_field(SeqHeader::kRhythmRecord, SeqTrackRecord::kChannel), 9);  // MIDI channel 10
  s.set_text(SeqSong::track_field(SeqHeader::kRhythmRecord, SeqTrackRecord::kName), "Drums");
  s.set_text(SeqHeader::kComment, sjis("SQRPの変換例です。"));
  s.set_text(SeqHeader::kComment + SeqHeader::kCommentLine, "Four bars and a drum part.");

  // Pattern 1: bass drum and hi-hat, eight eighths.
  s.patterns.push_back(Pattern{{0, 2},
                               {{{6, 4}, 24}, {{0, 3}, 24}, {{0, 4}, 24}, {{0, 3}, 24},
                                {{6, 4}, 24}, {{0, 3}, 24}, {{5, 4}, 24}, {{0, 3}, 24}}});
  // Pattern 2: snare on two and four, with a rest step.
  s.patterns.push_back(Pattern{{0, 1, 2}, {{{6, 0, 4}, 48}, {{0, 7, 4}, 48}, {{6, 0, 0}, 48}, {{0, 7, 4}, 48}}});

  Bytes& track1 = s.tracks[0];
  track1 = ev(0xA0, 0, 1) + ev(0xA1, 0, 7, 100);  // program 1 (piano), volume
  // MT-32 partial reserve: 0xB3 with address 10 00 04, then eight 0xB4 values.
  track1 += ev(0xB3, 0, 0x10, 0x00, 0x04, 3);
  for (std::uint8_t v : std::vector<std::uint8_t>{4, 3, 2, 2, 2, 2, 2, 0}) track1 += ev(0xB4, 0, 0, 0, 0, v);
  const std::pair<std::uint8_t, std::uint8_t> melody[] = {{60, 48}, {62, 48}, {64, 48}, {65, 48},
                                                          {67, 96}, {67, 96}, {69, 48}, {69, 48},
                                                          {69, 48}, {69, 48}, {67, 192}};
  int beat = 0;
  for (auto [key, length] : melody) {
    track1 += ev(key, length, static_cast<std::uint8_t>(length - 4), 100);
    beat += length;
    if (beat % 192 == 0) track1 += ev(0x80);  // measure end
  }

  Bytes& track2 = s.tracks[1];
  track2 = ev(0xA0, 0, 33);  // program 33 (bass)
  for (std::uint8_t key : std::vector<std::uint8_t>{36, 36, 43, 36}) track2 += ev(key, 96, 96, 90) + ev(key, 96, 90, 80) + ev(0x80);

  s.sequence = {{1, 100}, {1, 100}, {2, 110}, {1, 100}};
  return s.bytes();
}

// ----------------------------------------------------------------- the corpus

// The header of the small seed songs: title "Seed", a comment whose first
// line ends with a lead byte (laid out specially), channels 1-8 and 10.
SeqSong seed_song() {
  SeqSong s;
  s.set_text(SeqHeader::kTitle, "Seed");
  s.set_text(SeqHeader::kComment, sjis("コメント") + "\x82");
  return s;
}

// An 0xB3 event at `address` with the first value, an 0xB4 for each other.
Bytes la_run(const std::vector<std::uint8_t>& values, std::uint8_t a0 = 0x10, std::uint8_t a1 = 0x00,
             std::uint8_t a2 = 0x04) {
  Bytes out = ev(0xB3, 0, a0, a1, a2, values.at(0));
  for (std::size_t i = 1; i < values.size(); ++i) out += ev(0xB4, 1, 0, 0, 0, values[i]);
  return out;
}
Bytes la_run_of(std::uint8_t value) { return la_run(std::vector<std::uint8_t>(9, value)); }

Files conversion_seeds() {
  Files f;
  const Bytes example = example_song();
  const Bytes none = options(0, 0, 0);
  f["example"] = none + example;
  f["example-all-options"] = options(0x3F, 0xFF, 0x00) + example;
  f["example-limits"] = options(0x00, 0x01, 0x27) + example;
  f["example-truncated"] = none + example.substr(0, 900);
  f["empty-song"] = none + seed_song().bytes();
  {
    SeqSong s = seed_song();
    s.set(SeqSong::track_field(2, SeqTrackRecord::kChannel), 40);
    s.tracks[0] = ev(60, 24, 20, 90);
    f["towns"] = options(0x40, 0, 0) + s.bytes();
  }
  {
    SeqSong s = seed_song();
    Bytes& melody = s.tracks[0];
    melody = ev(0xA0, 0, 5) + ev(0xA1, 0, 7, 100) + la_run({3, 4, 3, 2, 2, 2, 2, 2, 0});
    melody += ev(60, 24, 24, 100) + ev(62, 12, 24, 80) + ev(60, 12, 12, 127) + ev(0x80);
    melody += ev(0x90) + ev(64, 48, 47, 0x80) + ev(0x91, 2) + ev(0xB0, 3, 0, 0, 1, 2) + ev(0xB1, 0, 0, 0, 3, 4);
    melody += ev(0xB2, 0, 4, 2, 9, 9) + ev(0xB2, 5, 3, 0, 1, 1) + ev(0xA2, 4, 30) + ev(0xA3, 4, 60, 30);
    melody += ev(0xA4, 0, 0, 64) + ev(0xC0, 0, 3) + ev(0xC1, 0, 100) + ev(0xC2, 9) + ev(0x81, 9) + ev(0xFD, 5, 0, 2);
    melody += ev(0xFD, 0, 0, 4) + ev(0x82, 0, 1, 2, 3, 4, 5, 6);
    s.tracks[1] = la_run({1, 2, 3}, 0x52, 0x00, 0x04) + ev(67, 24, 12, 64) + la_run(std::vector<std::uint8_t>(9, 0), 0x10, 0x00, 0x16);
    s.patterns.push_back(Pattern{{0, 2, 5}, {{{6, 4}, 24}, {{0, 3}, 24}, {{5, 4, 7}, 24}, {{}, 24}}});
    s.patterns.push_back(Pattern{{1, 1, 3, 69}, {{{7, 0, 2, 1}, 48}, {{0, 7}, 48}}});
    s.patterns.push_back(Pattern{{4}, {}});
    s.sequence = {{1, 100}, {2, 90}, {1, 64}, {3, 10}};
    f["realistic"] = none + s.bytes();
  }
  {
    // Nine different partial-reserve runs: eight slots fill, the ninth falls back.
    SeqSong s = seed_song();
    for (std::uint8_t k = 0; k < 9; ++k) s.tracks[0] += la_run_of(k);
    s.tracks[0] += la_run_of(3);
    s.tracks[1] = la_run_of(4);
    f["nine-partial-runs"] = none + s.bytes();
  }
  {
    // A pattern longer than 24 steps that is called.
    SeqSong s = seed_song();
    s.patterns.push_back(Pattern{{0}, std::vector<PatternStep>(26, PatternStep{{1}, 6})});
    s.sequence = {{1, 100}};
    f["long-pattern"] = none + s.bytes();
  }
  {
    // A pattern ended by the section end in a step's place.
    SeqSong s = seed_song();
    Bytes patterns(12, '\0');
    patterns[1] = 1;
    patterns += testkit::step_record({3, 3}, 12) + Bytes("\xFF\0\0\0\0\0\0\0", 8);
    s.raw_patterns = patterns;
    s.sequence = {{1, 100}};
    f["open-pattern"] = none + s.bytes();
  }
  {
    // A loud call: level 7, velocity 220.
    SeqSong s = seed_song();
    s.patterns.push_back(Pattern{{0}, {{{7}, 12}}});
    s.sequence = {{1, 220}};
    f["loud-call"] = none + s.bytes();
  }
  {
    SeqSong s = seed_song();
    s.set(SeqHeader::kTimebase, 96);
    s.set(SeqHeader::kTempo, 200);
    s.set(SeqHeader::kKeyIndex, 31);
    s.tracks[0] = ev(60, 96, 96, 100);
    f["timebase-96"] = options(0x10, 0, 0) + s.bytes();
  }
  {
    // A port change while a note sounds: port B, the same status channel and
    // key struck again, and both notes ended on their own ports.
    SeqSong s = seed_song();
    s.tracks[0] = ev(60, 0, 48, 100) + ev(0xC0, 0, 18) + ev(60, 48, 24, 100) + ev(0xC0, 0, 2) + ev(62, 12, 12, 90);
    f["port-change"] = none + s.bytes();
  }
  return f;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Files table_seeds() {
  Files f;
  f["example-rhythm"] = read_file(fs::path(SQRP_EXAMPLES_DIR) / "rhythm.tbl");
  Bytes& full = f["full-rhythm"];
  for (int i = 1; i <= 70; ++i) full += "drum" + std::to_string(i) + "\t" + std::to_string(i) + " " + std::to_string(30 + i) + "\n";
  f["odd-rhythm"] = "Bass Drum\t1 36\r\n\t-1 300\r\nSixteen chars!!!X 2 40\r\nHH\t+5 -7 rest\r\n\x1A" "after\n";
  f["long-lines"] = Bytes(100, 'x') + "\t1 2\n" + "  12 comment" + Bytes(300, 'y') + "\n";
  Bytes& reversing = f["program-128"];
  for (int i = 1; i <= 128; ++i) reversing += std::to_string(129 - i) + "\n";
  Bytes& short_table = f["program-127"];
  for (int i = 1; i <= 127; ++i) short_table += "  " + std::to_string(i) + " voice\n";
  Bytes& crlf = f["program-crlf"];
  for (int i = 0; i < 130; ++i) crlf += std::to_string(i % 130) + "\r\n";
  Bytes& range = f["range-word"];
  range = "1_8\n";
  for (int i = 1; i <= 128; ++i) range += std::to_string(i) + "\n";
  return f;
}

bool write_files(const fs::path& dir, const Files& files) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "sqrp_make_songs: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  for (const auto& [name, data] : files) {
    const fs::path path = dir / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "sqrp_make_songs: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc == 3 ? argv[1] : "";
  if (what == "example") return write_files(argv[2], {{"EXAMPLE.SEQ", example_song()}}) ? 0 : 1;
  if (what == "corpus") {
    const Files tables = table_seeds();
    if (tables.at("example-rhythm").empty()) {
      std::fprintf(stderr, "sqrp_make_songs: cannot read %s/rhythm.tbl\n", SQRP_EXAMPLES_DIR);
      return 1;
    }
    const fs::path dir = argv[2];
    return write_files(dir / "seq_conversion", conversion_seeds()) && write_files(dir / "text_tables", tables) ? 0 : 1;
  }
  if (what == "rcp-family") {
    Files seeds;
    for (const auto& [name, bytes] : testkit::family::family_seeds()) seeds[name] = std::string(bytes.begin(), bytes.end());
    return write_files(argv[2], seeds) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: sqrp_make_songs example DIR | corpus DIR | rcp-family DIR\n");
  return 2;
}
