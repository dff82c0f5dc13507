// One song's bytes converted as the command line asks, through the public
// interface: "変換開始", the rhythm table found and read (unless the tables
// were prepared for a batch), the conversion, and its messages shown
// through the run's Report, with a key wait wherever a message asks for one.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sqrp/report.h"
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

// `sink`, when given, receives the RCP bytes as they are made. `tables`,
// when given, stands for the rhythm table and the program tables.
SongConversion convert_song_bytes(const Options& options, const Session& session, std::span<const std::uint8_t> song,
                                  const std::string& input_name, Report& report, api::ByteSink* sink = nullptr,
                                  const api::PreparedTables* tables = nullptr, platform::NameLookup* names = nullptr);

// Shows the messages of a conversion through a Report.
class ReportRelay : public ReportHandler {
 public:
  // `finished`, when given, is set by the message that the song converted
  // instead of showing it.
  explicit ReportRelay(Report& report, bool* finished = nullptr) : report_(report), finished_(finished) {}
  void message(const api::Message& m) override;
  void report(Level level, const Message& m, MsgArgs args) override;
  void key_wait() override { report_.wait_for_key(); }

 private:
  Report& report_;
  bool* finished_;
};

}  // namespace sqrp
