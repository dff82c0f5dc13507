// The test kit's structural check of MIDI files, which the song fuzz target
// applies to every MIDI file it makes: notes are balanced per port, channel
// and key, the port being what the last port event (FF 21 01 pp) selected.
// Checked on small files written here, and on the MIDI file of a song that
// changes port while a note sounds, made by the real binary and by the fuzz
// target's own check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "smf_check.h"
#include "support.h"

using namespace test;

namespace {

// A format 1 file of one track holding `events` (delta times included) and
// the end of the track.
std::string smf_of(const std::string& events) {
  std::string track = events + std::string("\x00\xFF\x2F\x00", 4);
  std::string f = std::string("MThd\0\0\0\6\0\1\0\1\0\x30", 14) + "MTrk";
  const auto n = static_cast<std::uint32_t>(track.size());
  for (int shift : {24, 16, 8, 0}) f += static_cast<char>(n >> shift & 0xFF);
  return f + track;
}

std::string check(const std::string& smf) {
  return testkit::check_smf_structure({reinterpret_cast<const std::uint8_t*>(smf.data()), smf.size()});
}

const std::string kPortA = std::string("\x00\xFF\x21\x01\x00", 5), kPortB = std::string("\x00\xFF\x21\x01\x01", 5);
std::string on(char delta, char key) { return std::string{delta, '\x90', key, '\x64'}; }
std::string off(char delta, char key) { return std::string{delta, '\x80', key, '\x40'}; }

}  // namespace

TEST(SmfCheck, NotesAreBalancedPerPortChannelAndKey) {
  struct Case {
    const char* what;
    std::string events;
    std::string fault;  // empty: well formed
  };
  const std::vector<Case> cases = {
      {"one note", on(0, 60) + off(48, 60), ""},
      // The same channel and key on two ports at once, each ended on its own port.
      {"one key on two ports", kPortA + on(0, 60) + kPortB + on(0, 60) + off(24, 60) + kPortA + off(24, 60), ""},
      {"a port change and back while a note sounds",
       on(0, 60) + kPortB + on(0, 62) + kPortA + off(24, 60) + kPortB + off(0, 62), ""},
      {"a port event alone", kPortB, ""},
      // Faults the check is there for.
      {"a key struck twice on one port", kPortB + on(0, 60) + on(0, 60) + off(24, 60),
       "track 0: a note-on of a key already sounding"},
      {"a note ended on another port", on(0, 60) + kPortB + off(24, 60), "track 0: a note-off of a key not sounding"},
      {"a note left sounding on the first port", on(0, 60) + kPortB + on(0, 60) + off(24, 60),
       "track 0: a note still sounding at the end of the track"},
      {"a port event of two bytes", std::string("\x00\xFF\x21\x02\x00\x01", 6),
       "track 0: a port event not of one byte"},
      {"a port event of no byte", std::string("\x00\xFF\x21\x00", 4), "track 0: a port event not of one byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check(smf_of(c.events)), c.fault);
  }
}

namespace {

// Track 1, on port A and status channel 1 (its header's channel byte 1),
// strikes key 60 for 48 ticks; at tick 0 it turns to port B, status channel
// 1 (E6 with 18: 17 is port B's first channel), and strikes the same key there.
SeqSong port_change_song() {
  SeqSong s;
  s.tracks[0] = ev(60, 0, 48, 100) + ev(0xC0, 0, 18) + ev(60, 48, 24, 100);
  return s;
}

}  // namespace

TEST(SmfCheck, ASongThatChangesPortWhileANoteSoundsMakesAValidFile) {
  // Through the binary: the MIDI file selects port B while the first note
  // sounds and strikes the same channel and key there, then ends the first
  // note on port A.
  SongFolder f(port_change_song());
  const RunResult r = f.run({"SONG", "--smf", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string mid = read_file(f / "SONG.MID");
  const std::string to_b = "\xFF\x21\x01\x01", to_a = "\xFF\x21\x01\x00";
  const std::size_t b = mid.find(to_b);
  ASSERT_NE(b, std::string::npos) << "the file changes to port B";
  EXPECT_NE(mid.find(to_a, b), std::string::npos) << "and back to port A for the first note's end";
  EXPECT_EQ(mid.find("\x91\x3C", b), b + to_b.size() + 1) << "the same status and key on port B";
  EXPECT_EQ(check(mid), "");
  // The song fuzz target's own check of the same song, with no options.
  const std::string input = std::string(3, '\0') + port_change_song().bytes();
  EXPECT_EQ(testkit::check_conversion_input({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()}), "");
}
