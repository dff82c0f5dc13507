#include "run/batch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "host/clock.h"
#include "host/file_walk.h"
#include "host/log_file.h"
#include "host/name_lookup.h"
#include "host/paths.h"
#include "host/signals.h"
#include "run/batch_log.h"
#include "run/batch_print.h"
#include "run/batch_songs.h"
#include "run/batch_tables.h"
#include "run/batch_worker.h"
#include "run/naming.h"
#include "run/song_conversion.h"
#include "run/song_file.h"
#include "run/table_search.h"

namespace sqrp {

namespace {

// Songs a worker may run ahead of the oldest block not yet printed, per job.
constexpr std::size_t kWindowPerJob = 256;
// The songs a default worker is started for (see Batch::run).
constexpr std::size_t kSongsPerWorker = 128;
// Beyond this many bytes of messages waiting to be printed, songs are taken in order.
constexpr std::size_t kPendingMessageBytes = std::size_t{8} << 20;
// Output folders remembered as made.
constexpr std::size_t kKnownDirectories = 256;
// The most songs a worker takes at once: while its songs are all up to
// date it takes twice as many each time, up to this.
constexpr std::size_t kMostTakenAtOnce = 64;
// The share of the workers started with the batch (one in so many, rounded
// up); the others are started by workers whose songs wrote an output.
constexpr std::size_t kFirstWorkersOneIn = 3;

class Batch {
 public:
  Batch(const Session& s, const api::PreparedTables& tables, const SongCount& count, std::FILE* log,
        const BatchSettings& settings, std::vector<std::string> table_files)
      : s_(s), tables_(tables), source_(s), claims_(s), total_(count.songs), log_(log), printer_(s, log),
        settings_(settings), table_files_(std::move(table_files)), folder_tables_(s, table_files_.front()),
        name_common_table_(count.folder_tables) {
    // The log holds every message, whatever -d leaves on the console.
    if (log_ && !s_.options.messages_on) {
      verbose_.emplace(s_);
      verbose_->options.messages_on = true;
    }
    if (settings_.update) table_times_.emplace(table_files_);
  }

  int run(Report& report);
  int log_error() const { return printer_.log_error(); }

 private:
  // A song between the oldest unprinted one and the last one read.
  struct Entry {
    BatchSong song;
    std::string directory;  // its output's folder
    std::string key;        // its output, in lower case: two songs with one key never convert at once
    Block block;
    // Hashes of the folder and of the key, for telling most others apart at once.
    std::size_t directory_hash = 0, key_hash = 0;
  };
  // Songs in a row with one output folder form a run. Workers writing into
  // one folder queue for its lock in the kernel, so a worker takes the first
  // song of the oldest run whose folder no other worker is writing to,
  // within the window; when every such folder is being written to, the
  // oldest song not yet taken. A run's songs are taken in order, and so are
  // the songs of one output folder.
  struct Run {
    std::size_t next, end;  // the run's first song not yet taken, and its end
    std::size_t skip;       // a later run to look at once this one is all taken
  };

  // What a worker keeps from song to song: what it looks with, how many
  // songs it takes at once, and the songs it took.
  struct Worker {
    WorkerLooks looks;
    std::size_t most = 1;
    std::vector<Entry*> taken;
  };

