// Devices, directories and existing songs as outputs, and the MIDI file's
// name (the names derived from one or two words are in cli_test.cpp).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support.h"

using namespace test;

namespace {

void make_dirs(const std::string& path) {
  std::string at;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!at.empty()) mkdir(at.c_str(), 0755);
    }
    if (i < path.size()) at += path[i];
  }
}

// The converted empty song is a well-formed file of 18 blocks.
void expect_song_file(const std::string& path) {
  ASSERT_TRUE(file_exists(path)) << path;
  EXPECT_EQ(check_structure(read_file(path)), "") << path;
}

struct Names {
  std::vector<std::string> args;
  std::string input_file;   // where the song is put, relative to the working directory
  std::string output_file;  // where its RCP must appear
};

TEST(OutputNaming, ADirectoryAsOutputTakesTheNameDerivedFromTheInput) {
  const std::vector<Names> cases = {
      {{"SONG", "out"}, "SONG.SEQ", "out/SONG.RCP"},
      {{"SONG", "out/"}, "SONG.SEQ", "out/SONG.RCP"},
      {{"in.d/SONG.X.SEQ", "out"}, "in.d/SONG.X.SEQ", "out/SONG.RCP"},
      // -o still decides the directory; the output's own name is kept.
      {{"SONG", "out", "-oother"}, "SONG.SEQ", "other/SONG.RCP"},
  };
  for (const Names& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    TempDir root;
    make_dirs(root / "out");
    make_dirs(root / "other");
    make_dirs(root / "in.d");
    write_file(root / c.input_file, SeqSong{}.bytes());
    write_file(root / "rhythm.tbl", default_rhythm_table());
    RunOptions o;
    o.cwd = root.path;
    RunResult r = run_sqrp(c.args, o);
    EXPECT_EQ(r.status, 0) << r.err;
    expect_song_file(root / c.output_file);
    EXPECT_FALSE(file_exists(root / "out.RCP"));
  }
  // A name ending in a separator that does not exist is a directory that cannot be written.
  SongFolder root;
  RunResult r = root.run({"SONG", "missing/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, sjis("フォルダ<missing>が見つかりません。\n"));
  EXPECT_EQ(root.entries(), (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl"}));
}

TEST(OutputNaming, AnExistingDeviceOrFifoIsWrittenAsNamed) {
  SongFolder root;
  ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", (root / "null-link").c_str()), 0);
  const bool dev_null_rcp_before = file_exists("/dev/null.RCP");
  RunResult r = root.run({"SONG", "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = root.run({"SONG", "null-link"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A reader drains the FIFO while sqrp writes into it: what arrives is a
  // whole, well-formed file, although a FIFO cannot be rewritten in place.
  std::string received;
  std::thread reader([&] {
    int fd = open((root / "pipe").c_str(), O_RDONLY);
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) received.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0) close(fd);
  });
  r = root.run({"SONG", "pipe"});
  // Should sqrp never have opened the FIFO, the reader is released here.
  int release = open((root / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) close(release);
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(check_structure(received), "");
  EXPECT_EQ(file_exists("/dev/null.RCP"), dev_null_rcp_before);
  EXPECT_FALSE(file_exists(root / "null-link.RCP"));
  EXPECT_EQ(root.entries(), (std::vector<std::string>{"SONG.SEQ", "null-link", "pipe", "rhythm.tbl"}));
}

TEST(OutputNaming, StandardOutputAsTheOutputGetsTheSongAndNothingElse) {
  SKIP_ON_WINDOWS_BINARY("/dev/stdout is POSIX");
  // run_sqrp sends standard output to a file, as `sqrp SONG /dev/stdout > x.rcp` does.
  SongFolder root;
  const bool stray_before = file_exists("/dev/stdout.RCP");
  RunResult piped = root.run({"SONG", "/dev/stdout"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  RunResult named = root.run({"SONG", "named.RCP"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(piped.out, read_file(root / "named.RCP"));
  // What the console would have shown there went to standard error.
  std::string shown = named.out;
  shown.replace(shown.find("named.RCP"), 9, "/dev/stdout");
  EXPECT_EQ(piped.err, shown);
  EXPECT_EQ(file_exists("/dev/stdout.RCP"), stray_before);
}

TEST(OutputNaming, AnExistingSongIsNeverOverwritten) {
  // `sqrp *.SEQ` in a folder of two songs: A.SEQ is the input, B.SEQ the output.
  TempDir root;
  SeqSong a, b;
  a.set_text(3, "song A");
  b.set_text(3, "song B");
  write_file(root / "A.SEQ", a.bytes());
  write_file(root / "B.SEQ", b.bytes());
  write_file(root / "rhythm.tbl", default_rhythm_table());
  RunOptions o;
  o.cwd = root.path;
  RunResult r = run_sqrp({"A.SEQ", "B.SEQ"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, sjis("ファイル<B.SEQ>は芸達者のデータなので上書きしません。\n"));
  EXPECT_EQ(read_file(root / "B.SEQ"), b.bytes());
  EXPECT_EQ(read_file(root / "A.SEQ"), a.bytes());
  EXPECT_EQ(root.entries(), (std::vector<std::string>{"A.SEQ", "B.SEQ", "rhythm.tbl"}));
  // Through a symbolic link too; a file that only starts like a song's name is replaced.
  ASSERT_EQ(symlink("B.SEQ", (root / "link.RCP").c_str()), 0);
  r = run_sqrp({"A.SEQ", "link.RCP"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(root / "B.SEQ"), b.bytes());
  write_file(root / "old.RCP", "SE not a song");
  r = run_sqrp({"A.SEQ", "old.RCP"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  expect_song_file(root / "old.RCP");
}

}  // namespace

namespace {

// A MIDI file begins with its header chunk.
bool is_midi_file(const std::string& path) { return file_exists(path) && read_file(path).substr(0, 4) == "MThd"; }

}  // namespace

TEST(OutputNaming, TheMidiFileTakesTheLastExtensionOfTheRcpName) {
  struct Case {
    std::vector<std::string> args;  // --smf is added
    std::string rcp, midi;          // relative to the working directory
  };
  const std::vector<Case> cases = {
      {{"SONG"}, "SONG.RCP", "SONG.MID"},
      {{"SONG", "X.SEQ.RCP"}, "X.SEQ.RCP", "X.SEQ.MID"},  // only the last extension is replaced
      {{"SONG", "OUT.BIN"}, "OUT.BIN", "OUT.MID"},
      {{"SONG", "a.d/OUT"}, "a.d/OUT.RCP", "a.d/OUT.MID"},  // a dot in a folder is no extension
      {{"SONG", "a.d/OUT.x.y"}, "a.d/OUT.x.y", "a.d/OUT.x.MID"},
      {{"SONG", ".hidden"}, ".hidden.RCP", ".hidden.MID"},
      {{"A.B.C"}, "A.RCP", "A.MID"},
      {{"SONG", "-oa.d"}, "a.d/SONG.RCP", "a.d/SONG.MID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rcp);
    TempDir root;
    make_dirs(root / "a.d");
    write_file(root / (c.args[0] == "A.B.C" ? "A.B.C" : "SONG.SEQ"), SeqSong{}.bytes());
    write_file(root / "rhythm.tbl", default_rhythm_table());
    RunOptions o;
    o.cwd = root.path;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--smf", "-d"});
    RunResult r = run_sqrp(args, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_song_file(root / c.rcp);
    EXPECT_TRUE(is_midi_file(root / c.midi)) << c.midi;
    std::size_t files = root.entries().size() + list_directory(root / "a.d").size();
    EXPECT_EQ(files, 5u) << "the song, the table, the folder, the RCP and the MIDI file";
  }
  // A device as the RCP output: the MIDI file is named after the song.
  SongFolder root;
  RunResult r = root.run({"SONG", "/dev/null", "--smf", "-d"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(is_midi_file(root / "SONG.MID"));
  EXPECT_EQ(root.entries(), (std::vector<std::string>{"SONG.MID", "SONG.SEQ", "rhythm.tbl"}));
}

TEST(OutputNaming, AnRcpNamedAsAMidiFileIsWrittenWithAWarning) {
  for (const std::string out : {"OUT.MID", "out.midi", "X.Smf", "sub.MID"}) {
    SCOPED_TRACE(out);
    SongFolder root;
    RunOptions o;
    o.env["SQRP_LANG"] = "en";
    RunResult r = root.run({"SONG", out, "-d"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning! File <" + out + "> is named as a MIDI file, but an RCM file is written to it.\n");
    expect_song_file(root / out);
  }
  // Names that only look alike give no warning.
  for (const std::string out : {"OUT.MIDX", "MID", "OUT.MID.RCP", "MID.d/OUT"}) {
    SCOPED_TRACE(out);
    SongFolder root;
    make_dirs(root / "MID.d");
    RunResult r = root.run({"SONG", out, "-d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  // With --smf the MIDI file would take the same name: nothing is written.
  SongFolder root;
  write_file(root / "OUT.MID", "an earlier file");
  RunResult r = root.run({"SONG", "OUT.MID", "--smf", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, sjis("ファイル<OUT.MID>はRCMファイルとMIDIファイルの両方の名前になるので書き込めません。\n"));
  EXPECT_EQ(read_file(root / "OUT.MID"), "an earlier file");
  EXPECT_EQ(root.entries(), (std::vector<std::string>{"OUT.MID", "SONG.SEQ", "rhythm.tbl"}));
}
