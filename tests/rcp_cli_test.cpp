// RCP-family songs through the binary: played into a MIDI file alone with
// --smf, refused with a hint without it, told by their first bytes whatever
// their name, in single runs, batches and disk images, with the control
// files their folder holds.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hand_images.h"
#include "rcp_family_builder.h"
#include "sqrp/sqrp.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace test;
namespace family = testkit::family;

namespace {

std::string text_of(const family::Bytes& b) { return std::string(b.begin(), b.end()); }

// A short song of two notes on one track, named `cm6` as its control file.
family::Bytes user_song(family::Layout layout = family::Layout::rcp, const std::string& cm6 = "") {
  family::Song song;
  song.layout = layout;
  song.title = "USER SONG";
  song.cm6 = cm6;
  family::Track t;
  t.channel = 0;
  t.events = {family::ev(layout, 60, 24, 20, 100), family::ev(layout, 64, 24, 20, 90), family::fd(layout)};
  song.tracks.push_back(t);
  return family::build(song);
}

// The MIDI file the public interface plays from `song`, with `cm6` handed
// over as its control file when not empty.
std::string library_midi(const family::Bytes& song, const family::Bytes& cm6 = {}) {
  sqrp::api::RcpRequest q;
  q.song = song;
  if (!cm6.empty()) q.control_file_bytes.push_back({sqrp::api::ControlFileSlot::cm6, cm6});
  const sqrp::api::RcpResult r = sqrp::api::rcp_to_midi(q);
  EXPECT_EQ(r.status, 0);
  return std::string(r.midi.begin(), r.midi.end());
}

RunResult run_in(const std::string& dir, std::vector<std::string> args) {
  RunOptions o;
  o.cwd = dir;
  args.push_back("--lang=en");
  return run_sqrp(args, o);
}

}  // namespace

// `sqrp --smf SONG.RCP` writes SONG.MID and nothing else; each layout, and
// a name that says nothing of the kind.
TEST(RcpCommandLine, AnRcpFamilySongBecomesItsMidiFileAlone) {
  for (auto [layout, file] : {std::pair{family::Layout::rcp, "SONG.RCP"}, std::pair{family::Layout::r36, "SONG.R36"},
                              std::pair{family::Layout::g36, "SONG.G36"}, std::pair{family::Layout::rcp, "song.dat"}}) {
    SCOPED_TRACE(file);
    TempDir d;
    const family::Bytes song = user_song(layout);
    write_file(d / file, text_of(song));
    const RunResult r = run_in(d.path, {"--smf", file});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string midi = std::string(file).substr(0, 4) + ".MID";
    EXPECT_EQ(read_file(d / midi), library_midi(song));
    EXPECT_EQ(read_file(d / file), text_of(song)) << "the song itself is left as it was";
    std::vector<std::string> want{midi, file};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(d.entries(), want);
    EXPECT_EQ(r.out, std::string("SQRP  Gei-Tassha -> RCM Ver2.3 file converter ") + SQRP_VERSION_TEXT +
                         "\nRCP song:" + file + "\nMIDI file:" + midi + "\nConverting\nDone\n");
    EXPECT_EQ(r.err, "");
  }
}

