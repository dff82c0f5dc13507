#include "driver/song_output.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "convert/song_midi.h"
#include "driver/midi_pipeline.h"
#include "driver/platform.h"
#include "rcp/rcp_records.h"

namespace sqrp {

namespace {

constexpr std::size_t kOutputBuffer = std::size_t{1} << 16;
// Threads that render a single song's MIDI file beside its conversion: with
// two, the tracks are rendered about as fast as they convert.
constexpr int kMidiHelpers = 2;

bool write_pieces(const smf::SmfPieces& pieces, std::FILE* stream) {
  auto put = [stream](const std::vector<std::uint8_t>& b) {
    return std::fwrite(b.data(), 1, b.size(), stream) == b.size();
  };
  if (!put(pieces.head)) return false;
  for (const smf::TrackChunk& t : pieces.tracks)
    if (!t.bytes.empty() && !put(t.bytes)) return false;
  return true;
}

// An output file being made: removed unless committed.
class PendingOutput {
 public:
  PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput() {
    close();
    platform::discard_output(target);
  }
  // Closes the stream; false when its bytes could not all reach the file.
  bool close() {
    if (!stream) return true;
    bool complete = !std::ferror(stream);
    complete = std::fclose(stream) == 0 && complete;
    stream = nullptr;
    return complete;
  }

  platform::OutputTarget target;
  std::FILE* stream = nullptr;
  // The stream's buffer, given to it because the C library sizes one it
  // allocates by the file system's block (4 KiB), whatever setvbuf is asked.
  // Freed after the stream is closed.
  std::unique_ptr<char[]> buffer;
};

class InputFile {
 public:
  explicit InputFile(std::FILE* f) : f_(f) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    if (f_) std::fclose(f_);
  }
  std::FILE* get() const { return f_; }

 private:
  std::FILE* f_;
};

// Opens an output, or reports why it cannot be written.
std::optional<SongResult> open_output(const std::string& path, std::FILE* input, PendingOutput& out, Report& report) {
  using platform::OpenOutputResult;
  const OpenOutputResult r = platform::open_output(path, input, out.target, out.stream);
  switch (r) {
    case OpenOutputResult::opened:
      // Events are small records; a large buffer keeps system calls few.
      out.buffer.reset(new char[kOutputBuffer]);  // not cleared: only what is written is touched
      std::setvbuf(out.stream, out.buffer.get(), _IOFBF, kOutputBuffer);
      return std::nullopt;
    case OpenOutputResult::same_as_input: report.error(msg::kSameFile, {name(path)}); return SongResult::failed;
    case OpenOutputResult::existing_song: report.error(msg::kExistingSong, {name(path)}); return SongResult::skipped;
    case OpenOutputResult::failed: break;
  }
  report.error(msg::kFileNotFound, {name(path)});
  return SongResult::failed;
}

}  // namespace

std::string midi_name(const std::string& input_path, const std::string& output_path) {
  // A device or FIFO as the RCP output gives no name: the MIDI file goes
  // where one name would put it.
  if (platform::path_kind(output_path) == platform::PathKind::other) return without_extension(input_path) + ".MID";
  return without_extension(output_path) + ".MID";
}

SongResult convert_song_file(const Session& s, const SongJob& job, Report& report, const RhythmTable* table,
                             platform::NameLookup* names) {
  const Options& o = s.options;
  InputFile input(names ? platform::open_binary_input(job.input_path, *names)
                        : platform::open_binary_input(job.input_path));
  if (!input.get()) {
    report.error(msg::kFileNotFound, {name(job.input_path)});
    return SongResult::failed;
  }
  const std::string midi_path = o.smf ? midi_name(job.input_path, job.output_path) : std::string();
  PendingOutput rcp, midi;
  std::vector<std::uint8_t> image;  // the RCP bytes in memory, for --dry-run and the MIDI file
  // A single song's MIDI file is rendered track by track while the song
  // converts; in a batch, the other songs keep the cores busy instead.
  std::optional<MidiPipeline> pipeline;
  if (o.smf && !job.write_at_end) pipeline.emplace(kMidiHelpers);
  OutputSink sink;
  if (o.dry_run) {
    // Nothing is written, but a song that would be refused is refused.
    for (const std::string* path : {&job.output_path, &midi_path}) {
      if (!path->empty() && platform::is_existing_song(*path)) {
        report.error(msg::kExistingSong, {name(*path)});
        return SongResult::skipped;
      }
    }
    // A single song's bytes get room for the largest song at once, not a
    // copy into a larger vector each time they outgrow one.
    if (!pipeline && !job.write_at_end) image.reserve(kLargestSong);
    sink = pipeline ? pipeline->sink() : memory_output(image);
  } else {
    for (const std::string* path : {&job.output_path, &midi_path}) {
      if (*path == job.input_path) {
        report.error(msg::kSameFile, {name(*path)});
        return SongResult::failed;
      }
    }
    if (auto refused = open_output(job.output_path, input.get(), rcp, report)) return *refused;
    if (o.smf) {
      if (auto refused = open_output(midi_path, input.get(), midi, report)) return *refused;
      if (pipeline) pipeline->write_to(midi.stream);
    }
    if (job.write_at_end) {
      sink = memory_output(image);
    } else {
      sink = file_output(rcp.stream);
      // Headers are patched in place, without seeking there and back.
      sink.write_at = [stream = rcp.stream](std::uint64_t at, std::span<const std::uint8_t> bytes) {
        return platform::write_at(stream, at, bytes.data(), bytes.size());
      };
      if (pipeline) sink = tee_output(std::move(sink), pipeline->sink());
    }
  }

  SeqReader reader(input.get());
  RcpWriter writer(std::move(sink), report);
  bool ok = convert_streams(o, s.program_maps, reader, writer, report, job.input_path, table, names);
  if (ok && job.write_at_end && !o.dry_run && std::fwrite(image.data(), 1, image.size(), rcp.stream) != image.size()) {
    report.write_failure();
    ok = false;
  }
  // Data still buffered when the file is closed can fail to reach the disk.
  if (!rcp.close() && ok) {
    report.write_failure();
    ok = false;
  }
  if (ok && o.smf) {
    std::optional<smf::SmfPieces> smf =
        pipeline ? pipeline->finish(report, job.input_path) : make_midi_file(image, report, job.input_path);
    ok = smf.has_value();
    if (ok && !o.dry_run) {
      const bool written = pipeline ? pipeline->midi_written() : write_pieces(*smf, midi.stream);
      if (!midi.close() || !written) {
        report.write_failure();
        ok = false;
      }
    }
  }
  if (!ok || o.dry_run) return ok ? SongResult::converted : SongResult::failed;
  // The MIDI file first: should the RCP then fail to land, nothing half-made is
  // left but the MIDI file of a song that converted.
  platform::OutputTarget* const both[] = {&midi.target, &rcp.target};
  const std::span<platform::OutputTarget* const> targets = o.smf ? std::span(both) : std::span(both).last(1);
  if (!platform::commit_outputs(targets, !job.write_at_end)) {
    report.write_failure();
    return SongResult::failed;
  }
  return SongResult::converted;
}

}  // namespace sqrp
