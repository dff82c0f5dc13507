/*
 * Runs song conversions inside the process, with the song, the output and the messages held in
 * memory. A whole run goes through the public interface: its bytes pass through an adapter into
 * the test output, its messages into the capture, and both are gathered into the result at the
 * end. The rig instead wires up the separate parts, so that a test can call single steps.
 */
#include "harness.h"

#include <chrono>
#include <exception>
#include <new>
#include <span>
#include <stdexcept>

#include "tables.h"

namespace testkit {

namespace {

// No copy is made, so the string's bytes must outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The test output behind the public interface's byte sink.
class OutputBytes : public sqrp::api::ByteSink {
 public:
  explicit OutputBytes(TestOutput& out) : sink_(out.sink()) {}
  bool write(std::span<const std::uint8_t> b) override {
    // Where the sequential output ends, which is the place write_at has to return to.
    end_ += b.size();
    return sink_.write(b);
  }
  // An output that cannot write at an offset is sought in and back.
  bool write_at(std::uint64_t at, std::span<const std::uint8_t> b) override {
    // Flushing first puts pending bytes in their own place before the patch. In the fallback, a
    // patch at offset 2 after 10 written bytes seeks to 2, writes, and goes back to 10 so that the
    // next write appends.
    if (sink_.write_at) return sink_.flush() && sink_.write_at(at, b);
    return sink_.flush() && sink_.seek(at) && sink_.write(b) && sink_.seek(end_) && sink_.flush();
  }
  bool flush() override { return sink_.flush(); }

 private:
  sqrp::OutputSink sink_;
  std::uint64_t end_ = 0;
};

}  // namespace

HarnessRun convert_in_memory(std::string_view song, const HarnessSetup& setup) {
  const auto start = std::chrono::steady_clock::now();
  CapturedReport captured;
  captured.console.out_encoding = captured.console.err_encoding = setup.encoding;
  captured.console.language = setup.language;
  TestOutput output;
  output.write_limit = setup.write_limit;
  output.fail_write = setup.fail_write;
  sqrp::Report report(captured.sink(), setup.options.messages_on);
  sqrp::SeqReader reader(as_bytes(song));
  OutputBytes sink(output);

  // Stays false unless the conversion returns status 0, so a table that fails to load and an
  // exception both end as status 1.
  bool ok = false;
  try {
    report.show(sqrp::msg::kConversionStart);
    sqrp::api::PreparedTables tables;
    tables.programs = setup.maps;
    std::optional<sqrp::RhythmTable> loaded = setup.table;
    // A table given in the setup wins, and the file named in the options is then not loaded.
    if (!loaded) loaded = testkit::load_rhythm_table(setup.options, report);
    if (loaded) {
      tables.rhythm = *loaded;
      sqrp::api::Request request;
      request.song = as_bytes(song);
      request.song_name = setup.input_name;
      request.tables = &tables;
      request.options = setup.options;
      request.options.smf = false;
      request.limits = setup.options.limits;
      request.rcp_sink = &sink;
      request.keep_messages = false;
      sqrp::ReportRelay relay(report);
      ok = sqrp::api::convert(request, &relay).status == 0;
    }
  } catch (const std::bad_alloc&) {
    report.always(sqrp::msg::kOutOfMemory);
  } catch (const std::exception& e) {
    report.error(sqrp::msg::kInternalError, {sqrp::name(e.what())});
  }

  HarnessRun r;
  r.status = ok ? 0 : 1;
  // Taken after a failed run too, so a test can look at incomplete output.
  r.file = output.text();
  r.out = std::move(captured.out);
  r.err = std::move(captured.err);
  r.write_offsets = output.write_offsets;
  r.key_waits = captured.key_waits;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// Members are built in the order the struct declares them, not in the order of this list. `song`
// must come before `reader`, which gets a span over the member, and `output` and `captured` before
// the parts that take their sinks.
ConversionRig::ConversionRig(Bytes song_bytes, const sqrp::RhythmTable& table,
                             sqrp::ConversionOptions conversion_options, bool messages_on)
    : song(std::move(song_bytes)),
      report(captured.sink(), messages_on),
      reader(as_bytes(song)),
      writer(output.sink(), report),
      options(conversion_options),
      conversion(options, table, maps, reader, writer, report, "SONG.SEQ") {}

void ConversionRig::put(std::string_view bytes) {
  // Throws so that a test does not go on with setup bytes missing.
  if (!writer.write_bytes(as_bytes(bytes))) throw std::runtime_error("the rig's output refused bytes");
}

}  // namespace testkit
