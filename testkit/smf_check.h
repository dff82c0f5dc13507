// A strict structural check of a Standard MIDI File, independent of the
// writer: chunk framing and lengths, every event parsed with its data bytes
// below 0x80, each track ending in an end-of-track event, and note-ons and
// note-offs balanced per port, channel and key (the port is the one the
// track's last port event, FF 21 01 pp, selected; 0 before any).
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace testkit {

// An empty string when the file is well formed, else what is wrong.
std::string check_smf_structure(std::span<const std::uint8_t> smf);

}  // namespace testkit
