#include "driver/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <utility>
#include <thread>

#include "driver/platform.h"
#include "driver/song_output.h"

namespace sqrp {

namespace {

struct BatchSong {
  std::string input;            // as found
  std::string output;           // where its RCP goes
  std::string missing;          // a NAME that does not exist: the song fails with this name
  bool duplicate = false;       // an earlier song writes the same output
};

// A song's messages, rendered as the console would show them, kept until
// the song's block is printed.
struct Block {
  std::vector<std::pair<Stream, std::string>> parts;
  SongResult result = SongResult::failed;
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

std::string parent_of(const std::string& path) {
  const std::string_view base = file_name_part(path);
  return path.substr(0, path.size() - base.size());
}

// Every song the names stand for, in byte order of their paths.
std::vector<BatchSong> find_songs(const Session& s) {
  const auto& dir = s.options.output_directory;
  std::vector<BatchSong> songs;
  for (const std::string& name : s.names) {
    switch (platform::path_kind(name)) {
      case platform::PathKind::missing:
        songs.push_back({name, "", name});
        break;
      case platform::PathKind::directory:
        for (const std::string& path : platform::list_files_recursive(name)) {
          if (!is_song_name(path)) continue;
          // The tree below the name is mirrored under -o.
          std::string below = path.substr(std::min(path.size(), name.size()));
          while (!below.empty() && platform::is_separator(below.front())) below.erase(0, 1);
          std::string rcp = without_extension(below) + ".RCP";
          songs.push_back({path, dir ? joined(*dir, rcp) : without_extension(path) + ".RCP", ""});
        }
        break;
      default: {
        std::string rcp = without_extension(name) + ".RCP";
        songs.push_back({name, dir ? joined(*dir, file_name_part(rcp)) : rcp, ""});
        break;
      }
    }
  }
  std::stable_sort(songs.begin(), songs.end(), [](const BatchSong& a, const BatchSong& b) { return a.input < b.input; });
  return songs;
}

// Songs a worker may run ahead of the oldest block not yet printed, per job.
constexpr std::size_t kWindowPerJob = 256;
// Beyond this many bytes of messages waiting to be printed, songs are taken in order.
constexpr std::size_t kPendingMessageBytes = std::size_t{8} << 20;

class Batch {
 public:
  Batch(const Session& s, std::vector<BatchSong> songs, const RhythmTable& table)
      : s_(s), songs_(std::move(songs)), table_(table), blocks_(songs_.size()) {}

  int run(Report& report);

 private:
  void work();
  void convert(std::size_t i);
  void convert_guarded(std::size_t i);
  void make_output_directory(const std::string& dir);
  void print_finished(std::unique_lock<std::mutex>& lock);
  void print_block(std::size_t i);
  void show_progress();
  void show_progress_when_due();
  void write(Stream stream, const Message& m, MsgArgs args = {});

  const Session& s_;
  std::vector<BatchSong> songs_;
  const RhythmTable& table_;
  std::vector<Block> blocks_;
  std::set<std::string> claimed_;  // outputs of earlier songs
  std::set<std::string> made_directories_;  // output directories known to exist

  // Songs in a row with one output directory form a run. Workers writing
  // into one directory queue for its lock in the kernel, so a worker takes
  // the first song of the oldest run whose directory no other worker is
  // writing to, within the window; runs are taken in order from their start.
  struct Run {
    std::size_t next, end;  // the run's first song not yet taken, and its end
    std::size_t directory;  // index into busy_
  };
  void plan_runs();
  // The first run from r on with songs not yet taken (runs_.size() if none).
  std::size_t open_run(std::size_t r);
  // The song to convert next, or none when the window or the songs are used up.
  std::optional<std::size_t> take_song();

