#include "harness.h"

#include <chrono>
#include <exception>
#include <new>
#include <span>
#include <stdexcept>

namespace testkit {

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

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
  sqrp::RcpWriter writer(setup.midi ? sqrp::tee_output(output.sink(), setup.midi->sink()) : output.sink(), report);

  bool ok = false;
  try {
    ok = sqrp::convert_streams(setup.options, setup.maps, reader, writer, report, setup.input_name,
                               setup.table ? &*setup.table : nullptr);
  } catch (const std::bad_alloc&) {
    report.always(sqrp::msg::kOutOfMemory);
  } catch (const std::exception& e) {
    report.error(sqrp::msg::kInternalError, {sqrp::name(e.what())});
  }

  HarnessRun r;
  r.status = ok ? 0 : 1;
  r.file = output.text();
  r.out = std::move(captured.out);
  r.err = std::move(captured.err);
  r.write_offsets = output.write_offsets;
  r.key_waits = captured.key_waits;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

ConversionRig::ConversionRig(Bytes song_bytes, const sqrp::RhythmTable& table,
                             sqrp::ConversionOptions conversion_options, bool messages_on)
    : song(std::move(song_bytes)),
      report(captured.sink(), messages_on),
      reader(as_bytes(song)),
      writer(output.sink(), report),
      options(conversion_options),
      conversion(options, table, maps, reader, writer, report, "SONG.SEQ") {}

void ConversionRig::put(std::string_view bytes) {
  if (!writer.write_bytes(as_bytes(bytes))) throw std::runtime_error("the rig's output refused bytes");
}

}  // namespace testkit