  void work();
  void work_songs(Worker& w);
  // Starts one more worker (the lock held); none when the host refuses.
  void start_worker();
  // Reads one more song into the window; false at the end of the songs.
  bool read_song();
  // The next song and its output's folder and key; none at the end. Only
  // the one reading calls it.
  std::optional<Entry> next_entry();
  // Puts a song read at the end of the window (the lock held, or one thread).
  void append(Entry&& e);
  // Reads songs up to the window's end outside the lock, appending them a
  // few at a time, while the other workers take them; one worker at a time.
  void read_ahead(std::unique_lock<std::mutex>& lock);
  Entry& entry(std::size_t i) { return window_entries_[i - printed_]; }
  Run& run_at(std::size_t r) { return runs_[r - first_run_]; }
  // The first run from r on with songs not yet taken (run_end() if none).
  std::size_t open_run(std::size_t r);
  std::size_t run_end() const { return first_run_ + runs_.size(); }
  // Whether a worker is converting a song into this song's folder, or to its output.
  bool busy_folder(const Entry& e) const;
  bool busy_output(const Entry& e) const;
  // The songs to convert next, up to w.most of one run in order, into
  // w.taken; false when the window or the songs are used up, or the next
  // song waits for an earlier one with the same output. May read songs
  // (outside the lock) first.
  bool take_songs(Worker& w, std::unique_lock<std::mutex>& lock);
  void convert(Entry& e, Worker& w);
  void convert_guarded(Entry& e, Worker& w);
  // The table of the song's own folder, as folder_tables_ gives it.
  const std::shared_ptr<const FolderTables::Table>& own_table(Worker& w, const BatchSong& song);
  // Makes the folder; a link of another user met on the way, else "".
  std::string make_output_directory(const std::string& dir);
  void print_finished(std::unique_lock<std::mutex>& lock);
  // A signal asked the batch to stop: no song is begun any more.
  static bool interrupted() { return platform::stop_requested() != 0; }
  long long total() const { return static_cast<long long>(std::max(total_, read_songs_)); }
  // The session songs convert with.
  const Session& conversion() const { return verbose_ ? *verbose_ : s_; }

  const Session& s_;
  const api::PreparedTables& tables_;
  SongSource source_;
  Claims claims_;
  const std::size_t total_;  // songs counted before the batch began
  std::FILE* const log_;     // --log, or none
  BatchPrinter printer_;
  std::optional<Session> verbose_;  // with every message on, for the log under -d
  const BatchSettings& settings_;
  const std::vector<std::string> table_files_;  // the tables every song uses; "" for one not found
  FolderTables folder_tables_;
  const bool name_common_table_;  // some folders hold their own table: each song names the one it uses
  std::set<std::string> made_directories_;  // output directories known to exist (a few recent ones)
  std::optional<CommonTableTimes> table_times_;  // --update
  std::vector<Entry> printing_entries_;  // finished blocks being printed (by the one printing)

