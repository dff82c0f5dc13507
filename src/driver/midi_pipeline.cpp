#include "driver/midi_pipeline.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/platform.h"
#include "rcp/rcp_records.h"

namespace sqrp {

namespace {

constexpr std::size_t kUserExclusiveBytes = RcpHeader::kUserExclusiveCount * RcpUserExclusive::kSize;
// A helper thread is started only while this many event bytes wait to be
// rendered: a smaller song is rendered sooner than a thread can start.
constexpr std::size_t kEventsForAHelper = 16 * 1024;
// How long a thread spins before it sleeps on a wait.
constexpr std::chrono::milliseconds kSpin{3};
// A block still being written is shown to the helpers each time this many
// more bytes of its events are out.
constexpr std::size_t kShownStep = 8 * 1024;
// How much memory a waiting helper makes ready at a time (16 pages of 4 KiB).
constexpr std::size_t kPreparedPiece = 64 * 1024;

bool same_setup(const smf::SongSetup& a, const smf::SongSetup& b) {
  return a.division == b.division && a.tempo == b.tempo && a.context.base_tempo == b.context.base_tempo &&
         a.context.global_transpose == b.context.global_transpose && a.warnings == b.warnings;
}

}  // namespace

struct MidiPipeline::State {
  explicit State(int h) : helpers(h) {}

  // A track block and the user exclusive slots as they were when it was
  // complete (or first shown to the helpers).
  struct Job {
    smf::RcpTrackView view;
    std::array<std::uint8_t, kUserExclusiveBytes> user_exclusives{};
    smf::TrackChunk chunk;
    bool done = false;         // rendered: the chunk no longer changes
    bool other_ports = false;  // the block may use a port other than A
    // A block shown to the helpers while it was written: its header as
    // first written (the length comes last) and, under the lock, whether a
    // helper renders it as it comes.
    std::array<std::uint8_t, RcpTrackHeader::kSize> first_header{};
    bool shown_early = false;
    bool streamed = false;
  };

