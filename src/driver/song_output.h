// One song file converted to its output files, with every safety rule: a
// temporary file renamed into place only when complete, no song
// overwritten, nothing left behind by a failure.
#pragma once
#include <string>

#include "driver/driver.h"

namespace sqrp {

struct SongJob {
  std::string input_path;
  std::string output_path;
  // Build the RCP in memory and write it once at the end, rather than step
  // by step (a batch: fewer system calls, and a refused write is still
  // reported and leaves nothing behind).
  bool write_at_end = false;
};

// skipped: the output is an existing song (or, in a batch, another song's
// output) and was left alone.
enum class SongResult { converted, failed, skipped };

// The MIDI file's name for a song: the RCP output's with ".MID" in place of
// its extension, or, for an output that is a device, the input's.
std::string midi_name(const std::string& input_path, const std::string& output_path);

// Converts `job` with the session's options and tables, messages through
// `report`. `table`, when given, is the rhythm table already loaded.
// `names` keeps the directory listings of a single run's look-ups.
SongResult convert_song_file(const Session& s, const SongJob& job, Report& report,
                             const RhythmTable* table = nullptr, platform::NameLookup* names = nullptr);

}  // namespace sqrp
