// What a batch's worker decides for each song by itself, from what it keeps
// between songs: whether --update leaves the song as it is, and whether its
// outputs' names are free, each with as few looks at the files as it can.
#pragma once

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/paths.h"
#include "run/batch_songs.h"
#include "run/batch_tables.h"
#include "run/session.h"

namespace sqrp {

// A file's modification time; a song or a table inside a disk image is as
// new as the image.
std::optional<long long> modified_time(const std::string& path);

// The times of the tables every song uses (the rhythm table first, then the
// -p tables), looked at once: they were read once, before the batch.
struct CommonTableTimes {
  explicit CommonTableTimes(const std::vector<std::string>& files);
  std::optional<long long> rhythm;
  long long programs_newest = LLONG_MIN;
  bool programs_missing = false;
};

// One worker's: the folders of its last song and of that song's outputs held
// open, the listing of the last output folder, and the table of the last
// song's folder with its time.
struct WorkerLooks {
  platform::FolderLooks inputs, outputs;
  platform::FolderNames output_names;
  std::optional<std::string> folder;
  std::shared_ptr<const FolderTables::Table> own;
  std::optional<long long> own_modified;
};

// What up_to_date decides for `song`, whose folder's own table is `own`
// (none: the common one), each file looked at once in its folder held open.
bool up_to_date_now(const Session& s, WorkerLooks& w, const BatchSong& song, const FolderTables::Table* own,
                    const CommonTableTimes& times, const std::vector<std::string>& table_files);

// Whether nothing is at the song's output names in `directory` (its output's
// folder part), by the folder's listing, read once per worker and folder
// after the folder is made. A name missing there is free, as no other song
// of the batch claims it; a song writing the same file through another
// spelling waits until the earlier one is done, and finding the file there
// then, putting it in place replaces it, as a file there from the start.
bool outputs_free(const Session& s, WorkerLooks& w, const BatchSong& song, const std::string& directory);

}  // namespace sqrp
