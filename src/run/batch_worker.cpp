/*
 * Decides from file dates whether a song can be skipped under --update, and from a folder listing
 * whether its output names are unused. The dates of the common tables are taken once into
 * CommonTableTimes, then compared with each song's input and outputs through the caller's
 * WorkerLooks. Songs in disk images go to up_to_date instead.
 */
#include "run/batch_worker.h"

#include <algorithm>

#include "run/image_input.h"
#include "run/naming.h"

namespace sqrp {

std::optional<long long> modified_time(const std::string& path) {
  const std::optional<ImagePath> in_image = split_image_path(path);
  return platform::file_facts(in_image ? in_image->image : path).modified;
}

// `files` is in the order of common_table_files: the rhythm table first, then the -p tables.
CommonTableTimes::CommonTableTimes(const std::vector<std::string>& files) {
  if (files.empty()) return;
  rhythm = modified_time(files.front());
  for (std::size_t k = 1; k < files.size(); ++k) {
    const std::optional<long long> m = modified_time(files[k]);
    // One -p table without a date is enough to make every song compared with these times out of
    // date.
    programs_missing = programs_missing || !m;
    if (m) programs_newest = std::max(programs_newest, *m);
  }
}

bool up_to_date_now(const Session& s, WorkerLooks& w, const BatchSong& song, const FolderTables::Table* own,
                    const CommonTableTimes& times, const std::vector<std::string>& table_files) {
  if (song.image || split_image_path(song.input)) {
    std::vector<std::string> tables = table_files;
    // The folder's own table replaces the common rhythm table, so `table_files` must not be empty
    // here.
    if (own) tables.front() = own->path;
    return up_to_date(s, song, tables);
  }
  const std::optional<long long> input = w.inputs.facts(song.input).modified;
  // With `own` set, w.own_modified must already hold that table's date.
  const std::optional<long long> table = own ? w.own_modified : times.rhythm;
  if (!input || !table || times.programs_missing) return false;
  // With input 100, table 120 and programs 90, newest is 120: an output dated 120 is converted
  // again, one dated 121 is current.
  const long long newest = std::max({*input, *table, times.programs_newest});
  auto is_current = [&](const std::string& out) {
    const platform::FileFacts f = w.outputs.facts(out);
    // Older, or not an output at all: a song there is refused when converting.
    return f.kind == platform::PathKind::regular && f.modified && *f.modified > newest &&
           !w.outputs.begins_like_a_song(out);
  };
  // An RCP-family song writes its MIDI file alone.
  return (song.rcp_family || is_current(song.output)) &&
         (!s.options.smf || is_current(midi_name(song.input, song.output)));
}

bool outputs_free(const Session& s, WorkerLooks& w, const BatchSong& song, const std::string& directory) {
  w.output_names.list(directory);
  auto free_name = [&](const std::string& path) {
    // The listing covers `directory` alone, so an output elsewhere, or whose folder is spelled
    // differently, counts as not free.
    return parent_of(path) == directory && w.output_names.surely_absent(file_name_part(path));
  };
  // An RCP-family song writes its MIDI file alone.
  const bool midi = s.options.smf || song.rcp_family;
  return (song.rcp_family || free_name(song.output)) && (!midi || free_name(midi_name(song.input, song.output)));
}

}  // namespace sqrp