  std::mutex mutex_;
  std::condition_variable room_;  // workers wait for the window to move
  std::deque<Entry> window_entries_;  // songs printed_ .. read_ - 1
  std::deque<Run> runs_;              // runs first_run_ .. ; the first holds an unprinted song
  std::size_t first_run_ = 0;
  std::vector<const Entry*> in_progress_;  // the songs taken by workers at work, in the order taken
  bool source_done_ = false;
  bool reading_ = false;          // a worker is reading songs outside the lock
  std::size_t read_ = 0;          // songs (and other entries) read from the source
  std::size_t read_songs_ = 0;    // of them, those numbered as songs
  std::size_t taken_ = 0;         // songs taken by workers
  std::size_t printed_ = 0;       // blocks printed so far
  std::size_t window_ = 1;        // songs read ahead of the oldest unprinted block
  std::size_t pending_bytes_ = 0; // messages of finished blocks not yet printed
  int waiting_ = 0;               // workers waiting for room
  bool printing_ = false;         // a worker is printing finished blocks
  bool stopped_ = false;          // a worker failed outside a song: no more songs are taken
  std::exception_ptr failure_;    // what it failed with
  std::size_t jobs_ = 1;          // the workers the batch may have
  std::vector<std::thread> workers_;  // the workers started, jobs_ at the most
  std::size_t running_ = 0;       // of them, those not yet done
  std::condition_variable all_done_;  // running_ fell to 0
};

std::string Batch::make_output_directory(const std::string& dir) {
  {
    std::lock_guard lock(mutex_);
    if (made_directories_.count(dir)) return {};
  }
  // Made outside the lock; two workers making one directory both succeed.
  std::string untrusted;
  if (platform::make_directories(dir, &untrusted)) {
    std::lock_guard lock(mutex_);
    // Songs come folder by folder: the recent folders are all worth knowing.
    if (made_directories_.size() >= kKnownDirectories) made_directories_.clear();
    made_directories_.insert(dir);
  }
  return untrusted;
}

const std::shared_ptr<const FolderTables::Table>& Batch::own_table(Worker& worker, const BatchSong& song) {
  WorkerLooks& w = worker.looks;
  // Songs come folder by folder: the last folder's answer serves the next song.
  const std::string_view folder(song.input.data(), song.input.size() - file_name_part(song.input).size());
  if (!w.folder || *w.folder != folder) {
    w.folder.emplace(folder);
    // Counting the songs looked in every folder: when none had a table of
    // its own, none is looked for again.
    w.own = name_common_table_ ? folder_tables_.of(*w.folder, &song) : nullptr;
    w.own_modified = w.own && settings_.update ? modified_time(w.own->path) : std::nullopt;
  }
  return w.own;
}

void Batch::convert(Entry& e, Worker& w) {
  const BatchSong& song = e.song;
  Block& block = e.block;
  ReportSink sink;
  const Console& console = s_.console;
  const Console* log_console = printer_.log_console();
  sink.write_detailed = [&block, &console, log_console](Level level, Stream stream, const Message& m, MsgArgs args,
                                                        Place) {
    Part part{stream, level, render_message(console, stream, m, args), {}};
    if (log_console) part.log = valid_utf8_text(without_colours(render_message(*log_console, stream, m, args)));
    block.parts.push_back(std::move(part));
  };
  // A batch never waits for a key: the pause only counts the warning.
  Report report(std::move(sink), conversion().options.messages_on);
  if (song.refusal) {
    std::vector<MsgArg> args;
    for (const std::string& t : song.refusal_texts) args.push_back(name(t));
    report.error(*song.refusal, MsgArgs(std::span<const MsgArg>(args)));
    block.result = song.refusal_fails ? SongResult::failed : SongResult::skipped;
    block.skip = song.counted ? Skip::refused : song.rcp_family ? Skip::rcp_of_song : Skip::not_song;
  } else if (!song.missing.empty()) {
    report.error(msg::kFileNotFound, {name(song.missing)});
    block.result = SongResult::failed;
  } else if (song.duplicate) {
    report.error(msg::kBatchDuplicateOutput, {name(song.output)});
    block.result = SongResult::skipped;
    block.skip = Skip::claimed;
  } else {
    // A table in the song's own folder stands for the rhythm table.
    const std::shared_ptr<const FolderTables::Table> own = own_table(w, song);
    if (settings_.update && up_to_date_now(s_, w.looks, song, own.get(), *table_times_, table_files_)) {
      block.result = SongResult::skipped;
      block.skip = Skip::up_to_date;
    } else if (own && own->prepared.status != 0) {
      report.always(msg::kBatchFolderTable, {name(own->path)});
      ReportRelay relay(report);
      for (const api::Message& m : own->prepared.messages) relay.message(m);
      block.result = SongResult::failed;
    } else {
      if (own)
        report.always(msg::kBatchFolderTable, {name(own->path)});
      else if (name_common_table_ && !table_files_.front().empty())
        report.always(msg::kBatchCommonTable, {name(table_files_.front())});
      const std::string untrusted = s_.options.dry_run ? std::string() : make_output_directory(e.directory);
      if (!untrusted.empty()) {
        report.error(msg::kUntrustedLink, {name(untrusted)});
        block.result = SongResult::failed;
        block.warnings = report.warnings();
        return;
      }
      SongJob job{song.input, song.output, true};
      job.image = song.image.get();
      job.entry = song.entry;
      job.outputs_new = !s_.options.dry_run && outputs_free(s_, w.looks, song, e.directory);
      block.result = convert_song_file(conversion(), job, report, own ? own->prepared.tables : &tables_);
    }
  }
  block.warnings = report.warnings();
}

void Batch::convert_guarded(Entry& e, Worker& w) {
  // Nothing may escape a worker: an exception there would end the process.
  try {
    convert(e, w);
  } catch (const std::exception& x) {
    Block& block = e.block;
    block.result = SongResult::failed;
    try {
      const bool memory = dynamic_cast<const std::bad_alloc*>(&x) != nullptr;
      const Message& m = memory ? msg::kOutOfMemory : msg::kInternalError;
      block.parts.push_back({Stream::err, Level::error, render_message(s_.console, Stream::err, m, {name(x.what())}),
                             log_ ? printer_.log_text(m, {name(x.what())}) : std::string()});
    } catch (...) {
    }
  }
}

std::optional<Batch::Entry> Batch::next_entry() {
  std::optional<BatchSong> song = source_.next();
  if (!song) return std::nullopt;
  // Two songs may not share an output: the later one is skipped. Claims
  // are made here, in song order, whichever song converts first.
  if (song->missing.empty() && !song->refusal) song->duplicate = !claims_.claim(*song);
  std::string directory = parent_of(song->output);
  std::string key = song->output;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  const std::size_t directory_hash = std::hash<std::string>{}(directory), key_hash = std::hash<std::string>{}(key);
  return Entry{std::move(*song), std::move(directory), std::move(key), Block{}, directory_hash, key_hash};
}

void Batch::append(Entry&& e) {
  const std::size_t i = read_++;
  read_songs_ += e.song.counted;
  // A run all taken is not extended: searches may already jump over it.
  const bool same_run = !runs_.empty() && runs_.back().end == i && runs_.back().next < i &&
                        entry(i - 1).directory_hash == e.directory_hash && entry(i - 1).directory == e.directory;
  window_entries_.push_back(std::move(e));
  if (same_run)
    runs_.back().end = i + 1;
  else
    runs_.push_back({i, i + 1, run_end() + 1});
}

bool Batch::read_song() {
  if (source_done_) return false;
  std::optional<Entry> e = next_entry();
  if (!e) {
    source_done_ = true;
    return false;
  }
  append(std::move(*e));
  return true;
}

void Batch::read_ahead(std::unique_lock<std::mutex>& lock) {
  reading_ = true;
  // A few songs first, so that the others begin soon; then more at a time.
  std::size_t most = 16;
  std::vector<Entry> got;
  while (!source_done_ && read_ < printed_ + window_ && !stopped_ && !interrupted()) {
    const std::size_t room = printed_ + window_ - read_;
    lock.unlock();
    bool end = false;
    // Stopped by an exception (no memory for a listing): the worker's own
    // handler takes the lock and stops the batch.
    while (got.size() < std::min(most, room)) {
      std::optional<Entry> e = next_entry();
      if (!e) {
        end = true;
        break;
      }
      got.push_back(std::move(*e));
    }
    lock.lock();
    for (Entry& e : got) append(std::move(e));
    got.clear();
    source_done_ = end;
    if (waiting_ > 0) room_.notify_all();
    most = std::min<std::size_t>(most * 2, 256);
  }
  reading_ = false;
}

std::size_t Batch::open_run(std::size_t r) {
  std::size_t x = r;
  while (x < run_end() && run_at(x).next == run_at(x).end) x = run_at(x).skip;
  // Every run passed over is taken: the next search jumps straight to x.
  while (r != x) r = std::exchange(run_at(r).skip, x);
  return x;
}

bool Batch::busy_folder(const Entry& next) const {
  return std::any_of(in_progress_.begin(), in_progress_.end(), [&](const Entry* e) {
    return e->directory_hash == next.directory_hash && e->directory == next.directory;
  });
}

// An output that is no claim of an earlier song may still be written by one
// (a disk image's folder and a real folder of the same name): the later
// song waits until the earlier one is done, so the later file is the one
// left, as when songs convert one at a time.
bool Batch::busy_output(const Entry& next) const {
  return !next.key.empty() && std::any_of(in_progress_.begin(), in_progress_.end(), [&](const Entry* e) {
           return e->key_hash == next.key_hash && e->key == next.key;
         });
}

bool Batch::take_songs(Worker& w, std::unique_lock<std::mutex>& lock) {
  w.taken.clear();
  if (interrupted()) return false;
  if (!reading_) read_ahead(lock);
  const std::size_t limit = printed_ + window_;
  const std::size_t oldest = open_run(first_run_);
  if (oldest == run_end() || run_at(oldest).next >= limit) return false;
  std::size_t pick = oldest;
  // While finished blocks hold many messages, songs are taken in order, so
  // that the oldest block is finished and printed first.
  if (pending_bytes_ <= kPendingMessageBytes) {
    for (std::size_t r = oldest; r < run_end() && run_at(r).next < limit; r = open_run(r + 1)) {
      const Entry& next = entry(run_at(r).next);
      if (!busy_folder(next) && !busy_output(next)) {
        pick = r;
        break;
      }
    }
  }
  if (busy_output(entry(run_at(pick).next))) return false;
  // The songs after it in its run, while they are free and within the window.
  Run& run = run_at(pick);
  do {
    Entry& e = entry(run.next++);
    in_progress_.push_back(&e);
    w.taken.push_back(&e);
    ++taken_;
  } while (w.taken.size() < w.most && run.next < run.end && run.next < limit && !busy_output(entry(run.next)));
  return true;
}

void Batch::start_worker() {
  try {
    workers_.emplace_back([this] { work(); });
    ++running_;
  } catch (const std::exception&) {
    // Fewer threads than asked for: the ones that started do the work.
  }
}

void Batch::work() {
  // Reading the next song (a directory's listing) may fail for lack of
  // memory outside any song: the batch then stops, and says so.
  Worker w;
  try {
    work_songs(w);
  } catch (const std::exception&) {
    std::lock_guard lock(mutex_);
    if (!stopped_) failure_ = std::current_exception();
    stopped_ = true;
    room_.notify_all();
  }
  std::lock_guard lock(mutex_);
  if (--running_ == 0) all_done_.notify_all();
}

void Batch::work_songs(Worker& w) {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (stopped_ || interrupted()) return;
      bool got = take_songs(w, lock);
      while (!got && !(source_done_ && taken_ == read_) && !stopped_ && !interrupted()) {
        ++waiting_;
        // A signal that asks the batch to stop wakes no one: waits are short.
        room_.wait_for(lock, std::chrono::milliseconds(100));
        --waiting_;
        got = take_songs(w, lock);
      }
      if (!got || stopped_ || interrupted()) return;
    }
    // The songs taken stay where they are until they are printed.
    std::size_t converted = 0;
    bool all_current = true, wrote = false;
    for (Entry* e : w.taken) {
      // Stopped by a signal: the songs not begun are left, as if never taken.
      if (converted > 0 && interrupted()) break;
      convert_guarded(*e, w);
      ++converted;
      all_current = all_current && e->block.result == SongResult::skipped && e->block.skip == Skip::up_to_date;
      wrote = wrote || e->block.result == SongResult::converted;
    }
    // Songs that are up to date take next to no time: more are taken at once.
    w.most = all_current ? std::min(w.most * 2, kMostTakenAtOnce) : 1;
    std::unique_lock lock(mutex_);
    // A worker more only once songs are written: songs that are up to date
    // (or fail) go faster on fewer threads, which queue less on the
    // kernel's locks (one descriptor table for the whole process).
    if (wrote && workers_.size() < jobs_ && !stopped_ && (taken_ < read_ || !source_done_)) start_worker();
    // The songs were taken together: they are together among those taken.
    const auto at = std::find(in_progress_.begin(), in_progress_.end(), w.taken.front());
    in_progress_.erase(at, at + static_cast<std::ptrdiff_t>(w.taken.size()));
    for (std::size_t k = 0; k < converted; ++k) {
      Entry* e = w.taken[k];
      e->block.done = true;
      for (const Part& part : e->block.parts) pending_bytes_ += part.bytes.size() + part.log.size();
    }
    // Another song may now be free to take: its folder, its output, or the window.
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
// The finished blocks at the front leave the window together and are
// printed outside the lock; runs whose songs are all printed go.
void Batch::print_finished(std::unique_lock<std::mutex>& lock) {
  while (!window_entries_.empty() && window_entries_.front().block.done) {
    std::vector<Entry>& ready = printing_entries_;
    ready.clear();
    while (!window_entries_.empty() && window_entries_.front().block.done) {
      ready.push_back(std::move(window_entries_.front()));
      window_entries_.pop_front();
      ++printed_;
    }
    while (!runs_.empty() && runs_.front().end <= printed_) {
      runs_.pop_front();
      ++first_run_;
    }
    if (waiting_ > 0) room_.notify_all();
    // The counts are read under the lock: other workers read songs meanwhile.
    const long long n = total();
    lock.unlock();
    std::size_t bytes = 0;
    for (Entry& e : ready) {
      printer_.print_block(n, e.song, e.block);
      for (const Part& part : e.block.parts) bytes += part.bytes.size() + part.log.size();
      printer_.show_progress_when_due(printer_.numbered(), n);
    }
    ready.clear();
    lock.lock();
    pending_bytes_ -= bytes;
  }
}

int Batch::run(Report&) {
  // Unless asked, one worker for each kSongsPerWorker songs, up to the
  // cores: a worker more costs its start and the others' waits on the shared
  // queue, which a small batch never wins back.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t wanted =
      s_.options.jobs ? s_.options.jobs : std::min(cores, (total_ + kSongsPerWorker - 1) / kSongsPerWorker);
  const unsigned jobs = static_cast<unsigned>(std::clamp<std::size_t>(wanted, 1, std::max<std::size_t>(total_, 1)));
  // Wide enough to reach other folders, and for workers to go on past a
  // slow song; the blocks waiting in it hold only their messages.
  window_ = kWindowPerJob * static_cast<std::size_t>(jobs);
  jobs_ = jobs;
  bool threads = false;
  if (jobs > 1) {
    std::lock_guard lock(mutex_);
    try {
      workers_.reserve(jobs);
      const std::size_t first = (jobs + kFirstWorkersOneIn - 1) / kFirstWorkersOneIn;
      // Up to the first the host refuses.
      for (std::size_t k = 0; k < first && workers_.size() == k; ++k) start_worker();
    } catch (const std::exception&) {
      // No room for the threads: one song at a time.
    }
    // Read under the lock: the workers started may start others.
    threads = !workers_.empty();
  }
  if (!threads) {
    // One song at a time, in order.
    Worker w;
    while (!interrupted() && read_song()) {
      Entry& e = window_entries_.back();
      convert_guarded(e, w);
      printer_.print_block(total(), e.song, e.block);
      window_entries_.pop_front();
      runs_.clear();
      ++printed_;
      printer_.show_progress_when_due(printer_.numbered(), total());
    }
  } else {
    {
      // The workers that start others are among those running.
      std::unique_lock lock(mutex_);
      all_done_.wait(lock, [this] { return running_ == 0; });
    }
    for (std::thread& t : workers_) t.join();
    // Stopped by a signal: the songs that finished behind one never begun.
    for (std::size_t k = 0; k < window_entries_.size(); ++k)
      if (window_entries_[k].block.done)
        printer_.print_block(total(), window_entries_[k].song, window_entries_[k].block);
  }

  printer_.clear_progress();
  if (failure_) {
    try {
      std::rethrow_exception(failure_);
    } catch (const std::bad_alloc&) {
      printer_.write(Stream::err, msg::kOutOfMemory);
    } catch (const std::exception& e) {
      printer_.write(Stream::err, msg::kInternalError, {name(e.what())});
    }
  }
  printer_.print_summary(interrupted());
  // Stopped by a signal: the status a shell gives a program it ends.
  if (const int sig = platform::stop_requested()) return 128 + sig;
  // Songs already up to date are what --update asks for.
  return printer_.failed() == 0 && printer_.songs_not_written() == 0 && !failure_ ? 0 : 1;
}

}  // namespace

int run_batch(Session& s, Report& report, const BatchSettings& settings) {
  platform::install_stop_request_handlers();
  // The log is opened first: a log that would be a song, or a file of the
  // batch, is refused before anything is converted.
  const SongCount count = count_songs(s, settings.log_path);
  BatchLog log = open_batch_log(s, report, settings, count);
  if (!log.opened) return 1;
  // The tables are read and parsed once for every song.
  // The opening line names the table only when it serves every song: with
  // folders that hold their own, each song's block names its table instead.
  const bool quiet_table = count.folder_tables;
  const bool messages_on = report.messages_on();
  if (quiet_table) report.set_messages_on(false);
  const std::optional<std::string> rhythm = load_rhythm_table_text(s.options, report);
  report.set_messages_on(messages_on);
  if (!rhythm) return 1;
  std::array<std::optional<std::string_view>, 8> programs;
  for (std::size_t k = 0; k < programs.size(); ++k)
    if (s.program_texts[k]) programs[k] = *s.program_texts[k];
  const api::Prepared prepared = api::prepare_tables(*rhythm, programs);
  ReportRelay relay(report);
  for (const api::Message& m : prepared.messages) relay.message(m);
  if (prepared.status != 0) return 1;
  platform::keep_freed_memory();
  // -o names the output folder of a batch, made when missing even when no
  // song reaches it (a song that cannot be made there says why).
  if (s.options.output_directory && !s.options.dry_run) platform::make_directories(*s.options.output_directory);
  Batch batch(s, *prepared.tables, count, log.file.get(), settings,
              common_table_files(s, settings));
  const int status = batch.run(report);
  if (!close_batch_log(log, report, settings, batch.log_error())) return status == 0 ? 1 : status;
  return status;
}

}  // namespace sqrp
