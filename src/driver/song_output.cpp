#include "driver/song_output.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "driver/platform.h"

namespace sqrp {

namespace {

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
      std::setvbuf(out.stream, nullptr, _IOFBF, 1 << 16);
      return std::nullopt;
    case OpenOutputResult::same_as_input: report.error(msg::kSameFile, {name(path)}); return SongResult::failed;
    case OpenOutputResult::existing_song: report.error(msg::kExistingSong, {name(path)}); return SongResult::skipped;
    case OpenOutputResult::failed: break;
  }
  report.error(msg::kFileNotFound, {name(path)});
  return SongResult::failed;
}

}  // namespace

std::string midi_name(const std::string& output_path) { return without_extension(output_path) + ".MID"; }

SongResult convert_song_file(const Session& s, const SongJob& job, Report& report, const RhythmTable* table) {
  const Options& o = s.options;
  InputFile input(platform::open_binary_input(job.input_path));
  if (!input.get()) {
    report.error(msg::kFileNotFound, {name(job.input_path)});
    return SongResult::failed;
  }
  PendingOutput rcp;
  std::vector<std::uint8_t> image;  // the output in memory, for --dry-run
  OutputSink sink;
  if (o.dry_run) {
    // Nothing is written, but a song that would be refused is refused.
    if (platform::is_existing_song(job.output_path)) {
      report.error(msg::kExistingSong, {name(job.output_path)});
      return SongResult::skipped;
    }
    sink = memory_output(image);
  } else {
    if (job.output_path == job.input_path) {
      report.error(msg::kSameFile, {name(job.output_path)});
      return SongResult::failed;
    }
    if (auto refused = open_output(job.output_path, input.get(), rcp, report)) return *refused;
    sink = file_output(rcp.stream);
  }

  SeqReader reader(input.get());
  RcpWriter writer(std::move(sink), report);
  bool ok = convert_streams(o, s.program_maps, reader, writer, report, job.input_path, table);
  // Data still buffered when the file is closed can fail to reach the disk.
  if (!rcp.close() && ok) {
    report.write_failure();
    ok = false;
  }
  if (!ok) return SongResult::failed;
  if (!o.dry_run && !platform::commit_output(rcp.target)) {
    report.write_failure();
    return SongResult::failed;
  }
  return SongResult::converted;
}

}  // namespace sqrp
