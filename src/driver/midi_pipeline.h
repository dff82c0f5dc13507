// The MIDI file of a single song made while the song converts. The RCP
// bytes go through sink() into memory kept here; each track block, once
// complete, is rendered by a helper thread while the next track converts.
// finish() makes sure that everything a render read is what the finished
// RCP holds (the blocks cannot change once complete; the song header can),
// renders again from the finished bytes where it is not, and so gives the
// file make_midi_file gives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "convert/song_midi.h"
#include "rcp/rcp_writer.h"
#include "report/report.h"
#include "smf/song_render.h"

namespace sqrp {

class MidiPipeline {
 public:
  // At most `helpers` threads render; with 0, finish renders everything.
  explicit MidiPipeline(int helpers);
  ~MidiPipeline();
  MidiPipeline(const MidiPipeline&) = delete;
  MidiPipeline& operator=(const MidiPipeline&) = delete;

  // Memory that holds up to kLargestSong bytes and refuses any write into a
  // track block already complete.
  OutputSink sink();
  // Has the MIDI file written to `stream` (an output file that open_output
  // gave, not written otherwise), chunk by chunk as the tracks are
  // rendered; finish completes it. Called before any RCP bytes come.
  void write_to(std::FILE* stream);
  // Whether finish wrote the whole MIDI file.
  bool midi_written() const;
  // The RCP bytes written so far.
  std::span<const std::uint8_t> rcp() const;
  // Once the song is converted: the MIDI file, as make_midi_file gives it.
  [[nodiscard]] std::optional<smf::SmfPieces> finish(Report& report, const std::string& song_name);

  // How many helper threads were started, and how many blocks a helper
  // began rendering before they were complete (for tests).
  int helpers_started() const;
  int blocks_streamed() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace sqrp
