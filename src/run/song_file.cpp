#include "run/song_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "host/file_identity.h"
#include "host/name_lookup.h"
#include "host/output_file.h"
#include "host/paths.h"
#include "host/signals.h"
#include "run/image_input.h"
#include "run/naming.h"
#include "run/open_failure.h"
#include "run/song_conversion.h"
#include "sqrp/text.h"

namespace sqrp {

namespace {

constexpr std::size_t kOutputBuffer = std::size_t{1} << 16;

// The RCP bytes written to the output as they are made.
class FileSink : public api::ByteSink {
 public:
  explicit FileSink(std::FILE* stream) : stream_(stream) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size();
  }
  // Headers are patched in place, without seeking there and back.
  bool write_at(std::uint64_t at, std::span<const std::uint8_t> bytes) override {
    return std::fflush(stream_) == 0 && platform::write_at(stream_, at, bytes.data(), bytes.size());
  }
  bool flush() override { return std::fflush(stream_) == 0; }

 private:
  std::FILE* stream_;
};

// A song file is read whole before it converts. No song of the sequencer
// comes near this size; a larger input (a device that never ends) is cut
// here, and its conversion finds the end of the file.
constexpr std::size_t kSongReadLimit = std::size_t{64} << 20;

// A song's bytes, read whole (never mapped: a file that shrinks while it
// is read must not end the program with a signal).
std::optional<std::vector<std::uint8_t>> read_song(std::FILE* f, const std::string& path, Report& report) {
  std::vector<std::uint8_t> bytes;
  int error = 0;
  if (!platform::read_stream(f, kSongReadLimit, bytes, &error)) {
    report.error(msg::kFileOpenFailed, {name(path), name(platform::error_text(error))});
    return std::nullopt;
  }
  return bytes;
}

bool write_all(std::FILE* stream, const std::vector<std::uint8_t>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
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

// Says why no file can be made in the folder `folder`.
void report_folder_failure(Report& report, const std::string& folder, int error, bool host_text) {
  switch (host_text ? 0 : error) {
    case ENOENT: report.error(msg::kFolderNotFound, {name(folder)}); return;
    case EACCES:
    case EPERM: report.error(msg::kFolderPermissionDenied, {name(folder)}); return;
    case ENOTDIR: report.error(msg::kNotAFolder, {name(folder)}); return;
    default: {
      const std::string why = platform::error_text(error);
      report.error(msg::kFolderFailed, {name(folder), name(why)});
    }
  }
}

// Opens an output, or reports why it cannot be written.
std::optional<SongResult> open_output(const std::string& path, std::FILE* input, PendingOutput& out, Report& report,
                                      bool known_new) {
  using platform::OpenOutputResult;
  platform::OpenFailure why;
  const OpenOutputResult r = platform::open_output(path, input, out.target, out.stream, &why, known_new);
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
  if (!why.untrusted_link.empty())
    report.error(msg::kUntrustedLink, {name(why.untrusted_link)});
  else if (why.folder.empty())
    report_open_failure(report, path, why.error);
  else
    report_folder_failure(report, why.folder, why.error, why.host_text);
  return SongResult::failed;
}

// Puts the finished files in place: a device first, as what is copied to one
// cannot be taken back, so that a failure there leaves every file as it
// was; then the MIDI file before the RCP, so that should the RCP fail to
// land, nothing half-made is left but the MIDI file of a song that
// converted. Says which file could not be written, and why.
// `done` is called once what goes to a device has been copied there, before
// any file is renamed into place (it may take memory; the renames take none).
template <class Done>
bool deliver(PendingOutput& rcp, const std::string& rcp_path, PendingOutput* midi, const std::string& midi_path,
             Report& report, Done done) {
  struct Output {
    PendingOutput* out;
    const std::string* path;
  };
  // At most two, a device first; no memory is taken for them.
  std::array<Output, 2> order{};
  std::size_t count = 0;
  if (midi) order[count++] = {midi, &midi_path};
  order[count++] = {&rcp, &rcp_path};
  if (count == 2 && !order[0].out->target.direct && order[1].out->target.direct) std::swap(order[0], order[1]);
  // Once the first file is renamed into place, a signal waits until the
  // second is too: never a new MIDI file beside an old RCP.
  std::optional<platform::CleanupSignalsDeferred> together;
  bool said = false;
  for (std::size_t k = 0; k < count; ++k) {
    const Output& o = order[k];
    if (!o.out->target.direct && !said) {
      said = true;
      done();
    }
    if (!o.out->target.direct && !together) together.emplace();
    int error = 0;
    if (!platform::commit_output(o.out->target, &error)) {
      // A song that came to be at the output's name meanwhile is never replaced.
      if (error == EEXIST) {
        report.error(msg::kExistingSong, {name(*o.path)});
        return false;
      }
      const std::string why = platform::error_text(error);
      report.error(msg::kOutputNotWritten, {name(*o.path), name(why)});
      return false;
    }
  }
  if (!said) done();
  return true;
}

}  // namespace

namespace {

// The bytes of the song `job` names: a file, a file inside an image read
// here, or an entry of an image already read. None, with the message, when
// they cannot be read.
std::optional<std::vector<std::uint8_t>> read_job_bytes(const SongJob& job, const std::optional<ImagePath>& in_image,
                                                        std::FILE* input, const std::string& opened, Report& report) {
  if (job.image) return job.image->read(*job.entry, report);
  if (!in_image) return read_song(input, opened, report);
  // A floppy is read whole, a hard disk sector by sector, from the stream.
  const auto volume = ImageVolume::from_stream(opened, input, report);
  if (!volume) return std::nullopt;
  return volume->read(in_image->inner, report);
}

// Control files are small: a larger file of that name is none.
constexpr std::size_t kControlFileLimit = std::size_t{1} << 20;

// The control files a song names, found in its own folder (of the host or
// of its image): the name as the song holds it, or one differing only in
// ASCII case; a name with bytes past ASCII in UTF-8 first.
struct FoundControlFiles {
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<api::ControlFileBytes> files;
};

FoundControlFiles find_control_files(const api::RcpFamilyInfo& info, const SongJob& job,
                                     const std::optional<ImagePath>& in_image, Report& report) {
  FoundControlFiles found;
  found.bytes.reserve(info.control_files.size());
  std::shared_ptr<const ImageVolume> own_volume;
  const ImageVolume* volume = job.image;
  const image::Entry* entry = job.entry;
  if (in_image) {
    Report quiet{ReportSink{}};
    own_volume = ImageVolume::load(in_image->image, quiet);
    volume = own_volume.get();
    entry = volume ? image::find(volume->listing(), in_image->inner) : nullptr;
    if (volume && !entry) entry = image::find(volume->listing(), text::utf8_to_cp932(in_image->inner).bytes);
  }
  for (const api::ControlFileName& c : info.control_files) {
    // A name from the song is a name in its folder, never a path, a device or a stream.
    if (image::name_fault(c.utf8)) continue;
    std::vector<std::string> names;
    if (c.utf8 != c.name) names.push_back(c.utf8);
    names.push_back(c.name);
    std::optional<std::vector<std::uint8_t>> bytes;
    std::string shown;
    for (const std::string& n : names) {
      if (bytes) break;
      if (n.empty() || n.find('/') != std::string::npos) continue;
      if (volume && entry) {
        if (const image::Entry* e = volume->sibling(*entry, n)) {
          Report quiet{ReportSink{}};
          bytes = volume->read(*e, quiet);
          shown = volume->image_name() + "::" + volume->host_path(*e);
        }
      } else if (!volume && !in_image) {
        const std::string& in = job.input_path;
        const std::string path = platform::existing_name(in.substr(0, in.size() - file_name_part(in).size()) + n);
        int error = 0;
        if (std::FILE* f = platform::open_regular_input(path, &error)) {
          std::vector<std::uint8_t> b;
          if (platform::read_stream(f, kControlFileLimit, b, &error)) bytes = std::move(b);
          std::fclose(f);
          shown = path;
        }
      }
    }
    if (!bytes) continue;  // the conversion says that it is missing
    report.show(msg::kRcpControlFileUse, {name(shown)});
    found.bytes.push_back(std::move(*bytes));
    found.files.push_back({c.slot, found.bytes.back()});
  }
  return found;
}

// An RCP-family song played into its MIDI file alone.
SongResult convert_rcp_song(const Session& s, const SongJob& job, std::span<const std::uint8_t> song,
                            const api::RcpFamilyInfo& info, const std::optional<ImagePath>& in_image, std::FILE* input,
                            const std::string& opened, Report& report) {
  const Options& o = s.options;
  if (!o.smf) {
    report.error(msg::kRcpNeedsSmf, {name(job.input_path)});
    return SongResult::failed;
  }
  const std::string midi_path = midi_name(job.input_path, job.output_path);
  PendingOutput midi;
  if (o.dry_run) {
    if (platform::is_existing_song(midi_path)) {
      report.error(msg::kExistingSong, {name(midi_path)});
      return SongResult::skipped;
    }
  } else {
    if (midi_path == job.input_path || midi_path == opened) {
      report.error(msg::kSameFile, {name(midi_path)});
      return SongResult::failed;
    }
    if (auto refused = open_output(midi_path, input, midi, report, job.outputs_new)) return *refused;
  }
  report.show(msg::kConversionStart);
  api::RcpRequest request;
  request.song = song;
  request.song_name = job.input_path;
  request.control_files = !o.no_control_files;
  FoundControlFiles controls;
  if (request.control_files) controls = find_control_files(info, job, in_image, report);
  request.control_file_bytes = controls.files;
  request.keep_messages = false;
  bool finished = false;
  ReportRelay relay(report, &finished);
  const api::RcpResult r = api::rcp_to_midi(request, &relay);
  bool ok = r.status == 0;
  if (ok && !o.dry_run) {
    const bool written = write_all(midi.stream, r.midi);
    if (!midi.close() || !written) {
      report.write_failure();
      ok = false;
    }
  }
  auto done = [&] { report.show(msg::kFinished); };
  if (ok && o.dry_run) done();
  if (ok && !o.dry_run) ok = deliver(midi, midi_path, nullptr, std::string(), report, done);
  return ok ? SongResult::converted : SongResult::failed;
}

}  // namespace

bool is_rcp_family_file(const std::string& path, platform::NameLookup* names) {
  int error = 0;
  std::FILE* f = names ? platform::open_binary_input(path, *names, &error) : platform::open_binary_input(path, &error);
  if (!f) return false;
  std::uint8_t head[64];
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return api::rcp_family_info(std::span<const std::uint8_t>(head, n)).kind != api::RcpFamilyKind::unknown;
}

SongResult convert_song_file(const Session& s, const SongJob& job, Report& report, const api::PreparedTables* tables,
                             platform::NameLookup* names) {
  const Options& o = s.options;
  int open_error = 0;
  // A song inside a disk image (IMAGE::PATH): the image is the file opened.
  const std::optional<ImagePath> in_image = job.image ? std::nullopt : split_image_path(job.input_path);
  const std::string& opened = in_image ? in_image->image : job.image ? job.image->image_name() : job.input_path;
  // A batch (which writes at the end) reads regular files only: a FIFO
  // named among its songs would wait for a writer for ever. An image is a
  // regular file or a block device, opened without waiting too.
  InputFile input(job.image ? nullptr
                  : in_image ? platform::open_regular_input(opened, &open_error, true)
                  : job.write_at_end ? platform::open_regular_input(opened, &open_error)
                  : names         ? platform::open_binary_input(opened, *names, &open_error)
                                  : platform::open_binary_input(opened, &open_error));
  if (!input.get() && !job.image) {
    if (open_error == platform::kNotImageFile)
      report.error(msg::kImageUnreadable, {name(opened), name("not a regular file or a block device")});
    else
      report_open_failure(report, opened, open_error);
    return SongResult::failed;
  }
  // The song is read first: its first bytes tell a song of the sequencer
  // from one of the RCP family, whatever its name.
  const std::optional<std::vector<std::uint8_t>> bytes = read_job_bytes(job, in_image, input.get(), opened, report);
  if (!bytes) return SongResult::failed;
  const std::span<const std::uint8_t> song = *bytes;
  const api::RcpFamilyInfo family = api::rcp_family_info(song);
  if (family.kind != api::RcpFamilyKind::unknown)
    return convert_rcp_song(s, job, song, family, in_image, input.get(), opened, report);

  const std::string midi_path = o.smf ? midi_name(job.input_path, job.output_path) : std::string();
  // x.mid and its MIDI file x.MID are one file where the folder folds case.
  if (o.smf && platform::one_file_name(midi_path, job.output_path)) {
    report.error(msg::kRcpAndMidiSameName, {name(midi_path)});
    return SongResult::failed;
  }
  // Written as asked, but most likely a slip.
  if (has_midi_extension(job.output_path)) report.warning(msg::kRcpNamedAsMidi, {name(job.output_path)});
  PendingOutput rcp, midi;
  if (o.dry_run) {
    // Nothing is written, but a song that would be refused is refused.
    for (const std::string* path : {&job.output_path, &midi_path}) {
      if (!path->empty() && platform::is_existing_song(*path)) {
        report.error(msg::kExistingSong, {name(*path)});
        return SongResult::skipped;
      }
    }
  } else {
    for (const std::string* path : {&job.output_path, &midi_path}) {
      if (*path == job.input_path || *path == opened) {
        report.error(msg::kSameFile, {name(*path)});
        return SongResult::failed;
      }
    }
    if (auto refused = open_output(job.output_path, input.get(), rcp, report, job.outputs_new)) return *refused;
    if (o.smf) {
      if (auto refused = open_output(midi_path, input.get(), midi, report, job.outputs_new)) return *refused;
    }
  }

  // A single song is written as it converts; a batch writes each song once
  // it is complete (fewer system calls, and a refused write still leaves
  // nothing behind).
  std::optional<FileSink> file;
  if (!o.dry_run && !job.write_at_end) file.emplace(rcp.stream);
  SongConversion made = convert_song_bytes(o, s, song, job.input_path, report, file ? &*file : nullptr, tables, names);
  bool ok = made.ok;
  if (ok && !file && !o.dry_run && !write_all(rcp.stream, made.rcp)) {
    report.write_failure();
    ok = false;
  }
  // Data still buffered when the file is closed can fail to reach the disk.
  if (!rcp.close() && ok) {
    report.write_failure();
    ok = false;
  }
  if (ok && o.smf && !o.dry_run) {
    const bool written = write_all(midi.stream, made.midi);
    if (!midi.close() || !written) {
      report.write_failure();
      ok = false;
    }
  }
  // "Done" only once what a device receives has reached it.
  auto done = [&] {
    if (made.finished) report.show(msg::kFinished);
  };
  if (ok && o.dry_run) done();
  if (ok && !o.dry_run) ok = deliver(rcp, job.output_path, o.smf ? &midi : nullptr, midi_path, report, done);
  return ok ? SongResult::converted : SongResult::failed;
}

}  // namespace sqrp
