// The tables of a batch: the ones every song uses, the rhythm table a
// folder holds for its own songs, --update's dates, and where --log may go.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "run/batch.h"
#include "run/batch_songs.h"
#include "run/session.h"
#include "sqrp/sqrp.h"

namespace sqrp {

// Whether two names stand for one file: the same folder (links resolved)
// and names that differ at most in case, as the songs' look-ups allow.
bool same_place(const std::string& a, const std::string& b);

// The table files every song of the batch uses: the rhythm table and the
// -p tables; "" for one not found.
std::vector<std::string> common_table_files(const Session& s, const BatchSettings& settings);

// The songs of the batch, counted before it begins; `log` (when not empty)
// is checked against every input and output on the way.
struct SongCount {
  std::size_t songs = 0;
  bool log_is_batch_file = false;
  bool folder_tables = false;  // a song's folder holds a table of its own (no -f)
};
SongCount count_songs(const Session& s, const std::string& log);

// Whether --log names a file the batch reads or writes (a song, an output,
// a table), or a song.
bool log_refused(const Session& s, const BatchSettings& settings, const SongCount& count);

// The rhythm table of a song's own folder, prepared once per folder; safe
// from any thread.
class FolderTables {
 public:
  struct Table {
    std::string path;
    api::Prepared prepared;
  };
  // `common`: the table every song uses, which a folder's table may be.
  FolderTables(const Session& s, std::string common) : s_(s), common_(std::move(common)) {}
  // None when the folder has no table of its own, or -f names the one table.
  // For a song of a disk image, its folder is the one of `song`'s entry.
  std::shared_ptr<const Table> of(const std::string& folder, const BatchSong* song = nullptr);

 private:
  const Session& s_;
  const std::string common_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Table>> tables_;  // by folder; null: none of its own
};

// --update: every output the song would write is there, is no song, and is
// newer than the song and than every table it would use.
bool up_to_date(const Session& s, const BatchSong& song, const std::vector<std::string>& tables);

}  // namespace sqrp