  const int helpers;
  const std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kLargestSong]};
  std::size_t size = 0, at = 0;  // the sink's end and position
  // Bytes from the end of the header up to here are complete blocks.
  std::size_t frozen = RcpHeader::kSize;
  std::size_t shown = 0;  // event bytes of the block at frozen shown to the helpers
  bool broken = false;  // a block did not read as one: finish renders from the finished bytes
  std::array<std::uint8_t, RcpHeader::kSize> first_header{};  // as the first block was completed
  std::optional<smf::SongSetup> setup;                       // read from first_header

  std::mutex m;
  std::condition_variable work, done;
  std::array<Job, smf::kTrackCount> jobs;
  std::size_t job_count = 0;  // jobs[0, job_count) are published
  std::size_t next = 0;       // the first job no thread has taken
  std::size_t rendered = 0;
  std::size_t waiting = 0;    // event bytes of the jobs not taken
  std::size_t in_flight = 0;  // jobs a thread is rendering
  std::size_t streamed_count = 0;
  bool closing = false;
  bool dropping = false;      // going away unfinished: nothing more is taken
  // The block being written after the complete ones, jobs[job_count]: the
  // event bytes of it that helpers may read, and where it begins.
  std::size_t open_events = 0, open_begin = 0;
  std::exception_ptr failure;
  std::vector<std::thread> threads;
  // The MIDI file, when this writes it. Each chunk goes out as soon as it
  // and the ones before it are rendered, after a head made of the chunks
  // rendered by then; finish writes the head and what is left, or, when the
  // head came out another size, everything again.
  std::FILE* midi = nullptr;
  std::size_t placed_head = 0;  // the head size the chunks went after; 0 before the first
  std::size_t chunks_out = 0;   // jobs [0, chunks_out) are in the file
  std::uint64_t out_end = 0;    // where the next one goes
  bool writing = false;         // a thread is writing chunks
  bool write_failed = false;
  bool midi_written = false;    // finish wrote the whole file

  // Counts the changes above, made under the lock; read without it by the
  // threads that spin before they sleep.
  std::atomic<unsigned> changes{0};

  void changed() { changes.fetch_add(1, std::memory_order_release); }

  // Waits until pred holds, spinning a while first: what is waited for
  // comes within a millisecond as a rule, and a sleeping thread takes a
  // tenth of that to wake (more on a virtual machine), on the path that
  // decides when the file is done. A helper's spin also makes ready the
  // memory the next blocks will take.
  template <class Pred>
  void wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Pred pred, bool helper) {
    if (pred()) return;
    const unsigned seen = changes.load(std::memory_order_relaxed);
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kSpin;
    while (changes.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until) {
      if (!helper || !prepare_ahead()) std::this_thread::yield();
    }
    lock.lock();
    cv.wait(lock, pred);
  }

  // The RCP bytes go into fresh memory, a page fault for every page on the
  // converting thread. Helpers with nothing to render have the system
  // provide the pages ahead of the bytes written, a piece at a time; false
  // when there is nothing left to do.
  std::atomic<std::size_t> written_hint{0};  // about where the bytes end
  std::atomic<std::size_t> prepared{0};      // pages before this are ready
  std::atomic_flag preparing;                // one helper at a time
  bool prepare_ahead() {
    if (preparing.test_and_set(std::memory_order_acquire)) return false;
    const std::size_t from = std::max(prepared.load(std::memory_order_relaxed), written_hint.load(std::memory_order_relaxed));
    const std::size_t to = std::min(from + kPreparedPiece, kLargestSong);
    if (from < to) {
      platform::prepare_memory(bytes.get() + from, to - from);
      prepared.store(to, std::memory_order_relaxed);
    }
    preparing.clear(std::memory_order_release);
    return from < to;
  }

  // Whether [from, from + n) meets the complete blocks, [header end,
  // frozen), or the events shown of the block being written.
  bool touches_frozen(std::size_t from, std::size_t n) const {
    const std::size_t shown_from = frozen + RcpTrackHeader::kSize;
    return std::max(from, RcpHeader::kSize) < std::min(from + n, frozen) ||
           (shown > 0 && std::max(from, shown_from) < std::min(from + n, shown_from + shown));
  }

  bool write(std::span<const std::uint8_t> b) {
    if (b.size() > kLargestSong - at || touches_frozen(at, b.size())) return false;
    std::copy(b.begin(), b.end(), bytes.get() + at);
    at += b.size();
    size = std::max(size, at);
    show_open();
    return true;
  }

  // Shows the helpers the events of the block being written, a step at a
  // time, so that the last block (the rhythm track, written in pieces) is
  // mostly rendered by the time it is complete.
  void show_open() {
    if (!setup || broken || job_count == jobs.size() || size < frozen + RcpTrackHeader::kSize) return;
    const std::size_t events = (size - frozen - RcpTrackHeader::kSize) / RcpEvent::kSize * RcpEvent::kSize;
    if (events < shown + kShownStep) return;
    Job& j = jobs[job_count];
    if (shown == 0) {
      std::memcpy(j.first_header.data(), bytes.get() + frozen, RcpTrackHeader::kSize);
      std::memcpy(j.user_exclusives.data(), bytes.get() + RcpHeader::kUserExclusives, kUserExclusiveBytes);
      j.shown_early = true;
    }
    shown = events;
    {
      std::lock_guard lock(m);
      open_events = events;
      open_begin = frozen;
      changed();
    }
    work.notify_one();
  }
  bool write_at(std::uint64_t to, std::span<const std::uint8_t> b) {
    if (to > size || size - to < b.size() || touches_frozen(static_cast<std::size_t>(to), b.size())) return false;
    std::copy(b.begin(), b.end(), bytes.get() + to);
    return true;
  }

  void settle(std::uint64_t end) {
    if (broken || job_count == jobs.size() || end > size) return;
    if (job_count == 0) {
      if (size < RcpHeader::kSize) return;
      std::memcpy(first_header.data(), bytes.get(), RcpHeader::kSize);
      setup = smf::song_setup(first_header);
      if (!setup) {
        broken = true;
        return;
      }
    }
    bool added = false;
    while (job_count < jobs.size() && end - frozen >= RcpTrackHeader::kSize) {
      const smf::ByteView rest(bytes.get() + frozen, static_cast<std::size_t>(end) - frozen);
      const std::optional<std::size_t> length = smf::track_block_length(rest);
      if (!length) {
        broken = true;
        break;
      }
      if (*length > rest.size()) break;  // told early: the block is not complete yet
      Job& j = jobs[job_count];
      j.view = smf::track_block(rest, *length);
      if (!j.shown_early) {
        std::memcpy(j.user_exclusives.data(), bytes.get() + RcpHeader::kUserExclusives, kUserExclusiveBytes);
      } else if (!std::equal(j.first_header.begin() + RcpTrackHeader::kLengthSize, j.first_header.end(),
                             j.view.header.begin() + RcpTrackHeader::kLengthSize)) {
        broken = true;  // rendered with a header that changed: all is rendered again at the end
      }
      frozen += *length;
      shown = 0;
      written_hint.store(frozen, std::memory_order_relaxed);
      std::lock_guard lock(m);
      ++job_count;
      open_events = 0;
      changed();
      if (!j.streamed) waiting += j.view.events.size();
      added = true;
    }
    if (!added) return;
    work.notify_one();
    start_helper();
  }

  // One more thread when there is more waiting than one thread takes.
  void start_helper() {
    {
      std::lock_guard lock(m);
      if (static_cast<int>(threads.size()) >= helpers || waiting < kEventsForAHelper || job_count - next == 0) return;
    }
    try {
      // Started away from this thread's CPU, which the conversion keeps busy.
      std::thread t = platform::start_thread_elsewhere([this] { help(); });
      std::lock_guard lock(m);
      threads.push_back(std::move(t));
    } catch (const std::system_error&) {
      // No thread to be had: what waits is rendered by finish.
    } catch (const std::bad_alloc&) {
    }
  }

  void render(std::size_t i, std::optional<smf::NoteTable>& notes) {
    Job& j = jobs[i];
    smf::SongContext context = setup->context;
    context.user_exclusives = j.user_exclusives;
    context.port_events = false;
    if (!notes) notes.emplace();
    j.chunk = smf::render_chunk(j.view, static_cast<int>(i + 1), context, *notes);
    j.other_ports = smf::may_use_other_ports(j.view);  // here rather than on the finishing thread
  }

  // The first complete job no thread has taken, or job_count.
  std::size_t first_free() {
    while (next < job_count && jobs[next].streamed) ++next;
    return next;
  }
  // Whether a helper may begin rendering the block being written.
  bool may_stream() const {
    return !closing && job_count < jobs.size() && open_events > 0 && !jobs[job_count].streamed;
  }

  // Counts job i rendered (or failed) and writes what can be written.
  void rendered_one(std::unique_lock<std::mutex>& lock, std::size_t i, const std::exception_ptr& failed) {
    if (failed && !failure) failure = failed;
    jobs[i].done = !failed;
    write_rendered(lock);
    ++rendered;
    --in_flight;
    changed();
    if ((rendered == job_count && closing) || (in_flight == 0 && dropping)) done.notify_all();
  }

  // Renders the jobs not taken, one at a time, until there are none (and,
  // when waiting for more, none will come). A helper with no complete job
  // to take renders the block being written as it comes.
  void take_jobs(std::unique_lock<std::mutex>& lock, bool wait_for_more) {
    std::optional<smf::NoteTable> notes;
    for (;;) {
      if (wait_for_more)
        wait_for(work, lock, [this] { return dropping || closing || first_free() < job_count || may_stream(); }, true);
      if (dropping) return;
      if (first_free() < job_count) {
        const std::size_t i = next++;
        waiting -= jobs[i].view.events.size();
        ++in_flight;
        lock.unlock();
        std::exception_ptr failed;
        try {
          render(i, notes);
        } catch (...) {
          failed = std::current_exception();
        }
        lock.lock();
        rendered_one(lock, i, failed);
      } else if (wait_for_more && may_stream()) {
        stream(lock, notes);
      } else {
        return;
      }
    }
  }

  // Renders the block being written as its events come, then, once it is
  // complete, the rest of it.
  void stream(std::unique_lock<std::mutex>& lock, std::optional<smf::NoteTable>& notes) {
    const std::size_t o = job_count;
    Job& j = jobs[o];
    j.streamed = true;
    ++streamed_count;
    ++in_flight;
    const std::uint8_t* events = bytes.get() + open_begin + RcpTrackHeader::kSize;
    smf::SongContext context = setup->context;
    context.user_exclusives = j.user_exclusives;
    context.port_events = false;
    std::optional<smf::ChunkStream> chunk;
    auto begun = [&]() -> smf::ChunkStream& {
      if (!notes) notes.emplace();
      if (!chunk) chunk.emplace(smf::ByteView(j.first_header), static_cast<int>(o + 1), context, *notes, kMaxTrackBlock);
      return *chunk;
    };
    std::exception_ptr failed;
    std::size_t given = 0;
    for (;;) {
      if (job_count > o) {  // complete: j.view is set
        lock.unlock();
        try {
          if (!failed) {
            j.chunk = begun().finish(j.view.events);
            j.other_ports = smf::may_use_other_ports(j.view);
          }
        } catch (...) {
          failed = std::current_exception();
        }
        chunk.reset();
        lock.lock();
        rendered_one(lock, o, failed);
        return;
      }
      if (closing || dropping) {  // the song ends without this block: nothing to count
        lock.unlock();
        chunk.reset();
        lock.lock();
        --in_flight;
        if (in_flight == 0 && dropping) done.notify_all();
        return;
      }
      if (open_events > given && !failed) {
        given = open_events;
        lock.unlock();
        try {
          begun().advance({events, given});
        } catch (...) {
          failed = std::current_exception();
        }
        lock.lock();
        continue;
      }
      wait_for(work, lock, [&] { return job_count > o || open_events > given || closing || dropping; }, true);
    }
  }

  // Writes the chunks that are next in the file and rendered, one thread at
  // a time, the lock given up while writing.
  void write_rendered(std::unique_lock<std::mutex>& lock) {
    if (!midi || writing || write_failed) return;
    writing = true;
    while (chunks_out < job_count && jobs[chunks_out].done) {
      if (placed_head == 0) {
        std::vector<const smf::TrackChunk*> so_far;
        for (std::size_t i = 0; i < job_count; ++i)
          if (jobs[i].done) so_far.push_back(&jobs[i].chunk);
        placed_head = smf::song_head(first_header, *setup, so_far).size();
        out_end = placed_head;
      }
      const std::vector<std::uint8_t>& b = jobs[chunks_out].chunk.bytes;
      lock.unlock();
      const bool ok = b.empty() || platform::write_at(midi, out_end, b.data(), b.size());
      lock.lock();
      if (!ok) {
        write_failed = true;
        break;
      }
      out_end += b.size();
      ++chunks_out;
    }
    writing = false;
  }

  // The whole file from `pieces` (what finish made): the head, and the
  // chunks not yet out, or all again when they went out in other places.
  bool write_file(const smf::SmfPieces& pieces, bool placed) {
    placed = placed && !write_failed && placed_head == pieces.head.size();
    std::uint64_t place = pieces.head.size();
    std::size_t from = 0;
    if (placed) {
      place = out_end;
      from = chunks_out;
    }
    if (!platform::write_at(midi, 0, pieces.head.data(), pieces.head.size())) return false;
    for (std::size_t i = from; i < pieces.tracks.size(); ++i) {
      const std::vector<std::uint8_t>& b = pieces.tracks[i].bytes;
      if (!b.empty() && !platform::write_at(midi, place, b.data(), b.size())) return false;
      place += b.size();
    }
    return place >= out_end || platform::set_file_size(midi, place);
  }

  void help() {
    std::unique_lock lock(m);
    take_jobs(lock, true);
  }

  // Lets every thread finish and go; afterwards this thread owns every job.
  void close() {
    std::unique_lock lock(m);
    closing = true;
    changed();
    work.notify_all();
    take_jobs(lock, false);
    wait_for(done, lock, [this] { return rendered == job_count; }, false);
    lock.unlock();
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
};

