// The control files a song names (CM6: an MT-32 / CM-64 setup; GSD: a GS
// setup) as Roland DT1 dumps, and the lead-in of whole bars that sends them
// before the song's first event. The caller hands over the files' bytes: the
// core knows no files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "smf/family_reader.h"

namespace sqrp::smf {

// One DT1 message, F0 to F7, and the wait the module needs after it.
struct Dt1 {
  std::vector<std::uint8_t> bytes;
  std::int64_t wait_us = 0;
};

enum class ControlProblem {
  none,
  not_control_file,  // no "COME ON MUSIC" head, or the other kind of control file
  too_short,         // shorter than the last area sent
  data_byte,         // a byte of 0x80 or more where a setup value goes
};

struct ControlMessages {
  ControlProblem problem = ControlProblem::none;
  bool odd_model = false;   // CM6: the model text is neither MT-32 nor CM-64
  bool short_tail = false;  // CM6: shorter than 0x5849 bytes (the last unused bytes missing)
  std::vector<Dt1> messages;
};

// The MT-32 reset and the 102 dumps of a CM6 file, in the order memories first.
[[nodiscard]] ControlMessages cm6_messages(FamilyBytes file);
// The GS reset and the 68 dumps of a GSD file.
[[nodiscard]] ControlMessages gsd_messages(FamilyBytes file);

// A control track: its name (the file names, space apart), its port (-1 for
// none, 0 for A, 1 for B) and its messages with their ticks.
struct ControlTrack {
  std::vector<std::uint8_t> name;
  int port = 0;
  std::vector<Dt1> messages;
  std::vector<std::int64_t> ticks;
};

// The lead-in: at most this many ticks, else the control files are left out.
inline constexpr std::int64_t kLeadInLimit = std::int64_t{1} << 26;

// Places each track's messages from tick 0, each after the one before by its
// need (its wire time and wait at the header tempo, at least a tick), and
// returns the lead-in: the end of the longest track rounded up to whole bars
// of the header's time signature (4/4 when it is not valid), at least one bar.
[[nodiscard]] std::int64_t place_control_tracks(std::vector<ControlTrack>& tracks, int division, int tempo,
                                                int numerator, int denominator);

}  // namespace sqrp::smf
