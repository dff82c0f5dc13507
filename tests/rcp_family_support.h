// Shared by the tests of RCP-family songs: a song played through the public
// interface, and each MIDI file read by the strict readers (the structure
// check of the kit, mido through smf_dump.py, midicsv), with the listing
// that smf_dump.py prints.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rcp_family_builder.h"
#include "smf_check.h"
#include "sqrp/sqrp.h"
#include "support.h"

namespace test::family {

using namespace testkit::family;
using Bytes = testkit::family::Bytes;
using testkit::family::build;

inline std::string run_command(const std::string& command, int& status) {
  std::FILE* p = popen(command.c_str(), "r");
  std::string out;
  if (!p) {
    status = -1;
    return out;
  }
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  status = pclose(p);
  return out;
}

// The file through every strict reader; returns the mido listing, and adds
// a failure when any reader refuses it.
inline std::string read_strictly(const Bytes& midi) {
  const std::string structure = testkit::check_smf_structure(midi);
  EXPECT_EQ(structure, "");
  test::TempDir dir;
  const std::string path = dir / "song.mid";
  test::write_file(path, std::string(midi.begin(), midi.end()));
  int status = 0;
  const std::string listing = run_command("/usr/bin/python3 " SQRP_SOURCE_DIR "/tests/smf_dump.py " + path + " 2>&1", status);
  EXPECT_EQ(status, 0) << listing;
  EXPECT_EQ(listing.find(" error "), std::string::npos) << listing;
  const std::string csv = run_command("midicsv " + path + " 2>&1 >/dev/null", status);
  EXPECT_EQ(status, 0) << csv;
  EXPECT_EQ(csv, "");
  return listing;
}

// The listing of one MTrk ("track I" up to the next track line).
inline std::string track_of(const std::string& listing, int index) {
  const std::string head = "track " + std::to_string(index) + "\n";
  const std::size_t at = listing.find(head);
  if (at == std::string::npos) return "(no track " + std::to_string(index) + ")";
  const std::size_t from = at + head.size();
  const std::size_t to = listing.find("track ", from);
  return listing.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

inline sqrp::api::RcpResult play(const Bytes& song, std::vector<sqrp::api::ControlFileBytes> controls = {},
                                 bool control_files = true) {
  sqrp::api::RcpRequest r;
  r.song = song;
  r.control_file_bytes = std::move(controls);
  r.control_files = control_files;
  return sqrp::api::rcp_to_midi(r);
}

// The ids of the warnings, in order, with their English texts.
inline std::string warnings_of(const sqrp::api::RcpResult& r) {
  std::string out;
  for (const auto& m : r.messages) out += std::string(m.id) + ": " + m.text_en;
  return out;
}

// A song of one track on channel byte 0 holding `events`.
inline Song one_track(Layout layout, std::vector<Bytes> events, int channel = 0) {
  Song s;
  s.layout = layout;
  Track t;
  t.channel = channel;
  t.events = std::move(events);
  s.tracks.push_back(t);
  return s;
}

}  // namespace test::family