  std::mutex mutex_;
  std::condition_variable room_;  // workers wait for the window to move
  std::vector<Run> runs_;
  std::vector<int> busy_;         // workers converting into each directory
  std::vector<std::size_t> song_directory_;  // each song's index into busy_
  std::vector<std::size_t> skip_; // a later run to look at when a run is all taken
  std::size_t taken_ = 0;         // songs taken so far
  std::size_t printed_ = 0;       // blocks printed so far
  std::size_t window_ = 1;        // songs taken ahead of the oldest unprinted block
  std::size_t pending_bytes_ = 0; // messages of finished blocks not yet printed
  int waiting_ = 0;               // workers waiting for room
  bool printing_ = false;         // a worker is printing finished blocks
  std::chrono::steady_clock::time_point last_progress_{};
  int converted_ = 0, with_warnings_ = 0, failed_ = 0, skipped_ = 0;
  bool progress_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void Batch::write(Stream stream, const Message& m, MsgArgs args) {
  const Console& c = s_.console;
  std::string bytes = render_message(c, stream, m, args);
  std::FILE* f = stream == Stream::out ? c.out : c.err;
  if (stream == Stream::err) std::fflush(c.out);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  if (stream == Stream::err) std::fflush(f);
}

void Batch::make_output_directory(const std::string& dir) {
  {
    std::lock_guard lock(mutex_);
    if (made_directories_.count(dir)) return;
  }
  // Made outside the lock; two workers making one directory both succeed.
  if (platform::make_directories(dir)) {
    std::lock_guard lock(mutex_);
    made_directories_.insert(dir);
  }
}

void Batch::convert(std::size_t i) {
  const BatchSong& song = songs_[i];
  Block& block = blocks_[i];
  ReportSink sink;
  const Console& console = s_.console;
  platform::Transcoder transcoder;  // this song's own: workers share none
  sink.write = [&block, &console, &transcoder](Stream stream, const Message& m, MsgArgs args) {
    block.parts.emplace_back(stream, render_message(console, stream, m, args, &transcoder));
  };
  // A batch never waits for a key: the pause only counts the warning.
  Report report(std::move(sink), s_.options.messages_on);
  if (!song.missing.empty()) {
    report.error(msg::kFileNotFound, {name(song.missing)});
    block.result = SongResult::failed;
  } else if (song.duplicate) {
    report.error(msg::kBatchDuplicateOutput, {name(song.output)});
    block.result = SongResult::skipped;
  } else {
    if (!s_.options.dry_run) make_output_directory(parent_of(song.output));
    block.result = convert_song_file(s_, SongJob{song.input, song.output, true}, report, &table_);
  }
  block.warnings = report.warnings();
}

void Batch::convert_guarded(std::size_t i) {
  // Nothing may escape a worker: an exception there would end the process.
  try {
    convert(i);
  } catch (const std::exception& e) {
    Block& block = blocks_[i];
    block.result = SongResult::failed;
    try {
      const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
      block.parts.emplace_back(Stream::err, render_message(s_.console, Stream::err,
                                                           memory ? msg::kOutOfMemory : msg::kInternalError,
                                                           {name(e.what())}));
    } catch (...) {
    }
  }
}

void Batch::plan_runs() {
  std::map<std::string, std::size_t> directories;
  for (std::size_t i = 0; i < songs_.size(); ++i) {
    const std::size_t d = directories.emplace(parent_of(songs_[i].output), directories.size()).first->second;
    song_directory_.push_back(d);
    if (runs_.empty() || runs_.back().directory != d) runs_.push_back({i, i, d});
    runs_.back().end = i + 1;
  }
  busy_.assign(directories.size(), 0);
  skip_.resize(runs_.size());
  for (std::size_t r = 0; r < runs_.size(); ++r) skip_[r] = r + 1;
}

std::size_t Batch::open_run(std::size_t r) {
  std::size_t x = r;
  while (x < runs_.size() && runs_[x].next == runs_[x].end) x = skip_[x];
  // Every run passed over is taken: the next search jumps straight to x.
  while (r != x) r = std::exchange(skip_[r], x);
  return x;
}

std::optional<std::size_t> Batch::take_song() {
  const std::size_t oldest = open_run(0);
  if (oldest == runs_.size()) return std::nullopt;
  const std::size_t limit = printed_ + window_;
  Run* pick = nullptr;
  // While finished blocks hold many messages, songs are taken in order, so
  // that the oldest block is finished and printed first.
  if (pending_bytes_ <= kPendingMessageBytes) {
    for (std::size_t r = oldest; r < runs_.size() && runs_[r].next < limit; r = open_run(r + 1)) {
      if (busy_[runs_[r].directory] == 0) {
        pick = &runs_[r];
        break;
      }
    }
  }
  if (!pick && runs_[oldest].next < limit) pick = &runs_[oldest];
  if (!pick) return std::nullopt;
  ++busy_[pick->directory];
  ++taken_;
  return pick->next++;
}

void Batch::work() {
  for (;;) {
    std::size_t i;
    {
      std::unique_lock lock(mutex_);
      std::optional<std::size_t> next = take_song();
      while (!next && taken_ < songs_.size()) {
        ++waiting_;
        room_.wait(lock);
        --waiting_;
        next = take_song();
      }
      if (!next) return;
      i = *next;
    }
    convert_guarded(i);
    std::unique_lock lock(mutex_);
    blocks_[i].done = true;
    --busy_[song_directory_[i]];
    for (const auto& part : blocks_[i].parts) pending_bytes_ += part.second.size();
    // Another song may now be free to take: its directory, or the window.
    if (waiting_ > 0) room_.notify_one();
    // The worker that finishes the oldest unprinted block prints it and the
    // finished blocks after it; the others go on converting. No thread
    // waits for another to print, so a song costs no wake-up.
    if (printing_ || printed_ >= songs_.size() || !blocks_[printed_].done) continue;
    printing_ = true;
    print_finished(lock);
    printing_ = false;
    if (waiting_ > 0) room_.notify_all();
  }
}

// Called with the lock held and printing_ set: only this thread prints.
void Batch::print_finished(std::unique_lock<std::mutex>& lock) {
  while (printed_ < songs_.size() && blocks_[printed_].done) {
    const std::size_t i = printed_;
    lock.unlock();
    print_block(i);
    std::size_t bytes = 0;
    for (const auto& part : blocks_[i].parts) bytes += part.second.size();
    Block().parts.swap(blocks_[i].parts);  // a printed block keeps no memory
    lock.lock();
    pending_bytes_ -= bytes;
    ++printed_;
    if (waiting_ > 0) room_.notify_all();
    lock.unlock();
    show_progress_when_due();
    lock.lock();
  }
}

void Batch::print_block(std::size_t i) {
  const Block& b = blocks_[i];
  const BatchSong& song = songs_[i];
  switch (b.result) {
    case SongResult::converted: (b.warnings ? with_warnings_ : converted_)++; break;
    case SongResult::failed: ++failed_; break;
    case SongResult::skipped: ++skipped_; break;
  }
  // -d keeps quiet about songs that converted.
  if (!s_.options.messages_on && b.result == SongResult::converted) return;
  if (progress_) write(Stream::out, msg::kBatchClearLine);
  if (song.missing.empty())
    write(Stream::out, msg::kBatchSong,
          {num(static_cast<long long>(i + 1)), num(static_cast<long long>(songs_.size())), name(song.input),
           name(song.output)});
  else
    write(Stream::out, msg::kBatchMissingName,
          {num(static_cast<long long>(i + 1)), num(static_cast<long long>(songs_.size())), name(song.missing)});
  for (const auto& [stream, bytes] : b.parts) {
    std::FILE* f = stream == Stream::out ? s_.console.out : s_.console.err;
    if (stream == Stream::err) std::fflush(s_.console.out);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    if (stream == Stream::err) std::fflush(f);
  }
  switch (b.result) {
    case SongResult::converted:
      if (b.warnings)
        write(Stream::out, msg::kBatchConvertedWithWarnings, {num(b.warnings)});
      else
        write(Stream::out, msg::kBatchConverted);
      break;
    case SongResult::failed: write(Stream::out, msg::kBatchFailed); break;
    case SongResult::skipped: write(Stream::out, msg::kBatchSkipped); break;
  }
  std::fflush(s_.console.out);
}

void Batch::show_progress() {
  if (!progress_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.0f", seconds > 0 ? static_cast<double>(printed_) / seconds : 0.0);
  write(Stream::out, msg::kBatchProgress,
        {num(static_cast<long long>(printed_)), num(static_cast<long long>(songs_.size())), num(failed_), name(rate)});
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
  // Two songs may not share an output: the later one is skipped.
  for (BatchSong& song : songs_) {
    if (!song.missing.empty()) continue;
    song.duplicate = !claimed_.insert(song.output).second;
  }
  unsigned jobs = s_.options.jobs ? s_.options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(songs_.size(), 1)));
  // Wide enough to reach other directories; the blocks waiting in it hold
  // only their messages.
  window_ = kWindowPerJob * static_cast<std::size_t>(jobs);
  plan_runs();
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
    for (std::size_t i = 0; i < songs_.size(); ++i) {
      convert_guarded(i);
      print_block(i);
      Block().parts.swap(blocks_[i].parts);
      printed_ = i + 1;
      show_progress_when_due();
    }
  } else {
    for (std::thread& t : workers) t.join();
  }

  if (progress_) write(Stream::out, msg::kBatchClearLine);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
  write(Stream::out, msg::kBatchSummary,
        {num(converted_), num(with_warnings_), num(failed_), num(skipped_), name(elapsed)});
  std::fflush(s_.console.out);
  return failed_ == 0 && skipped_ == 0 ? 0 : 1;
}

}  // namespace

int run_batch(Session& s, Report& report) {
  if (s.names.empty()) {
    report.error(msg::kBatchNoNames);
    show_usage(report, 2);
  }
  std::optional<RhythmTable> table = load_rhythm_table(s.options, report);
  if (!table) return 1;
  Batch batch(s, find_songs(s), *table);
  return batch.run(report);
}

}  // namespace sqrp
