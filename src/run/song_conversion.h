// One song's bytes converted as the command line asks, through the public
// interface: "変換開始", the rhythm table found and read (unless the tables
// were prepared for a batch), the conversion, and its messages shown
// through the run's Report, with a key wait wherever a message asks for one.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "report/report.h"
#include "run/session.h"
#include "sqrp/sqrp.h"

namespace sqrp {

struct SongConversion {
  bool ok = false;                 // the RCP file (and the MIDI file when asked) is complete
  std::vector<std::uint8_t> rcp;   // when no sink was given
  std::vector<std::uint8_t> midi;  // with --smf
  // The conversion said it finished; the caller shows that only once the
  // files are delivered (a device may still refuse them).
  bool finished = false;
};

// A file that can take a whole song at once, or be made empty again to be
// written step by step.
class WholeOutput {
 public:
  virtual ~WholeOutput() = default;
  // Writes all of `bytes` from the start; false when they did not all reach the file.
  virtual bool write_whole(std::span<const std::uint8_t> bytes) = 0;
  // Empties the file again; false when it cannot be.
  virtual bool restart() = 0;
};

// `sink`, when given, receives the RCP bytes as they are made. `tables`,
// when given, stands for the rhythm table and the program tables.
// With `at_once` (the file behind `sink`), the song is made in memory with
// its messages held back and written in one call; the messages are shown
// once it is written. A song that does not convert, or whose bytes do not
// all fit, is made again step by step through `sink` with nothing shown of
// the first try, so that a step whose bytes do not fit fails as it would
// have, with the same messages before it.
SongConversion convert_song_bytes(const Options& options, const Session& session, std::span<const std::uint8_t> song,
                                  const std::string& input_name, Report& report, api::ByteSink* sink = nullptr,
                                  const api::PreparedTables* tables = nullptr, platform::NameLookup* names = nullptr,
                                  WholeOutput* at_once = nullptr);

// The public interface's options for the command line's.
api::Options api_options(const Options& options);

// Shows the messages of a conversion through a Report.
class ReportRelay : public api::MessageHandler {
 public:
  // `finished`, when given, is set by the message that the song converted
  // instead of showing it.
  explicit ReportRelay(Report& report, bool* finished = nullptr) : report_(report), finished_(finished) {}
  void message(const api::Message& m) override;

 private:
  Report& report_;
  bool* finished_;
};

}  // namespace sqrp
