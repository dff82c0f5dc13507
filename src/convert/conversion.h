// One conversion of a song: its own state, reader, writer and report, so
// that several can run side by side in one process.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "convert/lookahead.h"
#include "rcp/rcp_records.h"
#include "rcp/rcp_writer.h"
#include "sqrp/report.h"
#include "seq/rhythm_patterns.h"
#include "seq/seq_reader.h"
#include "seq/seq_records.h"
#include "tables/program_map.h"
#include "tables/rhythm_table.h"

namespace sqrp {

// The song's conversion choices (sqrp.h), and how much memory a
// conversion may take.
struct ConversionOptions : api::Options {
  // The number of events a melody track may hold in memory before the
  // allocator reports that memory is exhausted (lowered by tests).
  std::size_t event_node_limit = std::numeric_limits<std::size_t>::max();
  // The number of rhythm patterns memory can be had for (lowered by tests).
  std::size_t pattern_memory_limit = static_cast<std::size_t>(kCallablePatterns);
};

// Returns control to the run sequence when no memory is left for events.
struct ConversionAbort {};

struct Conversion {
  Conversion(const ConversionOptions& o, const RhythmTable& rhythm, const ProgramMaps& maps, SeqReader& reader,
             RcpWriter& writer, Report& rep, std::string input)
      : options(o), programs(maps), in(reader), out(writer), report(rep), input_name(std::move(input)),
        rhythm_table(rhythm) {}

  const ConversionOptions& options;
  const ProgramMaps& programs;
  SeqReader& in;
  RcpWriter& out;
  Report& report;
  std::string input_name;  // shown when the song is not a 芸達者 song

  RhythmTable rhythm_table;  // in file order until the final choice; counts usage
  bool rhythm_note_warned = false;

  SeqHeader seq_header;
  bool towns_layout = false;
  RcpHeader rcp_header;
  PatternStore patterns;

  // The events of the melody track being converted; its memory is taken once
  // and serves every track.
  std::vector<RcpEvent> track_events;

  LookaheadQueue lookahead;
  bool end_of_input_seen = false;
  int user_exclusive_count = 0;
  std::array<std::uint8_t, 24> la_partial_template{};
  std::array<std::uint8_t, 24> pcm_partial_template{};
};

// Reads and checks the song header, shows title and comment, and writes the
// output header built from it.
[[nodiscard]] bool convert_song_header(Conversion& c);
// The steps after the rhythm table is loaded: header, patterns, tracks 1-18,
// and the final choice of rhythm definitions. True when the file is complete.
[[nodiscard]] bool convert_song(Conversion& c);

}  // namespace sqrp
