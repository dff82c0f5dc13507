#include "run/batch_tables.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <variant>

#include "host/name_lookup.h"
#include "host/output_file.h"
#include "host/paths.h"
#include "host/signals.h"
#include "run/image_input.h"
#include "run/naming.h"
#include "run/table_search.h"
#include "sqrp/text.h"
#include "sqrp/tables.h"

namespace sqrp {

namespace {

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool same_place(const std::string& a, const std::string& b) {
  if (!same_name_ignoring_case(file_name_part(a), file_name_part(b))) return false;
  const std::string ra = resolved_path(a), rb = resolved_path(b);
  const std::string_view na = file_name_part(ra), nb = file_name_part(rb);
  return ra.compare(0, ra.size() - na.size(), rb, 0, rb.size() - nb.size()) == 0 && same_name_ignoring_case(na, nb);
}

static std::string table_file(const std::string& table);

// Whether `folder` holds a table of its own, other than the common one.
static bool folder_table_file(const std::string& folder, const std::string& common) {
  const std::string own = platform::existing_name(joined(folder, "rhythm.tbl"));
  return platform::path_kind(own) == platform::PathKind::regular && !same_place(own, common);
}

SongCount count_songs(const Session& s, const std::string& log) {
  SongCount c;
  SongSource source(s);
  const std::string common = s.options.rhythm_file_given ? std::string() : table_file(s.options.rhythm_file_name);
  std::set<std::string> folders;  // looked at for a table of their own
  // Walked folders: looked at once the walk is done, and only where it met a table's name.
  std::vector<std::string> walked;
  while (std::optional<BatchSong> song = source.next()) {
    if (platform::stop_requested()) break;
    c.songs += song->counted;
    if (!s.options.rhythm_file_given && !c.folder_tables && !song->refusal && song->missing.empty()) {
      const std::string folder = parent_of(song->input);
      if (folders.insert(folder).second) {
        if (song->image && song->entry) {
          c.folder_tables = song->image->sibling(*song->entry, "rhythm.tbl") != nullptr;
        } else if (!split_image_path(song->input)) {
          if (song->walked)
            walked.push_back(folder);
          else
            c.folder_tables = folder_table_file(folder, common);
        }
      }
    }
    if (log.empty() || !song->missing.empty()) continue;
    // Its input, its outputs, and the table its folder may hold.
    if (same_place(log, song->input) || same_place(log, song->output) ||
        (s.options.smf && same_place(log, midi_name(song->input, song->output))) ||
        same_place(log, joined(parent_of(song->input), "rhythm.tbl")))
      c.log_is_batch_file = true;
  }
  for (std::size_t k = 0; k < walked.size() && !c.folder_tables; ++k)
    c.folder_tables = source.met_table_in(walked[k]) && folder_table_file(walked[k], common);
  return c;
}

bool log_refused(const Session& s, const BatchSettings& settings, const SongCount& count) {
  const std::string& path = settings.log_path;
  const std::vector<std::string> tables = common_table_files(s, settings);
  const bool table = std::any_of(tables.begin(), tables.end(), [&](const std::string& t) { return same_place(path, t); });
  return count.log_is_batch_file || table || is_song_name(path) || platform::is_existing_song(path);
}

// The file a table name stands for, found as the table was: by its name
// (or one differing in case), else along PATH for a plain name; "" when none.
static std::string table_file(const std::string& table) {
  auto found = [](const std::string& path) {
    const std::string real = platform::existing_name(path);
    return platform::path_kind(real) == platform::PathKind::regular ? real : std::string();
  };
  if (std::string f = found(table); !f.empty()) return f;
  if (file_name_part(table).size() != table.size()) return "";
  const std::optional<std::string> path = platform::environment("PATH");
  if (!path) return "";
  for (std::size_t start = 0; start < path->size();) {
    std::size_t end = path->find(platform::path_list_separator(), start);
    if (end == std::string::npos) end = path->size();
    const std::string dir = path->substr(start, end - start);
    if (std::string f = found(dir.empty() ? table : dir + platform::directory_separator() + table); !f.empty()) return f;
    start = end + 1;
  }
  return "";
}

// The table files every song of the batch uses: the rhythm table and the -p tables.
std::vector<std::string> common_table_files(const Session& s, const BatchSettings& settings) {
  std::string rhythm = table_file(s.options.rhythm_file_name);
  if (rhythm.empty() && !s.options.rhythm_file_given) rhythm = default_rhythm_table_path();
  std::vector<std::string> files{rhythm};
  for (const std::string& w : settings.program_words) {
    const auto parsed = parse_program_word(w);
    if (const auto* p = std::get_if<ProgramWord>(&parsed)) files.push_back(table_file(p->path));
  }
  return files;
}

std::shared_ptr<const FolderTables::Table> FolderTables::of(const std::string& folder, const BatchSong* song) {
  // -f names the one table of every song.
  if (s_.options.rhythm_file_given) return nullptr;
  std::lock_guard lock(mutex_);
  auto [at, added] = tables_.try_emplace(folder);
  if (!added) return at->second;
  std::optional<std::string> text;
  std::string path = joined(folder, "rhythm.tbl");
  if (song && song->image && song->entry) {
    // A folder inside a disk image: its table is the entry beside the song.
    const image::Entry* table = song->image->sibling(*song->entry, "rhythm.tbl");
    if (!table) return nullptr;
    Report quiet{ReportSink{}};
    const auto bytes = song->image->read(*table, quiet);
    if (!bytes) return nullptr;
    path = folder + (table->long_name.empty() ? text::cp932_to_utf8(table->name) : table->long_name);
    text.emplace(bytes->begin(), bytes->end());
  } else if (const std::optional<ImagePath> in_image = split_image_path(path)) {
    // A folder inside a disk image: its table is in the image too.
    Report quiet{ReportSink{}};
    const auto bytes = read_from_image(*in_image, quiet);
    if (!bytes) return nullptr;
    text.emplace(bytes->begin(), bytes->end());
  } else {
    path = platform::existing_name(path);
    // The folder's table may be the one every song uses (the current folder's).
    if (platform::path_kind(path) != platform::PathKind::regular || same_place(path, common_)) return nullptr;
    text = platform::read_table_bytes(path, kRhythmTableTextLimit);
  }
  auto table = std::make_shared<Table>();
  table->path = path;
  std::array<std::optional<std::string_view>, 8> programs;
  for (std::size_t k = 0; k < programs.size(); ++k)
    if (s_.program_texts[k]) programs[k] = *s_.program_texts[k];
  table->prepared = api::prepare_tables(text ? *text : std::string_view(), programs);
  at->second = table;
  return table;
}

bool up_to_date(const Session& s, const BatchSong& song, const std::vector<std::string>& tables) {
  // One look at each file. A song or a table inside a disk image is as new
  // as the image.
  auto modified = [](const std::string& path) {
    const std::optional<ImagePath> in_image = split_image_path(path);
    return platform::file_facts(in_image ? in_image->image : path).modified;
  };
  std::optional<long long> newest = modified(song.input);
  for (const std::string& t : tables) {
    const std::optional<long long> m = modified(t);
    if (!m || !newest) return false;
    newest = std::max(*newest, *m);
  }
  if (!newest) return false;
  auto current = [&](const std::string& out) {
    const platform::FileFacts f = platform::file_facts(out);
    // Older, or not an output at all: a song there is refused when converting.
    return f.kind == platform::PathKind::regular && f.modified && *f.modified > *newest &&
           !platform::begins_like_a_song(out);
  };
  // An RCP-family song writes its MIDI file alone.
  return (song.rcp_family || current(song.output)) && (!s.options.smf || current(midi_name(song.input, song.output)));
}

}  // namespace sqrp