MidiPipeline::MidiPipeline(int helpers) : s_(std::make_unique<State>(helpers)) {}

MidiPipeline::~MidiPipeline() {
  std::unique_lock lock(s_->m);
  s_->dropping = true;  // jobs not yet taken are dropped
  s_->changed();
  s_->work.notify_all();
  s_->done.wait(lock, [this] { return s_->in_flight == 0; });
  lock.unlock();
  for (std::thread& t : s_->threads) t.join();
}

OutputSink MidiPipeline::sink() {
  State* s = s_.get();
  OutputSink out;
  out.write = [s](std::span<const std::uint8_t> b) { return s->write(b); };
  out.seek = [s](std::uint64_t to) {
    if (to > s->size) return false;
    s->at = static_cast<std::size_t>(to);
    return true;
  };
  out.flush = [] { return true; };
  out.write_at = [s](std::uint64_t to, std::span<const std::uint8_t> b) { return s->write_at(to, b); };
  out.settled = [s](std::uint64_t end) { s->settle(end); };
  return out;
}

std::span<const std::uint8_t> MidiPipeline::rcp() const { return {s_->bytes.get(), s_->size}; }

void MidiPipeline::write_to(std::FILE* stream) { s_->midi = stream; }

bool MidiPipeline::midi_written() const { return s_->midi_written; }

