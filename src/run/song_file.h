// One song file converted to its output files, with every safety rule: a
// temporary file renamed into place only when complete, no song
// overwritten, nothing left behind by a failure.
#pragma once
#include <string>

#include "host/name_lookup.h"
#include "sqrp/report.h"
#include "run/image_input.h"
#include "run/session.h"
#include "sqrp/sqrp.h"

namespace sqrp {

struct SongJob {
  std::string input_path;
  std::string output_path;
  // Build the RCP in memory and write it once at the end, rather than step
  // by step (a batch: fewer system calls, and a refused write is still
  // reported and leaves nothing behind).
  bool write_at_end = false;
  // A song of a disk image already read: the image and the song's entry
  // (input_path then only names it).
  const ImageVolume* image = nullptr;
  const image::Entry* entry = nullptr;
  // A batch found nothing at the output names in their folder's listing,
  // and no other song of it writes them: they are not looked up.
  bool outputs_new = false;
};

// skipped: the output is an existing song (or, in a batch, another song's
// output) and was left alone.
enum class SongResult { converted, failed, skipped };


// Whether the file `path` begins as a song of the RCP family (or one of its
// control files) does: it is then played into a MIDI file, not converted.
bool is_rcp_family_file(const std::string& path, platform::NameLookup* names = nullptr);

// Converts `job` with the session's options and tables, messages through
// `report`. `tables`, when given, are the tables already prepared.
// `names` keeps the directory listings of a single run's look-ups.
SongResult convert_song_file(const Session& s, const SongJob& job, Report& report,
                             const api::PreparedTables* tables = nullptr, platform::NameLookup* names = nullptr);

}  // namespace sqrp
