// Disk images and trees made by someone else, through the binary: names
// that would climb out of the output folder or hide what they are, case
// twins, FIFOs, damaged folders, links, logs that cannot take their lines.
// Images are written entry by entry (testkit/hand_images.h), so no tool's
// own checks stand between a hostile name and the reader.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "disk_images.h"
#include "hand_images.h"
#include "host/file_identity.h"
#include "support.h"
#include "image/fat_volume.h"
#include "sqrp/text.h"

namespace fs = std::filesystem;
using namespace test;
using testkit::hand_file;
using testkit::hand_folder;
using testkit::HandEntry;

namespace {

std::string bytes_of(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

void put_image(const std::string& path, const std::vector<HandEntry>& root) {
  put_file(path, bytes_of(testkit::make_hand_image(root)));
}

std::string song_text(const std::string& title) {
  const Bytes b = titled_song(title).bytes();
  return std::string(b.begin(), b.end());
}

// The RCP of `song` converted as a loose file with the default table.
std::string loose_rcp(const std::string& song, bool smf = false, std::string* midi = nullptr) {
  TempDir d;
  write_file(d / "S.SEQ", song);
  write_file(d / "rhythm.tbl", default_rhythm_table());
  RunOptions o;
  o.cwd = d.path;
  std::vector<std::string> args{"S.SEQ"};
  if (smf) args.push_back("--smf");
  const RunResult r = run_sqrp(args, o);
  EXPECT_EQ(r.status, 0) << r.err;
  if (midi) *midi = read_file(d / "S.MID");
  return read_file(d / "S.RCP");
}

// Every file below `root` that is not below one of `outputs` (paths
// relative to `root`).
std::map<std::string, std::string> outside(const std::string& root, const std::vector<std::string>& outputs) {
  std::map<std::string, std::string> files = files_below(root);
  for (auto it = files.begin(); it != files.end();) {
    bool inside = false;
    for (const std::string& o : outputs) inside = inside || it->first.rfind(o + "/", 0) == 0;
    it = inside ? files.erase(it) : std::next(it);
  }
  return files;
}

RunResult run_in(const std::string& dir, std::vector<std::string> args, double timeout = 20) {
  RunOptions o;
  o.cwd = dir;
  o.timeout_seconds = timeout;
  args.push_back("--lang=en");
  return run_sqrp(args, o);
}

// Ten folders deep, a long name on each folder.
HandEntry nested(const std::u16string& long_name, int depth, HandEntry leaf) {
  HandEntry e = std::move(leaf);
  for (int k = 0; k < depth; ++k) e = hand_folder("DIR" + std::to_string(k), {std::move(e)}, long_name);
  return e;
}

}  // namespace

// A name that is "..", ".", holds a separator or a control character, at
// any depth: never a step of a host path. The batch and IMAGE::PATH write
// nothing outside the output folder, with or without -o and --smf; each
// damaged entry fails, named, and the status is 1.
TEST(HostileImages, NoNameOfAnImageWritesOutsideTheOutputFolder) {
  const std::string evil = song_text("EVIL"), good = song_text("GOOD");
  struct Name {
    const char* what;
    std::u16string long_name;
  };
  const std::vector<Name> names = {
      {"dot dot", u".."},        {"dot", u"."},          {"slash", u"a/b"},
      {"backslash", u"..\\x"},   {"escape", u"\x1b[2J"}, {"C1 control", u"\u0085x"},
      {"right-to-left override", u"\u202Egnos"}, {"DEL", u"x\x7f"},
      // What a Windows host would open as a drive, a stream or a device.
      {"colon", u"C:x"},         {"device", u"CON"},     {"trailing dot", u"up."},
  };
  for (const Name& n : names) {
    for (int depth : {1, 3, 8}) {
      for (bool smf : {false, true}) {
        for (bool with_o : {false, true}) {
          SCOPED_TRACE(std::string(n.what) + " at depth " + std::to_string(depth) + (smf ? " --smf" : "") +
                       (with_o ? " -o" : ""));
          TempDir root;
          // The image sits eight folders down, so that eight climbs reach the root.
          const std::string at = root / "1/2/3/4/5/6/7/8";
          put_file(root / "victim/EVIL.RCP", "precious");
          put_file(at + "/EVIL.RCP", "precious too");
          put_file(at + "/rhythm.tbl", default_rhythm_table());
          put_image(at + "/EVIL.HDM", {nested(n.long_name, depth, hand_file("EVIL    SEQ", evil)),
                                      hand_file("GOOD    SEQ", good)});
          const std::string out_below = with_o ? "out" : "1/2/3/4/5/6/7/8/EVIL", out = root / out_below;
          const auto before = outside(root.path, {out_below});
          std::vector<std::string> args{"--batch", "EVIL.HDM"};
          if (with_o) args.push_back("-o" + out);
          if (smf) args.push_back("--smf");
          const RunResult r = run_in(at, args);
          EXPECT_EQ(r.status, 1) << r.out << r.err;
          EXPECT_EQ(outside(root.path, {out_below}), before);
          // The good song converts beside the damaged folder; nothing else is written.
          // With -o, the image's songs go into a folder named after it.
          const std::string in = with_o ? "EVIL/" : "";
          std::map<std::string, std::string> want{{in + "GOOD.RCP", loose_rcp(good)}};
          if (smf) {
            std::string midi;
            want[in + "GOOD.RCP"] = loose_rcp(good, true, &midi);
            want[in + "GOOD.MID"] = midi;
          }
          EXPECT_EQ(files_below(out), want);
          EXPECT_NE(r.out.find("  failed: EVIL.HDM::DIR" + std::to_string(depth - 1) +
                               ": A file of the disk image <EVIL.HDM> is damaged. (DIR" + std::to_string(depth - 1)),
                    std::string::npos)
              << r.out;
          // No control character reaches the console.
          for (char c : r.out + r.err) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << r.out;

          // Named directly, the damaged song is not found, and nothing is written.
          std::string inner;
          for (int k = depth - 1; k >= 0; --k) inner += "DIR" + std::to_string(k) + "/";
          const RunResult single = run_in(at, {"EVIL.HDM::" + inner + "EVIL.SEQ", smf ? "--smf" : "-n"});
          EXPECT_EQ(single.status, 1) << single.out << single.err;
          EXPECT_EQ(outside(root.path, {out_below}), before);
        }
      }
    }
  }
}

// A folder of an image named ".." would have put its song onto the output
// of a real song beside the image: it is a damaged entry, the real song's
// output stays its own.
TEST(HostileImages, AClimbOntoARealSongsOutputIsRefused) {
  TempDir root;
  const std::string real = song_text("REAL"), fake = song_text("FAKE");
  put_file(root / "lib/songs/A.SEQ", real);
  put_file(root / "rhythm.tbl", default_rhythm_table());
  put_image(root / "lib/X.HDM",
            {hand_folder("UP", {hand_folder("SONGS", {hand_file("A       SEQ", fake)}, u"songs")}, u"..")});
  const RunResult r = run_in(root.path, {"--batch", "lib"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(read_file(root / "lib/songs/A.RCP"), loose_rcp(real));
  EXPECT_FALSE(fs::exists(root / "lib/X"));
  EXPECT_NE(r.out.find("  failed: lib/X.HDM::UP: A file of the disk image <lib/X.HDM> is damaged. (UP: its name is "
                       "\".\" or \"..\"; it is left out)\n"),
            std::string::npos)
      << r.out;
}

// Two long names that differ only in case are two songs, each converted
// from its own entry; where the output folder folds case their outputs are
// one file, which the first in byte order claims.
TEST(HostileImages, CaseTwinsAreTwoSongs) {
  TempDir root;
  const std::string lower = song_text("lower"), upper = song_text("UPPER");
  put_file(root / "rhythm.tbl", default_rhythm_table());
  put_image(root / "T.HDM", {hand_file("SONG~1  SEQ", lower, u"song.seq"), hand_file("SONG~2  SEQ", upper, u"SONG.SEQ")});
  const RunResult r = run_in(root.path, {"--batch", "T.HDM"});
  const bool one_file = windows_binary() || sqrp::platform::folds_case(root.path);
  ASSERT_EQ(r.status, one_file ? 1 : 0) << r.out << r.err;  // an output not written fails the batch
  if (one_file) {
    EXPECT_EQ(files_below(root / "T"), (std::map<std::string, std::string>{{"SONG.RCP", loose_rcp(upper)}}));
    EXPECT_NE(r.out.find("output claimed by an earlier song"), std::string::npos) << r.out;
  } else {
    EXPECT_EQ(files_below(root / "T"),
              (std::map<std::string, std::string>{{"SONG.RCP", loose_rcp(upper)}, {"song.RCP", loose_rcp(lower)}}));
  }
  // Named, each is itself: the exact name first.
  ASSERT_EQ(run_in(root.path, {"T.HDM::SONG.SEQ", "upper.rcp"}).status, 0);
  ASSERT_EQ(run_in(root.path, {"T.HDM::song.seq", "lower.rcp"}).status, 0);
  EXPECT_EQ(read_file(root / "upper.rcp"), loose_rcp(upper));
  EXPECT_EQ(read_file(root / "lower.rcp"), loose_rcp(lower));
}

// A FIFO named as an image is refused at once wherever it is named, and one
// met in a folder is named in the summary.
TEST(HostileImages, AFifoImageIsRefusedAtOnce) {
  SKIP_ON_WINDOWS_BINARY("FIFOs are POSIX");
  TempDir root;
  ASSERT_EQ(mkfifo((root / "F.D88").c_str(), 0600), 0);
  put_file(root / "tree/A.SEQ", song_text("A"));
  ASSERT_EQ(mkfifo((root / "tree/G.D88").c_str(), 0600), 0);
  put_file(root / "rhythm.tbl", default_rhythm_table());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--list", "F.D88"}, {"F.D88::A.SEQ"}, {"--batch", "F.D88"}}) {
    SCOPED_TRACE(args.front());
    const RunResult r = run_in(root.path, args, 5);
    EXPECT_LT(r.seconds, 1.0);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("The disk image <F.D88> cannot be read. (not a regular file or a block device)"),
              std::string::npos)
        << r.out << r.err;
  }
  const RunResult r = run_in(root.path, {"--batch", "tree"}, 5);
  EXPECT_LT(r.seconds, 1.0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  failed: tree/G.D88: The disk image <tree/G.D88> cannot be read. (not a regular file or a "
                       "block device)\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(root / "tree/A.RCP"));
}

// A folder whose chain loops: the other songs convert, the folder is named,
// the batch and --list end with status 1.
TEST(HostileImages, ADamagedFolderIsAFailureNamedInTheSummary) {
  TempDir root;
  put_file(root / "rhythm.tbl", default_rhythm_table());
  HandEntry loop = hand_folder("LOOP", {hand_file("ONE     SEQ", song_text("1")), hand_file("TWO     SEQ", song_text("2"))});
  loop.loop = true;
  put_image(root / "L.HDM", {std::move(loop), hand_file("OK      SEQ", song_text("OK"))});
  RunResult r = run_in(root.path, {"--batch", "L.HDM"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(read_file(root / "L/OK.RCP"), loose_rcp(song_text("OK")));
  EXPECT_NE(r.out.find("  failed: L.HDM::LOOP: A file of the disk image <L.HDM> is damaged. (LOOP: the chain comes "
                       "back to cluster"),
            std::string::npos)
      << r.out;
  r = run_in(root.path, {"--list", "L.HDM"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("OK.SEQ\n"), std::string::npos) << "what could be listed is listed\n" << r.out;
  EXPECT_NE(r.err.find("LOOP: the chain comes back"), std::string::npos) << r.err;
}

// Everything a tree holds is accounted for: songs converted or failed,
// links, FIFOs and folders skipped or failed with their reasons, other
// files counted; the numbers add up to the entries of the tree.
TEST(HostileTrees, EveryEntryOfATreeIsAccountedFor) {
  SKIP_ON_WINDOWS_BINARY("symbolic links, FIFOs and sockets are POSIX");
  TempDir root;
  put_file(root / "rhythm.tbl", default_rhythm_table());
  put_file(root / "elsewhere/HIDDEN.SEQ", song_text("H"));
  put_file(root / "tree/A.SEQ", song_text("A"));
  put_file(root / "tree/notes.txt", "notes");
  put_file(root / "tree/bad.SEQ", std::string(2000, 'x'));
  ASSERT_EQ(symlink("../elsewhere", (root / "tree/linked").c_str()), 0);
  ASSERT_EQ(symlink("nothing", (root / "tree/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((root / "tree/pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((root / "tree/pipe.SEQ").c_str(), 0600), 0);
  const RunResult r = run_in(root.path, {"--batch", "tree"}, 5);
  EXPECT_EQ(r.status, 1);
  // 8 entries: A converted; bad.SEQ and pipe.SEQ failed; dangling, linked, pipe skipped; notes.txt counted.
  EXPECT_NE(r.out.find("1 converted, 0 converted with warnings, 2 failed, 3 skipped"), std::string::npos) << r.out;
  const std::string summary = r.out.substr(r.out.find(" skipped ("));
  EXPECT_EQ(summary.substr(summary.find('\n') + 1),
            "  failed: tree/bad.SEQ: File <tree/bad.SEQ> is not a Gei-Tassha song.\n"
            "  failed: tree/pipe.SEQ: File <tree/pipe.SEQ> is not a regular file, so a batch does not read it.\n"
            "  skipped: tree/dangling: <tree/dangling> is a link to nothing.\n"
            "  skipped: tree/linked: <tree/linked> is a link to a folder, so it is not followed.\n"
            "  skipped: tree/pipe: <tree/pipe> is not a regular file (a FIFO, a socket or a device), so it is not read.\n"
            "1 files that are neither songs nor disk images were not read.\n");
  EXPECT_FALSE(fs::exists(root / "elsewhere/HIDDEN.RCP"));
}

// A folder that cannot be read is a failure, named with the host's reason.
TEST(HostileTrees, AnUnreadableFolderIsAFailure) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir root;
  put_file(root / "rhythm.tbl", default_rhythm_table());
  put_file(root / "tree/A.SEQ", song_text("A"));
  put_file(root / "tree/shut/B.SEQ", song_text("B"));
  ASSERT_EQ(chmod((root / "tree/shut").c_str(), 0), 0);
  const RunResult r = run_in(root.path, {"--batch", "tree"});
  chmod((root / "tree/shut").c_str(), 0700);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  failed: tree/shut: The folder <tree/shut> cannot be read. (Permission denied)\n"),
            std::string::npos)
      << r.out;
}

// A log that cannot take its lines is an error; two runs with one log add
// to it, each after a header line; a Shift-JIS name in a damage message is
// written as \xNN, so the log is UTF-8.
TEST(HostileLogs, TheLogIsKeptOrItsLossIsAnError) {
  TempDir root;
  put_file(root / "rhythm.tbl", default_rhythm_table());
  put_file(root / "tree/A.SEQ", song_text("A"));
  RunResult r = run_in(root.path, {"--batch", "tree", "--log=/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("The log file </dev/full> could not be written. (No space left on device)\n"), std::string::npos)
      << r.err;

  // An image with a damaged Shift-JIS name (楽 = 8A 79, then a control byte).
  put_image(root / "tree/J.HDM", {hand_file(std::string("\x8A\x79\x01     SEQ", 11), song_text("J"))});
  r = run_in(root.path, {"--batch", "tree", "--log=run.log"});
  r = run_in(root.path, {"--batch", "tree", "--log=run.log", "--update"});
  const std::string log = read_file(root / "run.log");
  EXPECT_EQ(log.rfind("---- ", 0), 0u) << log;
  std::size_t headers = 0;
  for (std::size_t at = log.find("---- "); at != std::string::npos; at = log.find("\n---- ", at + 1)) ++headers;
  EXPECT_EQ(headers, 2u) << log;
  EXPECT_NE(log.find("sqrp " SQRP_VERSION_TEXT "  --batch tree --log=run.log --update --lang=en\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("tree/J.HDM::\xE6\xA5\xBD\\x01.SEQ"), std::string::npos) << log;
  EXPECT_TRUE(sqrp::text::is_valid_utf8(log));
}

// Links planted by another user in a shared sticky folder: a link to a
// folder at an output folder's place and a link at the log's name are not
// followed, and what is behind them stays as it was.
TEST(HostileLinks, AnotherUsersLinksInASharedFolderAreNotFollowed) {
  SKIP_ON_WINDOWS_BINARY("sticky shared folders and their links are POSIX");
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  TempDir root;
  const std::string shared = root / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  put_file(root / "victim/SONG.RCP", "victim's");
  put_file(root / "victim.log", "victim's log");
  put_file(root / "rhythm.tbl", default_rhythm_table());
  put_image(root / "D.HDM", {hand_file("SONG    SEQ", song_text("S"))});
  // Another user's links: the image's output folder, and the log.
  ASSERT_EQ(symlink((root / "victim").c_str(), (shared + "/D").c_str()), 0);
  ASSERT_EQ(lchown((shared + "/D").c_str(), 4242, 4242), 0);
  ASSERT_EQ(symlink((root / "victim.log").c_str(), (shared + "/run.log").c_str()), 0);
  ASSERT_EQ(lchown((shared + "/run.log").c_str(), 4242, 4242), 0);
  RunResult r = run_in(root.path, {"--batch", "D.HDM", "-o", shared});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("The link <" + shared + "/D> belongs to another user in a shared folder, so it is not followed."),
            std::string::npos)
      << r.out << r.err;
  r = run_in(root.path, {"--batch", "D.HDM", "-o", root / "out", "--log=" + shared + "/run.log"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("The link <" + shared + "/run.log> belongs to another user"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(root / "victim/SONG.RCP"), "victim's");
  EXPECT_EQ(read_file(root / "victim.log"), "victim's log");
}

// An image rewritten over and over by another process while batches and
// listings read it: every run ends with a status, never a signal, and
// leaves no temporary file.
TEST(HostileImages, AnImageRewrittenWhileItIsReadNeverEndsInASignal) {
  TempDir root;
  put_file(root / "rhythm.tbl", default_rhythm_table());
  std::vector<HandEntry> entries;
  for (int k = 0; k < 8; ++k) entries.push_back(hand_file("S" + std::to_string(k) + "      SEQ", song_text("S")));
  const std::string full = bytes_of(testkit::make_hand_image(entries));
  put_file(root / "M.HDM", full);
  const pid_t writer = fork();
  if (writer == 0) {
    // Whole in size, then cut short inside the FAT, for ever: a
    // reader that mapped the whole file finds its end gone under it.
    const int fd = open((root / "M.HDM").c_str(), O_WRONLY);
    if (fd < 0) _exit(1);
    for (;;) {
      if (ftruncate(fd, static_cast<off_t>(full.size())) != 0) _exit(1);
      usleep(20);
      if (ftruncate(fd, 8192) != 0) _exit(1);
      usleep(5);
    }
  }
  int signals = 0, runs = 0;
  for (int k = 0; k < 150; ++k) {
    const RunResult r = run_in(root.path, k % 3 == 0 ? std::vector<std::string>{"--list", "M.HDM"}
                                                     : std::vector<std::string>{"--batch", "M.HDM", "-o", "out"});
    ++runs;
    if (r.status < 0) ++signals;
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(signals, 0) << "of " << runs << " runs";
  for (const auto& [path, bytes] : files_below(root.path)) EXPECT_EQ(path.find(".sqrp"), std::string::npos) << path;
}

namespace {

// The hostile images of the tests above as small FDI images (the first
// sectors only, which hold the whole tree), each with what the reader must
// say of it. They seed the disk image fuzz target.
struct HostileSeed {
  const char* name;
  std::vector<HandEntry> root;
  const char* problem;  // in the listing's problems; "" for none
};

std::vector<HostileSeed> hostile_seeds() {
  const std::string s = song_text("S");
  HandEntry loop = hand_folder("LOOP", {hand_file("ONE     SEQ", s)});
  loop.loop = true;
  return {
      {"hostile-dotdot-nested.fdi", {nested(u"..", 8, hand_file("EVIL    SEQ", s))}, "its name is \".\" or \"..\""},
      {"hostile-dot.fdi", {hand_folder("D", {hand_file("A       SEQ", s)}, u".")}, "its name is \".\" or \"..\""},
      {"hostile-separator.fdi", {hand_file("A       SEQ", s, u"x/..SEQ")}, "its name holds a path separator"},
      {"hostile-escape.fdi", {hand_file("A       SEQ", s, u"\x1b[2J.SEQ")}, "its name holds a control character"},
      {"hostile-escape-8.3.fdi", {hand_file("\x1b[2J    SEQ", s)}, "the entry's name is none DOS writes"},
      {"hostile-bidi.fdi", {hand_file("A       SEQ", s, u"\u202Eqes.SEQ")}, "its name holds a bidirectional control"},
      {"hostile-stream.fdi", {hand_file("A       SEQ", s, u"a:b.SEQ")}, "its name holds a character no FAT file system stores"},
      {"hostile-device.fdi", {hand_file("A       SEQ", s, u"nul.seq")}, "its name is a device's"},
      {"hostile-device-8.3.fdi", {hand_file("AUX     SEQ", s)}, "the entry's name is none DOS writes"},
      {"hostile-case-twins.fdi", {hand_file("SONG~1  SEQ", s, u"song.seq"), hand_file("SONG~2  SEQ", s, u"SONG.SEQ")}, ""},
      {"hostile-folder-loop.fdi", {std::move(loop)}, "the chain comes back to cluster"},
      // 表 is 95 5C: its second byte is the code of '\'.
      {"hostile-trail-5c.fdi", {hand_folder("\x95\x5C", {hand_file("A       SEQ", s)}), hand_file("\x8A\x79\x95\x5C", s)}, ""},
  };
}

}  // namespace

// Each hostile image, read as the fuzz target reads it: the damaged entry
// is a problem saying why and no entry of the listing, every entry is found
// by its own path, and a name whose last byte is 5C is no separator.
TEST(HostileImageSeeds, TheReaderNamesEachFaultAndFindsEveryEntryByItsPath) {
  const char* seeds_dir = std::getenv("SQRP_DISK_IMAGE_SEEDS");
  for (HostileSeed& seed : hostile_seeds()) {
    SCOPED_TRACE(seed.name);
    const testkit::ImageBytes fdi =
        testkit::to_fdi(testkit::make_hand_image(seed.root), testkit::kFloppy1440k, 64);
    if (seeds_dir) testkit::write_image(std::string(seeds_dir) + "/" + seed.name, fdi);
    auto volume = sqrp::image::open_volume("fdi", std::span<const std::uint8_t>(fdi));
    ASSERT_TRUE(volume.ok()) << sqrp::image::describe(volume.error());
    auto listing = sqrp::image::list_files(volume.value());
    ASSERT_TRUE(listing.ok());
    std::string problems;
    for (const auto& p : listing->problems) problems += sqrp::image::describe(p) + "\n";
    if (*seed.problem) {
      EXPECT_NE(problems.find(seed.problem), std::string::npos) << problems;
    } else {
      EXPECT_EQ(problems, "");
    }
    for (const auto& e : listing->entries) {
      EXPECT_EQ(sqrp::image::name_fault(e.long_name.empty() ? "ok" : e.long_name), nullptr) << e.path;
      EXPECT_EQ(sqrp::image::find(listing.value(), e.path), &e) << hex(e.path);
      EXPECT_EQ(sqrp::image::find(listing.value(), e.path + "/"), &e) << hex(e.path);
    }
  }
}

// One tree named twice, through a link and through another spelling: its
// songs are converted once, the second names' songs skipped as claimed.
TEST(HostileTrees, OneFolderUnderTwoNamesIsClaimedOnce) {
  TempDir root;
  put_file(root / "rhythm.tbl", default_rhythm_table());
  put_file(root / "songs/A.SEQ", song_text("A"));
  ASSERT_EQ(symlink("songs", (root / "alias").c_str()), 0);
  for (const std::string& second : {std::string("alias"), std::string("./songs"), std::string("songs//")}) {
    SCOPED_TRACE(second);
    fs::remove(root / "songs/A.RCP");
    const RunResult r = run_in(root.path, {"--batch", "songs", second});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(read_file(root / "songs/A.RCP"), loose_rcp(song_text("A")));
    EXPECT_NE(r.out.find("1 converted, 0 converted with warnings, 0 failed, 1 skipped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("output claimed by an earlier song"), std::string::npos) << r.out;
  }
}

// An image that is no image fails with its own reason in its block, under
// a line that names it alone, in either language.
TEST(HostileImages, AJunkImageFailsWithItsReasonInOneLanguage) {
  TempDir root;
  put_file(root / "junk.d88", std::string(3000, 'j'));
  RunResult r = run_in(root.path, {"--batch", "junk.d88"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\n[1/1] junk.d88\n  not converted.\n"), std::string::npos) << "no arrow to no output\n" << r.out;
  EXPECT_EQ(r.err, "The disk image <junk.d88> cannot be read. (its D88 header is damaged)\n");
  RunOptions o;
  o.cwd = root.path;
  r = run_sqrp({"--batch", "junk.d88"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ((r.out + r.err).find("cannot be read"), std::string::npos) << "no English message inside the Japanese\n"
                                                                         << r.err;
  EXPECT_EQ(r.err.rfind(sjis("ディスクイメージ<junk.d88>を読めません。"), 0), 0u) << r.err;
}

// In a batch, -o WORD names the output folder, made even when no song
// converts into it.
TEST(HostileTrees, TheOutputFolderOfABatchIsMadeWhenMissing) {
  TempDir root;
  put_file(root / "tree/notes.txt", "no song");
  const RunResult r = run_in(root.path, {"--batch", "tree", "-o", "made"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_directory(root / "made"));
}
