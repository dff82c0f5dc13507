// Helpers shared by the fuzz targets: a scratch directory with fixed table
// files, a sink for console output, and the structure check of a finished file.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace fuzz {

// A directory of its own for the run, removed at exit.
// Kept for the whole process (never destroyed) so the exit handler can use it.
inline const std::string& scratch_dir() {
  static const std::string& dir = *new std::string([] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/sqrp-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    std::atexit([] {
      std::string cmd = "rm -rf '" + scratch_dir() + "'";
      if (std::system(cmd.c_str()) != 0) {
      }
    });
    return tmpl;
  }());
  return dir;
}

inline std::string write_scratch_file(const std::string& name, std::string_view bytes) {
  std::string path = scratch_dir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) std::abort();
  return path;
}

inline std::FILE* null_sink() {
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

// The rhythm table of the tests: 70 lines, line i named "drum<i>", gate i, note 30 + i.
inline std::string full_rhythm_table() {
  std::string s;
  for (int i = 1; i <= 70; ++i) s += "drum" + std::to_string(i) + "\t" + std::to_string(i) + " " + std::to_string(30 + i) + "\n";
  return s;
}

// A short table with out-of-range numbers, a 16-character name and CR LF.
inline std::string odd_rhythm_table() {
  return "Bass Drum\t1 36\r\n\t-1 300\r\nSixteen chars!!!X 2 40\r\nHH\t+5 -7 rest\r\n";
}

// 128 lines mapping program p (from 1) to 129 - p.
inline std::string reversing_program_table() {
  std::string s;
  for (int i = 1; i <= 128; ++i) s += std::to_string(129 - i) + "\n";
  return s;
}

// Empty when `file` is a finished song file: the magic, 18 blocks numbered in
// order whose length equals their size and which end in FE FE FE FE, nothing after.
inline const char* structure_fault(std::string_view file) {
  static constexpr char kMagic[] = "RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0";
  if (file.size() < 1414) return "shorter than the header";
  if (std::memcmp(file.data(), kMagic, 32) != 0) return "bad magic";
  std::size_t pos = 1414;
  for (int t = 1; t <= 18; ++t) {
    if (pos + 48 > file.size()) return "track missing";
    std::size_t len = static_cast<unsigned char>(file[pos]) | static_cast<unsigned char>(file[pos + 1]) << 8;
    if (static_cast<unsigned char>(file[pos + 2]) != t) return "wrong track number";
    if (len < 48 || (len - 44) % 4 != 0 || pos + len > file.size()) return "bad track length";
    if (file.substr(pos + len - 4, 4) != std::string_view("\xFE\xFE\xFE\xFE", 4)) return "no end mark";
    pos += len;
  }
  return pos == file.size() ? nullptr : "bytes after track 18";
}

}  // namespace fuzz
