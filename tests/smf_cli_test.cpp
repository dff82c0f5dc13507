// --smf through the program: the MIDI file read back with an independent
// reader (mido), equal to the one made from the finished RCP, and the same
// safety rules as the RCP file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "seq/seq_records.h"
#include "smf/smf_writer.h"
#include "support.h"

using namespace test;

namespace {

// The canonical listing of a MIDI file, as tests/smf_dump.py prints it.
std::string midi_listing(const std::string& path) {
  const std::string command = "/usr/bin/python3 " SQRP_SOURCE_DIR "/tests/smf_dump.py '" + path + "' 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

// Track 1 on channel byte 0: a note, a repeated note that ties into itself,
// a loud note; track 2 on channel byte 1: one Roland parameter.
SeqSong small_song() {
  SeqSong song;
  song.set(SeqSong::track_field(0, sqrp::SeqTrackRecord::kChannel), 0);
  song.set(SeqSong::track_field(1, sqrp::SeqTrackRecord::kChannel), 1);
  song.tracks[0] = ev(60, 24, 20, 100)                      // velocity 126
                   + ev(0x90) + ev(64, 12, 12, 80) + ev(0x91, 2)  // played twice; gate 12 becomes 13
                   + ev(67, 6, 3, 127);                     // velocity 161 is limited to 127
  song.tracks[1] = ev(0xB3, 0, 0x10, 0x00, 0x16, 100);     // not a partial reserve: DF, DD, DE
  return song;
}

TEST(SmfOutput, TheMidiFileSaysWhatTheSongSays) {
  Converted c = convert_song(small_song(), {"--smf", "-d"});
  expect_converted(c);
  EXPECT_EQ(c.entries, (std::vector<std::string>{"SONG.MID", "SONG.RCP", "SONG.SEQ", "rhythm.tbl"}));
  // convert_song keeps only the RCP: make the MIDI file again in a folder we keep.
  SongFolder dir(small_song());
  const std::string mid = dir / "SONG.MID";
  RunResult r = dir.run({"SONG", "--smf", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 60 sounds 20 ticks; 64 starts at 24, and its second pass at 36 finds it
  // still sounding (24 + 13 = 37): a tie that ends at 36 + 13 = 49. The
  // Roland parameter 10 00 16 = 64 has the checksum 128 - (0x10 + 0x16 + 0x64) % 128 = 0x76.
  EXPECT_EQ(midi_listing(mid),
            "mthd format=1 tracks=3 division=48\n"
            "track 0\n"
            "0 timesig 4/4 24 8\n"
            "0 keysig C\n"
            "0 tempo 500000\n"
            "54 end\n"
            "track 1\n"
            "0 note ch=0 key=60 vel=126 dur=20\n"
            "24 note ch=0 key=64 vel=101 dur=25\n"
            "48 note ch=0 key=67 vel=127 dur=3\n"
            "54 end\n"
            "track 2\n"
            "0 sysex F0 41 10 16 12 10 00 16 64 76 F7\n"
            "0 end\n");
  // The file made while converting is the one made from the finished RCP.
  const Bytes rcp = read_file(dir / "SONG.RCP");
  const auto again = sqrp::smf::rcp_to_smf(std::span(reinterpret_cast<const std::uint8_t*>(rcp.data()), rcp.size()));
  ASSERT_TRUE(again);
  EXPECT_EQ(read_file(mid), Bytes(again->bytes.begin(), again->bytes.end()));
  EXPECT_EQ(rcp, c.rcp);
}

// Tracks long enough that the MIDI file is rendered beside the conversion,
// track by track as each block is complete, then put together: still the
// file the finished RCP makes.
TEST(SmfOutput, ALargeSongRenderedWhileItConvertsIsTheOneItsRcpMakes) {
  SeqSong song;
  for (std::size_t t = 0; t < 8; ++t) {
    Bytes events = ev(0x90);
    for (int i = 0; i < 5000; ++i) {
      const int k = i * 5 + static_cast<int>(t) * 3;
      events += ev(static_cast<std::uint8_t>(40 + k % 40), static_cast<std::uint8_t>(1 + k % 7),
                   static_cast<std::uint8_t>(1 + k % 11), static_cast<std::uint8_t>(50 + k % 70));
      if (i == 30) events += ev(0x91, 3);  // the first notes play three times
    }
    song.tracks[t] = events;
  }
  song.tracks[1] += ev(0xB3, 0, 0x10, 0x00, 0x16, 100);
  SongFolder dir(song);
  const RunResult r = dir.run({"SONG", "--smf", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes rcp = read_file(dir / "SONG.RCP");
  ASSERT_GT(rcp.size(), 8u * 5000 * 4);
  const auto again = sqrp::smf::rcp_to_smf(std::span(reinterpret_cast<const std::uint8_t*>(rcp.data()), rcp.size()));
  ASSERT_TRUE(again);
  const Bytes mid = read_file(dir / "SONG.MID");
  EXPECT_TRUE(mid == Bytes(again->bytes.begin(), again->bytes.end())) << mid.size() << " bytes against " << again->bytes.size();
  // The conductor and the eight melody tracks; the rhythm track plays nothing.
  const std::string listing = midi_listing(dir / "SONG.MID");
  EXPECT_EQ(listing.substr(0, listing.find('\n')), "mthd format=1 tracks=9 division=48");
}

TEST(SmfOutput, AnExistingSongAsTheMidiNameStopsBothFiles) {
  SongFolder dir(small_song());
  write_file(dir / "SONG.MID", small_song().bytes());  // a song, named as the MIDI file would be
  RunResult r = dir.run({"SONG", "--smf", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, sjis("ファイル<SONG.MID>は芸達者のデータなので上書きしません。\n"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"SONG.MID", "SONG.SEQ", "rhythm.tbl"}));
  EXPECT_EQ(read_file(dir / "SONG.MID"), small_song().bytes());
}

TEST(SmfOutput, AMidiFileThatCannotBeWrittenLeavesNeitherFile) {
  SKIP_ON_WINDOWS_BINARY("a file size limit (RLIMIT_FSIZE) is POSIX");
  // Eight notes repeated 255 times: a small RCP, a MIDI file of some 16 KB
  // (2,040 notes of 8 bytes), which a file-size limit of 8 KB refuses after
  // the RCP is complete.
  SeqSong song;
  song.tracks[0] = ev(0x90);
  for (std::uint8_t k = 60; k < 68; ++k) song.tracks[0] += ev(k, 12, 6, 100);
  song.tracks[0] += ev(0x91, 255);
  SongFolder dir(song);
  RunOptions o;
  o.file_size_limit = 8192;
  RunResult r = dir.run({"SONG", "--smf", "-d"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, sjis("ファイルに書き込めません（警告）。\n"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl"}));
  // Without the limit both files are made, and the RCP is the small one.
  o.file_size_limit = -1;
  r = dir.run({"SONG", "--smf", "-d"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(read_file(dir / "SONG.RCP").size(), 8192u);
  EXPECT_GT(read_file(dir / "SONG.MID").size(), 8192u);
}

TEST(SmfOutput, BatchAndDryRunMakeOrSkipTheMidiFiles) {
  TempDir dir;
  mkdir((dir / "a").c_str(), 0755);
  write_file(dir / "a/ONE.SEQ", small_song().bytes());
  write_file(dir / "a/two.seq", small_song().bytes());
  write_file(dir / "rhythm.tbl", default_rhythm_table());
  RunOptions o;
  o.cwd = dir.path;
  RunResult dry = run_sqrp({"--batch", "a", "--smf", "--dry-run", "-d"}, o);
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(list_directory(dir / "a"), (std::vector<std::string>{"ONE.SEQ", "two.seq"}));
  RunResult real = run_sqrp({"--batch", "a", "--smf", "-d", "-oout"}, o);
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(list_directory(dir / "out"), (std::vector<std::string>{"ONE.MID", "ONE.RCP", "two.MID", "two.RCP"}));
  EXPECT_EQ(read_file(dir / "out/ONE.MID"), read_file(dir / "out/two.MID"));
}

}  // namespace

// The progress names the MIDI file too, as it names the RCP file.
TEST(SmfOutput, TheProgressNamesTheMidiFile) {
  SongFolder f;
  RunOptions o;
  o.env["SQRP_LANG"] = "en";
  RunResult r = f.run({"SONG", "X.SEQ.RCP", "--smf"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Song file:SONG.SEQ\nRCM file:X.SEQ.RCP\nMIDI file:X.SEQ.MID\nConverting\n"), std::string::npos)
      << r.out;
  r = f.run({"SONG"}, o);
  EXPECT_EQ(r.out.find("MIDI file:"), std::string::npos) << "no MIDI file, no line";
}

// A port change while two notes sound: their note-offs go to the port they
// began on, and the track's new port is selected again after each. Read
// back with mido, whose pairing follows the port events.
TEST(SmfOutput, NotesSoundingAcrossAPortChangeEndOnTheirOwnPort) {
  SeqSong song;
  song.tracks[0] = ev(0x3C, 0, 30, 100) + ev(0x40, 10, 30, 100) +  // two notes from tick 0 to 30
                   ev(0xC0, 0, 17) +                                // tick 10: port B, channel 0
                   ev(0x43, 40, 5, 100);                            // a note on port B
  SongFolder f(song);
  ASSERT_EQ(f.run({"SONG", "--smf", "-d"}).status, 0);
  const std::string listing = midi_listing(f / "SONG.MID");
  const std::string track1 = listing.substr(listing.find("track 1\n"));
  EXPECT_EQ(track1.substr(0, track1.find("track 2")),
            "track 1\n"
            "0 port 0\n"
            // Track 1 plays on channel 1; velocity 100 converts to 126.
            "0 note ch=1 key=60 vel=126 dur=30\n"
            "0 note ch=1 key=64 vel=126 dur=30\n"
            "10 port 1\n"
            "10 note ch=0 key=67 vel=126 dur=5\n"
            "30 port 0\n"
            "30 port 1\n"
            "30 port 0\n"
            "30 port 1\n"
            "50 end\n")
      << listing;
}
