// Conversions in-process: a whole song through the public interface with the
// output and the messages in memory, and the parts of a conversion set up
// for the steps that are tested one at a time.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "captured_report.h"
#include "convert/conversion.h"
#include "convert/song_midi.h"
#include "api/prepared_tables.h"
#include "run/session.h"
#include "run/song_conversion.h"
#include "run/table_search.h"
#include "song_builder.h"
#include "test_output.h"

namespace testkit {

struct HarnessSetup {
  sqrp::Options options;      // rhythm_file_name is loaded unless `table` is given
  sqrp::ProgramMaps maps;
  std::optional<sqrp::RhythmTable> table;
  std::string input_name = "SONG.SEQ";
  long long write_limit = -1;  // see TestOutput
  int fail_write = -1;
  sqrp::Encoding encoding = sqrp::Encoding::cp932;  // of both streams
  sqrp::Language language = sqrp::Language::ja;
};

struct HarnessRun {
  int status = -1;  // 0 when the output is complete, else 1
  Bytes file;       // the output as written, complete or not
  std::string out, err;
  std::vector<long long> write_offsets;
  int key_waits = 0;
  double seconds = 0;
};

// One song from memory to memory, as the program converts an opened song
// into an opened output: the run sequence from "変換開始" to the final
// header rewrite. Exceptions end it as they end the program.
HarnessRun convert_in_memory(std::string_view song, const HarnessSetup& setup = {});

// A conversion whose song is `song`, whose output is a TestOutput and whose
// messages are captured, for calling its steps one by one.
struct ConversionRig {
  Bytes song;
  TestOutput output;
  CapturedReport captured;
  sqrp::Report report;
  sqrp::SeqReader reader;
  sqrp::RcpWriter writer;
  sqrp::ConversionOptions options;
  sqrp::ProgramMaps maps;
  sqrp::Conversion conversion;

  explicit ConversionRig(Bytes song_bytes, const sqrp::RhythmTable& table = sqrp::empty_rhythm_table(),
                         sqrp::ConversionOptions conversion_options = {}, bool messages_on = true);
  ConversionRig(const ConversionRig&) = delete;
  ConversionRig& operator=(const ConversionRig&) = delete;

  // Writes `bytes` through the writer, which then stands after them.
  void put(std::string_view bytes);
  std::string file() const { return output.text(); }
};

}  // namespace testkit
