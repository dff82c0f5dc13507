#include "run/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <utility>
#include <thread>
#include <variant>

#include "console/console.h"
#include "host/file_walk.h"
#include "host/name_lookup.h"
#include "host/output_file.h"
#include "host/paths.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "run/image_input.h"
#include "run/naming.h"
#include "run/song_conversion.h"
#include "run/song_file.h"
#include "run/table_search.h"
#include "tables/rhythm_table.h"

namespace sqrp {

namespace {

struct BatchSong {
  BatchSong() = default;
  BatchSong(std::string in, std::string out, std::string missing_name)
      : input(std::move(in)), output(std::move(out)), missing(std::move(missing_name)) {}
  std::string input;            // as found
  std::string output;           // where its RCP goes
  std::string missing;          // a NAME that does not exist: the song fails with this name
  bool duplicate = false;       // an earlier song writes the same output
  std::string image_problem;    // a disk image that cannot be read: why (input names the image)
};

// A song's messages, rendered as the console would show them, kept until
// the song's block is printed.
struct Part {
  Stream stream;
  Level level;
  std::string bytes;  // for the console
  std::string log;    // for the log: UTF-8, without colours
};
// Why a song was skipped.
enum class Skip { existing_song, claimed, up_to_date };

struct Block {
  std::vector<Part> parts;
  SongResult result = SongResult::failed;
  Skip skip = Skip::existing_song;
  int warnings = 0;
  bool done = false;
};

bool is_song_name(std::string_view path) {
  const std::string_view base = file_name_part(path);
  if (base.size() < 4) return false;
  std::string ext(base.substr(base.size() - 4));
  for (char& ch : ext)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  return ext == ".SEQ";
}

std::string joined(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return platform::is_separator(dir.back()) ? dir + std::string(name) : dir + platform::directory_separator() + std::string(name);
}

// The text without its colour sequences ("\x1b[...m").
std::string without_colours(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) ++end;
      if (end < text.size() && text[end] == 'm') {
        i = end + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string parent_of(const std::string& path) {
  const std::string_view base = file_name_part(path);
  return path.substr(0, path.size() - base.size());
}

// Every song the names stand for, one at a time in byte order of their
// paths (NAME order among equal paths), and the output of each. Only the
// listings on the way down each named tree are held.
class SongSource {
 public:
  explicit SongSource(const Session& s) : dir_(s.options.output_directory) {
    for (std::size_t k = 0; k < s.names.size(); ++k) {
      Stream st{k, s.names[k], std::nullopt, std::nullopt, {}, 0};
      switch (platform::path_kind(st.name)) {
        case platform::PathKind::missing: st.head = BatchSong{st.name, "", st.name}; break;
        case platform::PathKind::directory:
          st.walk.emplace(st.name);
          advance(st);
          break;
        default: {
          if (has_image_extension(st.name)) {
            // A disk image: its songs go into a folder named after it.
            const std::string stem = without_extension(st.name);
            expand_image(st, st.name, dir_ ? joined(*dir_, file_name_part(stem)) : stem);
            advance(st);
            break;
          }
          std::string rcp = without_extension(st.name) + ".RCP";
          st.head = BatchSong{st.name, dir_ ? joined(*dir_, file_name_part(rcp)) : rcp, ""};
          break;
        }
      }
      if (st.head) streams_.push_back(std::move(st));
    }
    std::make_heap(streams_.begin(), streams_.end(), later);
  }

  std::optional<BatchSong> next() {
    if (streams_.empty()) return std::nullopt;
    std::pop_heap(streams_.begin(), streams_.end(), later);
    Stream& first = streams_.back();
    BatchSong song = std::move(*first.head);
    first.head.reset();
    if (first.walk || first.at < first.pending.size()) advance(first);
    if (first.head)
      std::push_heap(streams_.begin(), streams_.end(), later);
    else
      streams_.pop_back();
    return song;
  }

 private:
  struct Stream {
    std::size_t order;  // the NAME's place on the command line
    std::string name;
    std::optional<platform::FileWalk> walk;  // a directory's files
    std::optional<BatchSong> head;           // the stream's next song
    std::vector<BatchSong> pending;          // the songs of a disk image met, in order
    std::size_t at = 0;                      // the first of them not yet taken
  };
  // The next song of a directory's walk, or of a disk image met in it; the
  // tree below the name is mirrored under -o.
  void advance(Stream& st) {
    for (;;) {
      if (st.at < st.pending.size()) {
        st.head = std::move(st.pending[st.at++]);
        return;
      }
      st.pending.clear();
      st.at = 0;
      std::optional<std::string> path = st.walk ? st.walk->next() : std::nullopt;
      if (!path) return;
      const bool song = is_song_name(*path), image = has_image_extension(*path);
      if (!song && !image) continue;
      std::string below = path->substr(std::min(path->size(), st.name.size()));
      while (!below.empty() && platform::is_separator(below.front())) below.erase(0, 1);
      if (image) {
        expand_image(st, *path, dir_ ? joined(*dir_, without_extension(below)) : without_extension(*path));
        continue;
      }
      std::string rcp = without_extension(below) + ".RCP";
      st.head = BatchSong{*path, dir_ ? joined(*dir_, rcp) : without_extension(*path) + ".RCP", ""};
      return;
    }
  }
  // The songs of the disk image `image`, as IMAGE::PATH, each written as
  // `folder`/PATH; an image that cannot be read is one song that fails.
  static void expand_image(Stream& st, const std::string& image, const std::string& folder) {
    st.pending.clear();
    st.at = 0;
    std::string why;
    const std::vector<std::string> songs = image_songs(image, why);
    if (!why.empty()) {
      BatchSong failed{image, "", ""};
      failed.image_problem = why;
      st.pending.push_back(std::move(failed));
      return;
    }
    for (const std::string& inner : songs)
      st.pending.push_back(BatchSong{image + "::" + inner, joined(folder, without_extension(inner) + ".RCP"), ""});
  }

  // The heap's order: the stream whose next song comes first is on top.
  static bool later(const Stream& a, const Stream& b) {
    const int c = a.head->input.compare(b.head->input);
    return c != 0 ? c > 0 : a.order > b.order;
  }

  const std::optional<std::string>& dir_;
  std::vector<Stream> streams_;  // a heap by `later`
};

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The absolute name of `path`: links resolved in its longest leading part
// that exists, "." and ".." taken out of the rest.
std::string resolved(const std::string& path) {
  std::string head = path;
  std::vector<std::string> tail;  // the components after the head, last first
  for (;;) {
    if (char* r = ::realpath(head.empty() ? "." : head.c_str(), nullptr)) {
      std::string out(r);
      std::free(r);
      for (auto c = tail.rbegin(); c != tail.rend(); ++c) {
        if (*c == "." || c->empty()) continue;
        if (*c == "..") {
          out.erase(out.size() - file_name_part(out).size());
          while (out.size() > 1 && platform::is_separator(out.back())) out.pop_back();
        } else {
          out = joined(out, *c);
        }
      }
      return out;
    }
    while (!head.empty() && platform::is_separator(head.back())) head.pop_back();
    const std::string_view base = file_name_part(head);
    if (head.empty() || base.empty()) return path;  // not even the root resolves
    tail.emplace_back(base);
    head.erase(head.size() - base.size());
  }
}

// Whether two names stand for one file: the same folder (links resolved)
// and names that differ at most in case, as the songs' look-ups allow.
bool same_place(const std::string& a, const std::string& b) {
  if (!same_name_ignoring_case(file_name_part(a), file_name_part(b))) return false;
  const std::string ra = resolved(a), rb = resolved(b);
  const std::string_view na = file_name_part(ra), nb = file_name_part(rb);
  return ra.compare(0, ra.size() - na.size(), rb, 0, rb.size() - nb.size()) == 0 && same_name_ignoring_case(na, nb);
}

// The songs of the batch, counted before it begins; `log` (when not empty)
// is checked against every input and output on the way.
struct SongCount {
  std::size_t songs = 0;
  bool log_is_batch_file = false;
};
SongCount count_songs(const Session& s, const std::string& log) {
  SongCount c;
  SongSource source(s);
  while (std::optional<BatchSong> song = source.next()) {
    if (platform::stop_requested()) break;
    ++c.songs;
    if (log.empty() || !song->missing.empty()) continue;
    // Its input, its outputs, and the table its folder may hold.
    if (same_place(log, song->input) || same_place(log, song->output) ||
        (s.options.smf && same_place(log, midi_name(song->input, song->output))) ||
        same_place(log, joined(parent_of(song->input), "rhythm.tbl")))
      c.log_is_batch_file = true;
  }
  return c;
}

// Whether an earlier song of the batch writes the same output. Without -o,
// and with -o for a single name, two outputs are equal only when their songs
// share a folder (and their names up to the first dot), so only the outputs
// of the folders on the way down to the current song are kept; with -o for
// several names their trees may be mirrored onto each other, and every
// output is kept.
class Claims {
 public:
  explicit Claims(const Session& s) : everything_(s.options.output_directory && s.names.size() > 1) {}

  // False when the output was claimed before.
  bool claim(const BatchSong& song) {
    if (everything_) return all_.insert(song.output).second;
    const std::string dir = parent_of(song.input);
    while (!open_.empty() && dir.compare(0, open_.back().dir.size(), open_.back().dir) != 0) open_.pop_back();
    if (open_.empty() || open_.back().dir != dir) open_.push_back({dir, {}});
    return open_.back().outputs.insert(song.output).second;
  }

 private:
  struct Folder {
    std::string dir;
    std::set<std::string> outputs;
  };
  const bool everything_;
  std::set<std::string> all_;
  std::vector<Folder> open_;  // each a prefix of the next
};

// Songs a worker may run ahead of the oldest block not yet printed, per job.
constexpr std::size_t kWindowPerJob = 256;
// Beyond this many bytes of messages waiting to be printed, songs are taken in order.
constexpr std::size_t kPendingMessageBytes = std::size_t{8} << 20;
// Output folders remembered as made.
constexpr std::size_t kKnownDirectories = 256;

class Batch {
 public:
  Batch(const Session& s, const api::PreparedTables& tables, std::size_t songs, std::FILE* log,
        const BatchSettings& settings, std::vector<std::string> table_files)
      : s_(s), tables_(tables), source_(s), claims_(s), total_(songs), log_(log), settings_(settings),
        table_files_(std::move(table_files)) {
    if (log_) {
      log_console_ = s_.console;
      log_console_.out_encoding = log_console_.err_encoding = Encoding::utf8;
      // The log holds every message, whatever -d leaves on the console.
      if (!s_.options.messages_on) {
        verbose_.emplace(s_);
        verbose_->options.messages_on = true;
      }
    }
  }

  int run(Report& report);

 private:
  // A song between the oldest unprinted one and the last one read.
  struct Entry {
    BatchSong song;
    std::string directory;  // its output's folder
    Block block;
  };
  // Songs in a row with one output folder form a run. Workers writing into
  // one folder queue for its lock in the kernel, so a worker takes the first
  // song of the oldest run whose folder no other worker is writing to,
  // within the window; a run's songs are taken in order.
  struct Run {
    std::size_t next, end;  // the run's first song not yet taken, and its end
    std::size_t skip;       // a later run to look at once this one is all taken
  };

  void work();
  void work_songs();
  // Reads one more song into the window; false at the end of the songs.
  bool read_song();
  Entry& entry(std::size_t i) { return window_entries_[i - printed_]; }
  Run& run_at(std::size_t r) { return runs_[r - first_run_]; }
  // The first run from r on with songs not yet taken (run_end() if none).
  std::size_t open_run(std::size_t r);
  std::size_t run_end() const { return first_run_ + runs_.size(); }
  bool busy(const std::string& directory) const;
  // The song to convert next, or none when the window or the songs are used up.
  std::optional<std::size_t> take_song();
  void convert(Entry& e);
  // A rhythm table of the song's own folder, prepared once per folder.
  struct FolderTable {
    std::string path;
    api::Prepared prepared;
  };
  std::shared_ptr<const FolderTable> folder_table(const std::string& folder);
  bool up_to_date(const BatchSong& song, const std::vector<std::string>& tables) const;
  void convert_guarded(Entry& e);
  void make_output_directory(const std::string& dir);
  void print_finished(std::unique_lock<std::mutex>& lock);
  void print_block(std::size_t i, const Entry& e);
  void show_progress();
  void show_progress_when_due();
  void list_song(const Entry& e);
  void print_summary();
  void write(Stream stream, const Message& m, MsgArgs args = {});
  // A message on standard output and in the log, or in the log only.
  void say(const Message& m, MsgArgs args = {}, bool on_console = true);
  std::string log_text(const Message& m, MsgArgs args = {}) const;
  // The session songs convert with.
  const Session& conversion() const { return verbose_ ? *verbose_ : s_; }
  // A signal asked the batch to stop: no song is begun any more.
  static bool interrupted() { return platform::stop_requested() != 0; }
  long long total() const { return static_cast<long long>(std::max(total_, read_)); }

  const Session& s_;
  const api::PreparedTables& tables_;
  SongSource source_;
  Claims claims_;
  const std::size_t total_;  // songs counted before the batch began
  std::FILE* const log_;     // --log, or none
  Console log_console_;      // the console's, in UTF-8
  std::optional<Session> verbose_;  // with every message on, for the log under -d
  const BatchSettings& settings_;
  const std::vector<std::string> table_files_;  // the tables every song uses; "" for one not found
  std::mutex folder_tables_mutex_;
  std::map<std::string, std::shared_ptr<const FolderTable>> folder_tables_;  // by folder; null: none of its own
  std::set<std::string> made_directories_;  // output directories known to exist (a few recent ones)

  std::mutex mutex_;
  std::condition_variable room_;  // workers wait for the window to move
  std::deque<Entry> window_entries_;  // songs printed_ .. read_ - 1
  std::deque<Run> runs_;              // runs first_run_ .. ; the first holds an unprinted song
  std::size_t first_run_ = 0;
  std::vector<std::string> in_progress_;  // output folders being written to, one per worker at work
  bool source_done_ = false;
  std::size_t read_ = 0;          // songs read from the source
  std::size_t taken_ = 0;         // songs taken by workers
  std::size_t printed_ = 0;       // blocks printed so far
  std::size_t window_ = 1;        // songs read ahead of the oldest unprinted block
  std::size_t pending_bytes_ = 0; // messages of finished blocks not yet printed
  int waiting_ = 0;               // workers waiting for room
  bool printing_ = false;         // a worker is printing finished blocks
  bool stopped_ = false;          // a worker failed outside a song: no more songs are taken
  std::exception_ptr failure_;    // what it failed with
  int converted_ = 0, with_warnings_ = 0, failed_ = 0, skipped_ = 0, up_to_date_ = 0;
  // The summary's list: the failed songs, then the skipped ones, each with its reason.
  struct Listed {
    std::string song, reason, reason_log;
  };
  std::vector<Listed> failures_, skips_;
  bool progress_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_progress_{};
};

void Batch::write(Stream stream, const Message& m, MsgArgs args) {
  const Console& c = s_.console;
  std::string bytes = render_message(c, stream, m, args);
  std::FILE* f = stream == Stream::out ? c.out : c.err;
  if (stream == Stream::err) std::fflush(c.out);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  if (stream == Stream::err) std::fflush(f);
}

std::string Batch::log_text(const Message& m, MsgArgs args) const {
  return without_colours(render_message(log_console_, Stream::out, m, args));
}

void Batch::say(const Message& m, MsgArgs args, bool on_console) {
  if (on_console) write(Stream::out, m, args);
  if (log_) {
    const std::string text = log_text(m, args);
    std::fwrite(text.data(), 1, text.size(), log_);
  }
}

void Batch::make_output_directory(const std::string& dir) {
  {
    std::lock_guard lock(mutex_);
    if (made_directories_.count(dir)) return;
  }
  // Made outside the lock; two workers making one directory both succeed.
  if (platform::make_directories(dir)) {
    std::lock_guard lock(mutex_);
    // Songs come folder by folder: the recent folders are all worth knowing.
    if (made_directories_.size() >= kKnownDirectories) made_directories_.clear();
    made_directories_.insert(dir);
  }
}

void Batch::convert(Entry& e) {
  const BatchSong& song = e.song;
  Block& block = e.block;
  ReportSink sink;
  const Console& console = s_.console;
  const Console* log_console = log_ ? &log_console_ : nullptr;
  sink.write_detailed = [&block, &console, log_console](Level level, Stream stream, const Message& m, MsgArgs args,
                                                        Place) {
    Part part{stream, level, render_message(console, stream, m, args), {}};
    if (log_console) part.log = without_colours(render_message(*log_console, stream, m, args));
    block.parts.push_back(std::move(part));
  };
  // A batch never waits for a key: the pause only counts the warning.
  Report report(std::move(sink), conversion().options.messages_on);
  if (!song.image_problem.empty()) {
    report.error(msg::kImageUnreadable, {name(song.input), name(song.image_problem)});
    block.result = SongResult::failed;
  } else if (!song.missing.empty()) {
    report.error(msg::kFileNotFound, {name(song.missing)});
    block.result = SongResult::failed;
  } else if (song.duplicate) {
    report.error(msg::kBatchDuplicateOutput, {name(song.output)});
    block.result = SongResult::skipped;
    block.skip = Skip::claimed;
  } else {
    // A table in the song's own folder stands for the rhythm table.
    const std::shared_ptr<const FolderTable> own = folder_table(parent_of(song.input));
    std::vector<std::string> tables = table_files_;
    if (own) tables.front() = own->path;
    if (settings_.update && up_to_date(song, tables)) {
      block.result = SongResult::skipped;
      block.skip = Skip::up_to_date;
    } else if (own && own->prepared.status != 0) {
      report.always(msg::kBatchFolderTable, {name(own->path)});
      ReportRelay relay(report);
      for (const api::Message& m : own->prepared.messages) relay.message(m);
      block.result = SongResult::failed;
    } else {
      if (own) report.always(msg::kBatchFolderTable, {name(own->path)});
      if (!s_.options.dry_run) make_output_directory(e.directory);
      block.result = convert_song_file(conversion(), SongJob{song.input, song.output, true}, report,
                                       own ? own->prepared.tables : &tables_);
    }
  }
  block.warnings = report.warnings();
}

std::shared_ptr<const Batch::FolderTable> Batch::folder_table(const std::string& folder) {
  // -f names the one table of every song.
  if (s_.options.rhythm_file_given) return nullptr;
  std::lock_guard lock(folder_tables_mutex_);
  auto [at, added] = folder_tables_.try_emplace(folder);
  if (!added) return at->second;
  std::optional<std::string> text;
  std::string path = joined(folder, "rhythm.tbl");
  if (const std::optional<ImagePath> in_image = split_image_path(path)) {
    // A folder inside a disk image: its table is in the image too.
    Report quiet{ReportSink{}};
    const auto bytes = read_from_image(*in_image, quiet);
    if (!bytes) return nullptr;
    text.emplace(bytes->begin(), bytes->end());
  } else {
    path = platform::existing_name(path);
    // The folder's table may be the one every song uses (the current folder's).
    if (platform::path_kind(path) != platform::PathKind::regular || same_place(path, table_files_.front())) return nullptr;
    text = platform::read_table_bytes(path, kRhythmTableTextLimit);
  }
  auto table = std::make_shared<FolderTable>();
  table->path = path;
  std::array<std::optional<std::string_view>, 8> programs;
  for (std::size_t k = 0; k < programs.size(); ++k)
    if (s_.program_texts[k]) programs[k] = *s_.program_texts[k];
  table->prepared = api::prepare_tables(text ? *text : std::string_view(), programs);
  at->second = table;
  return table;
}

// --update: every output the song would write is there, is no song, and is
// newer than the song and than every table it would use.
bool Batch::up_to_date(const BatchSong& song, const std::vector<std::string>& tables) const {
  // A song or a table inside a disk image is as new as the image.
  auto modified = [](const std::string& path) {
    const std::optional<ImagePath> in_image = split_image_path(path);
    return platform::modification_time(in_image ? in_image->image : path);
  };
  std::optional<long long> newest = modified(song.input);
  for (const std::string& t : tables) {
    const std::optional<long long> m = modified(t);
    if (!m || !newest) return false;
    newest = std::max(*newest, *m);
  }
  if (!newest) return false;
  std::vector<std::string> outputs{song.output};
  if (s_.options.smf) outputs.push_back(midi_name(song.input, song.output));
  for (const std::string& out : outputs) {
    if (platform::path_kind(out) != platform::PathKind::regular || platform::is_existing_song(out)) return false;
    const std::optional<long long> m = platform::modification_time(out);
    if (!m || *m <= *newest) return false;
  }
  return true;
}

void Batch::convert_guarded(Entry& e) {
  // Nothing may escape a worker: an exception there would end the process.
  try {
    convert(e);
  } catch (const std::exception& x) {
    Block& block = e.block;
    block.result = SongResult::failed;
    try {
      const bool memory = dynamic_cast<const std::bad_alloc*>(&x) != nullptr;
      const Message& m = memory ? msg::kOutOfMemory : msg::kInternalError;
      block.parts.push_back({Stream::err, Level::error, render_message(s_.console, Stream::err, m, {name(x.what())}),
                             log_ ? log_text(m, {name(x.what())}) : std::string()});
    } catch (...) {
    }
  }
}

bool Batch::read_song() {
  if (source_done_) return false;
  std::optional<BatchSong> song = source_.next();
  if (!song) {
    source_done_ = true;
    return false;
  }
  // Two songs may not share an output: the later one is skipped.
  if (song->missing.empty()) song->duplicate = !claims_.claim(*song);
  std::string directory = parent_of(song->output);
  const std::size_t i = read_++;
  // A run all taken is not extended: searches may already jump over it.
  const bool same_run = !runs_.empty() && runs_.back().end == i && runs_.back().next < i &&
                        entry(i - 1).directory == directory;
  window_entries_.push_back({std::move(*song), std::move(directory), Block{}});
  if (same_run)
    runs_.back().end = i + 1;
  else
    runs_.push_back({i, i + 1, run_end() + 1});
  return true;
}

std::size_t Batch::open_run(std::size_t r) {
  std::size_t x = r;
  while (x < run_end() && run_at(x).next == run_at(x).end) x = run_at(x).skip;
  // Every run passed over is taken: the next search jumps straight to x.
  while (r != x) r = std::exchange(run_at(r).skip, x);
  return x;
}

bool Batch::busy(const std::string& directory) const {
  return std::find(in_progress_.begin(), in_progress_.end(), directory) != in_progress_.end();
}

std::optional<std::size_t> Batch::take_song() {
  if (interrupted()) return std::nullopt;
  const std::size_t limit = printed_ + window_;
  while (read_ < limit && read_song()) {
  }
  const std::size_t oldest = open_run(first_run_);
  if (oldest == run_end() || run_at(oldest).next >= limit) return std::nullopt;
  std::size_t pick = oldest;
  // While finished blocks hold many messages, songs are taken in order, so
  // that the oldest block is finished and printed first.
  if (pending_bytes_ <= kPendingMessageBytes) {
    for (std::size_t r = oldest; r < run_end() && run_at(r).next < limit; r = open_run(r + 1)) {
      if (!busy(entry(run_at(r).next).directory)) {
        pick = r;
        break;
      }
    }
  }
  const std::size_t i = run_at(pick).next++;
  in_progress_.push_back(entry(i).directory);
  ++taken_;
  return i;
}

void Batch::work() {
  // Reading the next song (a directory's listing) may fail for lack of
  // memory outside any song: the batch then stops, and says so.
  try {
    work_songs();
  } catch (const std::exception&) {
    std::lock_guard lock(mutex_);
    if (!stopped_) failure_ = std::current_exception();
    stopped_ = true;
    room_.notify_all();
  }
}

void Batch::work_songs() {
  for (;;) {
    Entry* e;
    std::size_t i;
    {
      std::unique_lock lock(mutex_);
      if (stopped_ || interrupted()) return;
      std::optional<std::size_t> next = take_song();
      while (!next && !(source_done_ && taken_ == read_) && !stopped_ && !interrupted()) {
        ++waiting_;
        // A signal that asks the batch to stop wakes no one: waits are short.
        room_.wait_for(lock, std::chrono::milliseconds(100));
        --waiting_;
        next = take_song();
      }
      if (!next || stopped_ || interrupted()) return;
      i = *next;
      e = &entry(i);  // stays where it is until it is printed
    }
    convert_guarded(*e);
    std::unique_lock lock(mutex_);
    e->block.done = true;
    in_progress_.erase(std::find(in_progress_.begin(), in_progress_.end(), e->directory));
    for (const Part& part : e->block.parts) pending_bytes_ += part.bytes.size() + part.log.size();
    // Another song may now be free to take: its folder, or the window.
    if (waiting_ > 0) room_.notify_one();
    // The worker that finishes the oldest unprinted block prints it and the
    // finished blocks after it; the others go on converting. No thread
    // waits for another to print, so a song costs no wake-up.
    if (printing_ || window_entries_.empty() || !window_entries_.front().block.done) continue;
    printing_ = true;
    print_finished(lock);
    printing_ = false;
    if (waiting_ > 0) room_.notify_all();
  }
}

// Called with the lock held and printing_ set: only this thread prints.
// Printed songs leave the window, and runs whose songs are all printed go.
void Batch::print_finished(std::unique_lock<std::mutex>& lock) {
  while (!window_entries_.empty() && window_entries_.front().block.done) {
    Entry& e = window_entries_.front();
    lock.unlock();
    print_block(printed_, e);
    std::size_t bytes = 0;
    for (const Part& part : e.block.parts) bytes += part.bytes.size() + part.log.size();
    lock.lock();
    pending_bytes_ -= bytes;
    window_entries_.pop_front();
    ++printed_;
    while (!runs_.empty() && runs_.front().end <= printed_) {
      runs_.pop_front();
      ++first_run_;
    }
    if (waiting_ > 0) room_.notify_all();
    lock.unlock();
    show_progress_when_due();
    lock.lock();
  }
}

// Whether a song's block is shown in full: it failed, was skipped, or
// converted with a warning or an error message.
bool shows_block(const Block& b) {
  if (b.result == SongResult::skipped && b.skip == Skip::up_to_date) return false;
  if (b.result != SongResult::converted || b.warnings) return true;
  return std::any_of(b.parts.begin(), b.parts.end(), [](const Part& p) { return p.stream == Stream::err; });
}

void Batch::print_block(std::size_t i, const Entry& e) {
  const Block& b = e.block;
  const BatchSong& song = e.song;
  switch (b.result) {
    case SongResult::converted: (b.warnings ? with_warnings_ : converted_)++; break;
    case SongResult::failed: ++failed_; break;
    case SongResult::skipped:
      ++skipped_;
      up_to_date_ += b.skip == Skip::up_to_date;
      break;
  }
  list_song(e);
  // A clean song is one line; -d leaves it out. The log has every message.
  const bool full = shows_block(b);
  const bool on_console = full || s_.options.messages_on;
  if (on_console && progress_) write(Stream::out, msg::kBatchClearLine);
  const MsgArg k = num(static_cast<long long>(i + 1)), n = num(total());
  const bool would_write = s_.options.dry_run && b.result == SongResult::converted;
  const bool current = b.result == SongResult::skipped && b.skip == Skip::up_to_date;
  if (current) {
    say(msg::kBatchUpToDate, {k, n, name(song.input), name(song.output)}, on_console);
    std::fflush(s_.console.out);
    if (log_) std::fflush(log_);
    return;
  }
  if (!song.missing.empty())
    say(msg::kBatchMissingName, {k, n, name(song.missing)}, on_console);
  else if (s_.options.smf)
    say(would_write ? msg::kBatchWouldWriteWithMidi : msg::kBatchSongWithMidi,
        {k, n, name(song.input), name(song.output), name(midi_name(song.input, song.output))}, on_console);
  else
    say(would_write ? msg::kBatchWouldWrite : msg::kBatchSong, {k, n, name(song.input), name(song.output)}, on_console);
  for (const Part& part : b.parts) {
    if (log_) std::fwrite(part.log.data(), 1, part.log.size(), log_);
    if (!full || (part.level == Level::progress && !s_.options.messages_on)) continue;
    std::FILE* f = part.stream == Stream::out ? s_.console.out : s_.console.err;
    if (part.stream == Stream::err) std::fflush(s_.console.out);
    std::fwrite(part.bytes.data(), 1, part.bytes.size(), f);
    if (part.stream == Stream::err) std::fflush(f);
  }
  switch (b.result) {
    case SongResult::converted:
      if (b.warnings)
        say(msg::kBatchConvertedWithWarnings, {num(b.warnings)}, full);
      else
        say(msg::kBatchConverted, {}, full);
      break;
    case SongResult::failed: say(msg::kBatchFailed, {}, full); break;
    case SongResult::skipped: say(msg::kBatchSkipped, {}, full); break;
  }
  std::fflush(s_.console.out);
  if (log_) std::fflush(log_);
}

// The first error message of a block (for the console, or for the log), as
// one line without colours.
std::string first_error(const Block& b, bool log) {
  for (const Part& p : b.parts) {
    const std::string& text = log ? p.log : p.bytes;
    if (p.stream == Stream::err) return without_colours(text.substr(0, text.find('\n')));
  }
  return {};
}

void Batch::list_song(const Entry& e) {
  const Block& b = e.block;
  if (b.result == SongResult::converted) return;
  const std::string& label = e.song.missing.empty() ? e.song.input : e.song.missing;
  auto listed = [&](const Message& m) {
    return Listed{label, render_message(s_.console, Stream::out, m), log_ ? log_text(m) : std::string()};
  };
  if (b.result == SongResult::failed) {
    Listed l = listed(msg::kBatchReasonNotConverted);
    if (std::string reason = first_error(b, false); !reason.empty()) {
      l.reason = std::move(reason);
      l.reason_log = first_error(b, true);
    }
    failures_.push_back(std::move(l));
  } else {
    skips_.push_back(listed(b.skip == Skip::claimed      ? msg::kBatchReasonClaimed
                            : b.skip == Skip::up_to_date ? msg::kBatchReasonUpToDate
                                                         : msg::kBatchReasonExistingSong));
  }
}

void Batch::print_summary() {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
  say(msg::kBatchSummary, {num(converted_), num(with_warnings_), num(failed_), num(skipped_), name(elapsed)});
  for (const auto& [list, m] : {std::pair{&failures_, &msg::kBatchListFailed}, std::pair{&skips_, &msg::kBatchListSkipped}})
    for (const Listed& l : *list) {
      write(Stream::out, *m, {name(l.song), name(l.reason)});
      if (log_) {
        const std::string text = log_text(*m, {name(l.song), name(l.reason_log)});
        std::fwrite(text.data(), 1, text.size(), log_);
      }
    }
  if (s_.options.dry_run) say(msg::kBatchNothingWritten);
  if (interrupted()) say(msg::kBatchInterrupted);
  std::fflush(s_.console.out);
  if (log_) std::fflush(log_);
}

void Batch::show_progress() {
  if (!progress_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.0f", seconds > 0 ? static_cast<double>(printed_) / seconds : 0.0);
  write(Stream::out, msg::kBatchProgress,
        {num(static_cast<long long>(printed_)), num(total()), num(failed_), name(rate)});
  std::fflush(s_.console.out);
}

void Batch::show_progress_when_due() {
  if (!progress_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_progress_ < std::chrono::milliseconds(100)) return;
  last_progress_ = now;
  show_progress();
}

int Batch::run(Report&) {
  progress_ = platform::is_terminal(s_.console.out);
  unsigned jobs = s_.options.jobs ? s_.options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(total_, 1)));
  // Wide enough to reach other folders; the blocks waiting in it hold only
  // their messages.
  window_ = kWindowPerJob * static_cast<std::size_t>(jobs);
  last_progress_ = start_;
  std::vector<std::thread> workers;
  if (jobs > 1) {
    try {
      workers.reserve(jobs);
      for (unsigned j = 0; j < jobs; ++j) workers.emplace_back([this] { work(); });
    } catch (const std::exception&) {
      // Fewer threads than asked for: the ones that started do the work.
    }
  }
  if (workers.empty()) {
    // One song at a time, in order.
    while (!interrupted() && read_song()) {
      Entry& e = window_entries_.back();
      convert_guarded(e);
      print_block(printed_, e);
      window_entries_.pop_front();
      runs_.clear();
      ++printed_;
      show_progress_when_due();
    }
  } else {
    for (std::thread& t : workers) t.join();
    // Stopped by a signal: the songs that finished behind one never begun.
    for (std::size_t k = 0; k < window_entries_.size(); ++k)
      if (window_entries_[k].block.done) print_block(printed_ + k, window_entries_[k]);
  }

  if (progress_) write(Stream::out, msg::kBatchClearLine);
  if (failure_) {
    try {
      std::rethrow_exception(failure_);
    } catch (const std::bad_alloc&) {
      write(Stream::err, msg::kOutOfMemory);
    } catch (const std::exception& e) {
      write(Stream::err, msg::kInternalError, {name(e.what())});
    }
  }
  print_summary();
  // Stopped by a signal: the status a shell gives a program it ends.
  if (const int sig = platform::stop_requested()) return 128 + sig;
  // Songs already up to date are what --update asks for.
  return failed_ == 0 && skipped_ == up_to_date_ && !failure_ ? 0 : 1;
}

}  // namespace

BatchSettings read_batch_settings(const std::vector<std::string>& words) {
  BatchSettings b;
  for (const std::string& w : words) {
    if (w.rfind("--log=", 0) == 0) b.log_path = w.substr(6);
    if (w == "--update") b.update = true;
    if (w.size() > 1 && w[0] == '-' && (w[1] == 'p' || w[1] == 'P')) b.program_words.push_back(w);
  }
  return b;
}

// The file a table name stands for, found as the table was: by its name
// (or one differing in case), else along PATH for a plain name; "" when none.
std::string table_file(const std::string& table) {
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

int run_batch(Session& s, Report& report, const BatchSettings& settings) {
  platform::install_stop_request_handlers();
  // The log is opened first: a log that would be a song, or a file of the
  // batch, is refused before anything is converted.
  const SongCount count = count_songs(s, settings.log_path);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
  if (!settings.log_path.empty()) {
    const std::string& path = settings.log_path;
    const std::vector<std::string> tables = common_table_files(s, settings);
    const bool table = std::any_of(tables.begin(), tables.end(), [&](const std::string& t) { return same_place(path, t); });
    if (count.log_is_batch_file || table || is_song_name(path) || platform::is_existing_song(path)) {
      report.error(msg::kBatchLogRefused, {name(path)});
      return 1;
    }
    log.reset(std::fopen(path.c_str(), "wb"));
    if (!log) {
      report.error(msg::kBatchLogOpen, {name(path)});
      return 1;
    }
  }
  // The tables are read and parsed once for every song.
  const std::optional<std::string> rhythm = load_rhythm_table_text(s.options, report);
  if (!rhythm) return 1;
  std::array<std::optional<std::string_view>, 8> programs;
  for (std::size_t k = 0; k < programs.size(); ++k)
    if (s.program_texts[k]) programs[k] = *s.program_texts[k];
  const api::Prepared prepared = api::prepare_tables(*rhythm, programs);
  ReportRelay relay(report);
  for (const api::Message& m : prepared.messages) relay.message(m);
  if (prepared.status != 0) return 1;
  platform::keep_freed_memory();
  Batch batch(s, *prepared.tables, count.songs, log.get(), settings,
              common_table_files(s, settings));
  const int status = batch.run(report);
  if (log && std::fclose(log.release()) != 0) {
    report.error(msg::kBatchLogOpen, {name(settings.log_path)});
    return 1;
  }
  return status;
}

}  // namespace sqrp
