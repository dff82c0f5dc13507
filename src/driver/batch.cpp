#include "driver/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <set>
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
  void print_ready();
  void print_block(std::size_t i);
  void show_progress();
  void write(Stream stream, const Message& m, MsgArgs args = {});

  const Session& s_;
  std::vector<BatchSong> songs_;
  const RhythmTable& table_;
  std::vector<Block> blocks_;
  std::set<std::string> claimed_;  // outputs of earlier songs
  std::set<std::string> made_directories_;  // output directories known to exist

  std::mutex mutex_;
  std::condition_variable block_done_;   // the printer waits for the next block
  std::condition_variable room_;         // workers wait for the window to move
  std::size_t next_ = 0;     // the next song a worker takes
  std::size_t printed_ = 0;  // blocks printed so far
  std::size_t window_ = 1;   // songs converted ahead of the oldest unprinted block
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

void Batch::work() {
  for (;;) {
    std::size_t i;
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [this] { return next_ >= songs_.size() || next_ < printed_ + window_; });
      if (next_ >= songs_.size()) return;
      i = next_++;
    }
    convert_guarded(i);
    bool next_to_print;
    {
      std::lock_guard lock(mutex_);
      blocks_[i].done = true;
      next_to_print = i == printed_;
    }
    // Only the block the printer waits for wakes it.
    if (next_to_print) block_done_.notify_one();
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

void Batch::print_ready() {
  auto last_progress = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (printed_ < songs_.size()) {
    block_done_.wait(lock, [this] { return blocks_[printed_].done; });
    while (printed_ < songs_.size() && blocks_[printed_].done) {
      const std::size_t i = printed_;
      lock.unlock();
      print_block(i);
      Block().parts.swap(blocks_[i].parts);  // a printed block keeps no memory
      lock.lock();
      ++printed_;
    }
    room_.notify_all();
    const auto now = std::chrono::steady_clock::now();
    if (now - last_progress > std::chrono::milliseconds(100)) {
      last_progress = now;
      lock.unlock();
      show_progress();
      lock.lock();
    }
  }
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
  window_ = 4 * static_cast<std::size_t>(jobs);
  std::vector<std::thread> workers;
  try {
    workers.reserve(jobs);
    for (unsigned j = 0; j < jobs; ++j) workers.emplace_back([this] { work(); });
  } catch (const std::exception&) {
    // Fewer threads than asked for: the ones that started do the work.
  }
  if (workers.empty()) {
    for (std::size_t i = 0; i < songs_.size(); ++i) {
      convert_guarded(i);
      print_block(i);
      Block().parts.swap(blocks_[i].parts);
      printed_ = i + 1;
    }
  } else {
    print_ready();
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