int MidiPipeline::blocks_streamed() const {
  std::lock_guard lock(s_->m);
  return static_cast<int>(s_->streamed_count);
}

int MidiPipeline::helpers_started() const {
  std::lock_guard lock(s_->m);
  return static_cast<int>(s_->threads.size());
}

std::optional<smf::SmfPieces> MidiPipeline::finish(Report& report, const std::string& song_name) {
  State& s = *s_;
  s.close();
  if (s.failure) std::rethrow_exception(s.failure);

  const std::optional<smf::RcpSongView> song = smf::read_rcp(rcp());
  std::optional<smf::SongSetup> setup;
  if (song) setup = smf::song_setup(song->header);
  if (!setup) {
    report.error(msg::kSmfNotMade, {name(song_name)});
    return std::nullopt;
  }
  // The renders hold when they read the finished song's blocks, header
  // fields and slots, and no track needs port events.
  bool hold = !s.broken && s.job_count == smf::kTrackCount && s.setup && same_setup(*s.setup, *setup);
  const auto final_slots = song->header.subspan(RcpHeader::kUserExclusives, kUserExclusiveBytes);
  for (std::size_t i = 0; hold && i < smf::kTrackCount; ++i) {
    const State::Job& j = s.jobs[i];
    const smf::RcpTrackView& t = song->tracks[i];
    hold = j.view.header.data() == t.header.data() && j.view.events.size() == t.events.size() && !j.other_ports &&
           (!j.chunk.calls_user_exclusive || std::equal(final_slots.begin(), final_slots.end(), j.user_exclusives.begin()));
  }
  smf::SmfPieces pieces;
  if (hold) {
    std::array<smf::TrackChunk, smf::kTrackCount> chunks;
    for (std::size_t i = 0; i < smf::kTrackCount; ++i) chunks[i] = std::move(s.jobs[i].chunk);
    pieces = smf::assemble(song->header, *setup, std::move(chunks));
  } else {
    pieces = smf::render_song(*song, std::move(*setup));
  }
  report_midi_warnings(pieces, report);
  if (s.midi) s.midi_written = s.write_file(pieces, hold);
  return pieces;
}

}  // namespace sqrp
