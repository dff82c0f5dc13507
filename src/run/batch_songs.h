// The songs of a batch: the names, folders and disk images they come from,
// in order, each with its output, and which outputs an earlier song claimed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_walk.h"
#include "run/image_input.h"
#include "run/session.h"

namespace sqrp {

struct BatchSong {
  BatchSong() = default;
  BatchSong(std::string in, std::string out, std::string missing_name)
      : input(std::move(in)), output(std::move(out)), missing(std::move(missing_name)) {}
  std::string input;            // as found (IMAGE::PATH for a song of a disk image)
  std::string output;           // where its RCP goes
  std::string missing;          // a NAME that does not exist: the song fails with this name
  bool duplicate = false;       // an earlier song writes the same output
  // A song of a disk image: the image, read once for all its songs, and the
  // song's own entry, so that it is never looked up again by name.
  std::shared_ptr<const ImageVolume> image;
  const image::Entry* entry = nullptr;
  // Something met that is not converted (a damaged image or part of one, a
  // link, a FIFO, a folder that cannot be read, a file that is no song):
  // the message that says why, its detail (the second %s, when it has one),
  // and whether it is a failure or a skip.
  const Message* refusal = nullptr;
  std::vector<std::string> refusal_texts;  // its arguments, each a name
  bool refusal_fails = true;

  // Refused with `m`, whose arguments are these names.
  void refuse(const Message& m, std::vector<std::string> texts, bool fails);
  // Not a song (a skip of a file that is neither song nor image): listed in
  // the summary, but not numbered among the songs.
  bool counted = true;
  // A song of the RCP family (--smf): `output` names the RCP it is, and only
  // its MIDI file is written.
  bool rcp_family = false;
  // Met in the walk of a folder named (not named itself, nor in a disk image).
  bool walked = false;
};

// The absolute name of `path`: links resolved in its longest leading part
// that exists, "." and ".." taken out of the rest.
std::string resolved_path(const std::string& path);
// Whether the name ends in .SEQ (in any case).
bool is_song_name(std::string_view path);
// Whether the name ends in .RCP, .R36 or .G36 (in any case).
bool is_rcp_family_name(std::string_view path);
// `name` inside `dir` ("" for none).
std::string joined(const std::string& dir, std::string_view name);
// The folder part of `path`, with its separator.
std::string parent_of(const std::string& path);

// Every song the names stand for, one at a time in byte order of their
// paths (NAME order among equal paths), and the output of each. Only the
// listings on the way down each named tree are held.
class SongSource {
 public:
  explicit SongSource(const Session& s);
  std::optional<BatchSong> next();
  // Whether a walk met a file named like a folder's table (in any case) in
  // `folder`, a walked song's folder part; known for a folder once its last
  // song is read.
  bool met_table_in(const std::string& folder) const { return table_folders_.count(folder) != 0; }

 private:
  struct Stream {
    std::size_t order;  // the NAME's place on the command line
    std::string name;
    std::optional<platform::FileWalk> walk;  // a directory's files
    std::optional<BatchSong> head;           // the stream's next song
    std::vector<BatchSong> pending;          // the songs of a disk image met, in order
    std::size_t at = 0;                      // the first of them not yet taken
  };
  void advance(Stream& st);
  void expand_image(Stream& st, const std::string& image, const std::string& folder) const;
  BatchSong rcp_song(const std::string& path, const std::string& below) const;
  // What a walk met that is not a file to read as a song or an image.
  static BatchSong refused(const platform::WalkEntry& met);
  static bool later(const Stream& a, const Stream& b);

  const std::optional<std::string>& dir_;
  bool folder_tables_;
  bool smf_;  // --smf: RCP-family songs are songs too  // no -f: a folder's rhythm.tbl is its songs' table, read, not passed over
  std::vector<Stream> streams_;  // a heap by `later`
  std::set<std::string> table_folders_;  // the folders where a walk met a table
};

// Whether an earlier song of the batch writes the same output: the same
// folder (links resolved) and name. For a single name without -o, or with
// -o, two outputs are equal only when their songs share a folder (and their
// names up to the first dot), so only the outputs of the folders on the way
// down to the current song are kept; for several names their trees may be
// one tree or be mirrored onto each other, and every output is kept. Songs
// are claimed in song order.
// Where a folder folds case (Windows, a FAT disk), names that differ only in
// case are one output.
class Claims {
 public:
  // `folds_case` says whether an existing folder folds case (the host's
  // answer unless a test gives its own).
  using FoldsCase = bool (*)(const std::string& folder);
  explicit Claims(const Session& s, FoldsCase folds_case = nullptr);

  // False when the output was claimed before.
  bool claim(const BatchSong& song);

 private:
  struct Folder {
    std::string dir;
    std::set<std::string> outputs;
  };
  struct Resolved {
    std::string path;  // the folder, links resolved
    bool folds;        // whether it folds case
  };
  // The output as its folder resolved and its name (in one case where the
  // folder folds case).
  std::string key(const std::string& output);
  const Resolved& folder_of(const std::string& folder);
  const bool everything_;
  const FoldsCase folds_case_;
  std::set<std::string> all_;
  std::map<std::string, Resolved> folders_;  // folder as written -> resolved
  std::vector<Folder> open_;  // each a prefix of the next
};

}  // namespace sqrp
