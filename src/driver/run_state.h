// The state of one run of the converter. Everything the steps share lives
// here, so a conversion can also run in-process (tests, fuzzing).
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "convert/lookahead.h"
#include "driver/platform.h"
#include "rcp/rcp_records.h"
#include "seq/rhythm_patterns.h"
#include "seq/seq_records.h"
#include "tables/program_map.h"
#include "tables/rhythm_table.h"

namespace sqrp {

struct Options {
  std::int16_t messages_on = 1;
  std::int16_t skip_fb01 = 0;
  std::int16_t skip_mt32 = 0;
  std::int16_t skip_tx = 0;
  std::int16_t timebase_for_midifile = 0;
  std::int16_t no_user_exclusive = 0;
  std::string rhythm_file_name = "rhythm.tbl";
  std::optional<std::string> output_directory;
};

enum class Encoding { cp932, utf8 };

struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  Encoding out_encoding = Encoding::cp932;
  Encoding err_encoding = Encoding::cp932;
  bool key_wait = true;  // off for in-process runs that must never block
};

// The song is read in blocks; records are taken from the block.
struct InputBuffer {
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
};

struct OutputFile {
  std::FILE* stream = nullptr;
  // Test seam: bytes at or past this file offset cannot be written, as on a
  // full disk. Negative means no limit.
  long long write_limit = -1;
  // A write the file refused lost buffered bytes: every later write fails
  // without a second report, and the run cannot succeed.
  bool lost = false;
};

// Ends the program with a status (usage text, a bad -p word, unopenable files).
struct ExitRequest {
  int status;
};
// Returns control to the run sequence when no memory is left for events.
struct ConversionAbort {};

struct RunState {
  Options options;
  Console console;

  std::string input_path, output_name, output_path;
  std::FILE* input_file = nullptr;
  InputBuffer input_buffer;
  OutputFile output_file;
  platform::OutputTarget output_target;

  SeqHeader seq_header;
  bool towns_layout = false;
  RcpHeader rcp_header;

  RhythmTable rhythm_table{};
  std::vector<RhythmPattern> pattern_store;  // the callable patterns
  int pattern_count = 0;                     // every pattern of the section

  std::array<std::int16_t, 8> program_map_in_use{};
  std::array<ProgramMap, 8> program_maps{};

  LookaheadQueue lookahead;
  bool end_of_input_seen = false;
  int user_exclusive_count = 0;
  std::array<std::uint8_t, 24> la_partial_template{};
  std::array<std::uint8_t, 24> pcm_partial_template{};

  // Test seam: the number of output events a melody track may hold in memory
  // before the allocator reports that memory is exhausted.
  std::size_t event_node_limit = std::numeric_limits<std::size_t>::max();
};

}  // namespace sqrp
