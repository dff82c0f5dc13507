// Converts SONG.SEQ with RHYTHM.TBL into SONG.RCP and SONG.MID in the
// current folder, through the C++ interface.
//   ./convert SONG.SEQ RHYTHM.TBL
#include <sqrp/sqrp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // The second pair of braces makes a default istreambuf_iterator, which marks the end of the
  // stream, so an empty file gives an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

bool write_all(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing first brings out errors of bytes still buffered, such as a full disk, before the
  // stream's state is tested.
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " SONG.SEQ RHYTHM.TBL\n";
    return 2;
  }
  const std::string song = read_all(argv[1]);
  const std::string table = read_all(argv[2]);
  sqrp::api::Request request;
  // The pointer stays valid through convert, since song is a local of main that is not changed
  // again.
  request.song = {reinterpret_cast<const std::uint8_t*>(song.data()), song.size()};
  request.song_name = argv[1];
  request.rhythm_table = table;
  request.options.smf = true;
  request.options.messages_on = false;
  const sqrp::api::Result r = sqrp::api::convert(request);
  // Warnings and errors are printed before the status is tested, so a failed conversion still
  // tells its reason.
  for (const sqrp::api::Message& m : r.messages)
    if (m.kind == sqrp::api::Kind::warning || m.kind == sqrp::api::Kind::error) std::cerr << m.text_en;
  if (r.status != 0) return 1;
  // stem drops both folder and extension: music/SONG.SEQ gives SONG, so the outputs land in the
  // current folder.
  const std::filesystem::path stem = std::filesystem::path(argv[1]).stem();
  if (!write_all(stem.string() + ".RCP", r.rcp) || !write_all(stem.string() + ".MID", r.midi)) return 1;
  std::cout << argv[1] << ": \"" << r.song.title << "\", " << r.song.tracks.size() << " tracks, tempo "
            << r.song.tempo << "\n";
  return 0;
} catch (const std::exception& e) {
  std::cerr << e.what() << "\n";
  return 1;
}