// Without --smf there is nothing to make of it: status 1, a hint, no file.
TEST(RcpCommandLine, WithoutSmfAnRcpSongIsRefusedWithAHint) {
  TempDir d;
  write_file(d / "SONG.RCP", text_of(user_song()));
  const RunResult r = run_in(d.path, {"SONG.RCP"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File <SONG.RCP> is an RCP song; add --smf to make a MIDI file of it.\n");
  EXPECT_EQ(d.entries(), std::vector<std::string>{"SONG.RCP"});
}

// An RCP that sqrp made from a song plays into the MIDI file the song's
// own --smf run makes.
TEST(RcpCommandLine, TheRcpOfASongPlaysAsTheSongsMidiFile) {
  SongFolder f(titled_song("ROUND"));
  ASSERT_EQ(f.run({"SONG", "--smf"}).status, 0);
  const std::string from_seq = read_file(f / "SONG.MID");
  fs::rename(f / "SONG.RCP", f / "MADE.RCP");
  ASSERT_EQ(f.run({"--smf", "MADE.RCP"}).status, 0);
  EXPECT_EQ(read_file(f / "MADE.MID"), from_seq);
}

// A control file the song names, in its folder in any case, is sent first;
// --no-control-files leaves it out; a missing one is a warning.
TEST(RcpCommandLine, TheControlFileBesideTheSongIsSent) {
  TempDir d;
  const family::Bytes song = user_song(family::Layout::rcp, "SETUP.CM6");
  const family::Bytes cm6 = family::cm6_file(7);
  write_file(d / "SONG.RCP", text_of(song));
  RunResult r = run_in(d.path, {"--smf", "SONG.RCP"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read_file(d / "SONG.MID"), library_midi(song)) << "missing: the song alone";
  EXPECT_NE(r.err.find("SETUP.CM6"), std::string::npos) << "the missing file is named\n" << r.err;
  write_file(d / "setup.cm6", text_of(cm6));
  r = run_in(d.path, {"--smf", "SONG.RCP"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Sending the control file setup.cm6.\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(d / "SONG.MID"), library_midi(song, cm6));
  r = run_in(d.path, {"--smf", "SONG.RCP", "--no-control-files"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read_file(d / "SONG.MID"), library_midi(song)) << "no lead-in";
}

// A batch with --smf plays the RCP-family songs of a tree, but not an RCP
// that a song beside it has for its output; without --smf they are files
// that are no songs.
TEST(RcpCommandLine, ABatchPlaysRcpSongsButNotTheOutputsOfItsSongs) {
  TempDir d;
  write_file(d / "rhythm.tbl", default_rhythm_table());
  fs::create_directories(d / "lib");
  const Bytes seq = titled_song("S").bytes();
  write_file(d / "lib/A.SEQ", seq);
  write_file(d / "lib/A.RCP", text_of(user_song()));  // the output of A.SEQ, by its name
  const family::Bytes b = user_song(), c = user_song(family::Layout::r36);
  write_file(d / "lib/B.RCP", text_of(b));
  write_file(d / "lib/C.R36", text_of(c));
  RunResult r = run_in(d.path, {"--batch", "lib", "--smf", "-oout"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(d / "out/B.MID"), library_midi(b));
  EXPECT_EQ(read_file(d / "out/C.MID"), library_midi(c));
  EXPECT_TRUE(fs::exists(d / "out/A.RCP") && fs::exists(d / "out/A.MID"));
  EXPECT_EQ(files_below(d / "out").size(), 4u);
  EXPECT_NE(r.out.find("[2/3] lib/B.RCP -> out/B.MID\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3 converted, 0 converted with warnings, 0 failed, 0 skipped (") , std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 RCP files that are outputs of this batch's songs were not played.\n"), std::string::npos)
      << r.out;
  r = run_in(d.path, {"--batch", "lib", "-orcp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("3 files that are neither songs nor disk images were not read.\n"), std::string::npos) << r.out;
}

// Inside a disk image: named, and in a batch of the image.
TEST(RcpCommandLine, AnRcpSongInsideADiskImage) {
  TempDir d;
  const family::Bytes song = user_song();
  const std::vector<std::uint8_t> image =
      testkit::make_hand_image({testkit::hand_folder("MUSIC", {testkit::hand_file("SONG    RCP", text_of(song))})});
  write_file(d / "D.HDM", std::string(image.begin(), image.end()));
  RunResult r = run_in(d.path, {"--smf", "D.HDM::MUSIC/SONG.RCP"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(d / "SONG.MID"), library_midi(song));
  r = run_in(d.path, {"--batch", "D.HDM", "--smf"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(d / "D/MUSIC/SONG.MID"), library_midi(song));
  EXPECT_FALSE(fs::exists(d / "D/MUSIC/SONG.RCP"));
}

// A control file name is data: one that names another folder, a stream or
// a device is looked for nowhere, and said to be missing.
TEST(RcpCommandLine, AControlFileNameIsNeverAPath) {
  TempDir d;
  const family::Bytes cm6 = family::cm6_file(3);
  write_file(d / "SETUP.CM6", text_of(cm6));
  fs::create_directories(d / "songs");
  for (const std::string& hostile : {std::string("../SETUP.CM6"), std::string("..\\SETUP.CM6"), std::string("CON"),
                                     std::string("a:SETUP.CM6")}) {
    SCOPED_TRACE(hostile);
    const family::Bytes song = user_song(family::Layout::rcp, hostile);
    write_file(d / "songs/SONG.RCP", text_of(song));
    const RunResult r = run_in(d / "songs", {"--smf", "SONG.RCP"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Sending the control file"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(d / "songs/SONG.MID"), library_midi(song)) << "the song alone, no lead-in";
  }
}
