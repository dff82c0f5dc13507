// The host layer called directly: path queries, names that differ in case,
// text tables, batch helpers, transcoding, the output file (link chains,
// songs that must survive, outputs that cannot be sought in, threads and
// signals), and the key wait on a pseudo-terminal through the real binary.
#include <gtest/gtest.h>

#include "tables/text_mode.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/paths.h"
#include "host/name_lookup.h"
#include "host/file_walk.h"
#include "host/terminal.h"
#include "host/output_file.h"
#include "host/signals.h"
#include "pty_run.h"
#include "support.h"

using namespace test;
namespace platform = sqrp::platform;
using platform::OpenOutputResult;
using platform::PathKind;

namespace {

bool has_temp_file(const std::string& dir) {
  for (const std::string& n : list_directory(dir))
    if (n.rfind(".sqrp-", 0) == 0) return true;
  return false;
}

std::string read_link(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// What the converter does to its output: writes, then goes back and
// rewrites the beginning, as the song header is rewritten at the end.
const std::string kWritten = "HEAD" + std::string(5000, 'b') + "tail";
const std::string kFinished = "DONE" + std::string(5000, 'b') + "tail";
void write_like_the_converter(std::FILE* f) {
  std::fwrite(kWritten.data(), 1, kWritten.size(), f);
  std::fseek(f, 0, SEEK_SET);
  std::fwrite("DONE", 1, 4, f);
  std::fseek(f, 0, SEEK_END);
}

// Opens `path`, writes like the converter, closes the stream; the target
// is then ready for commit_output or discard_output.
OpenOutputResult open_and_write(const std::string& path, platform::OutputTarget& target) {
  std::FILE* f = nullptr;
  OpenOutputResult r = platform::open_output(path, nullptr, target, f);
  if (r == OpenOutputResult::opened) {
    write_like_the_converter(f);
    std::fclose(f);
  }
  return r;
}

// Everything a non-blocking descriptor has to give now.
std::string drain(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace

// ---- Path queries and names ----

TEST(Platform, PathKindFollowsLinks) {
  TempDir d;
  write_file(d / "file", "x");
  ASSERT_EQ(mkdir((d / "dir").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("file", (d / "to_file").c_str()), 0);
  ASSERT_EQ(symlink("dir", (d / "to_dir").c_str()), 0);
  ASSERT_EQ(symlink("none", (d / "dangling").c_str()), 0);
  struct Case {
    std::string path;
    PathKind kind;
  };
  for (const Case& c : {Case{d / "file", PathKind::regular}, Case{d / "dir", PathKind::directory},
                        Case{d / "fifo", PathKind::other}, Case{"/dev/null", PathKind::other},
                        Case{d / "to_file", PathKind::regular}, Case{d / "to_dir", PathKind::directory},
                        Case{d / "dangling", PathKind::missing}, Case{d / "none", PathKind::missing},
                        Case{d / "file/below", PathKind::missing}, Case{"", PathKind::missing}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::path_kind(c.path), c.kind);
  }
}

// Looking in folders held open answers as the whole names do, for each kind
// of name, in the held folder and after moving to others; a folder made
// after a look failed there is found at the next look.
TEST(Platform, FolderLooksAnswerAsTheWholeNamesDo) {
  TempDir d;
  put_file(d / "a/song", "SEQ and more");
  write_file(d / "a/rcp", "RCM-PC98");
  write_file(d / "a/short", "SE");
  ASSERT_EQ(mkdir((d / "a/dir").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((d / "a/fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("song", (d / "a/to_song").c_str()), 0);
  ASSERT_EQ(symlink("none", (d / "a/dangling").c_str()), 0);
  put_file(d / "b/song", "SEQ");
  write_file(d / "top", "SEQ");
  platform::FolderLooks looks;
  const std::vector<std::string> names = {
      d / "a/song",     d / "a/rcp",  d / "a/short", d / "a/dir", d / "a/to_song", d / "a/dangling",
      d / "a/none",     d / "b/song", d / "a/song",  d / "a/",    d / "a/song/x",  d / "c/song",
      d / "a//rcp",     "",           d / "a/fifo"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const platform::FileFacts whole = platform::file_facts(name), held = looks.facts(name);
    EXPECT_EQ(held.kind, whole.kind);
    EXPECT_EQ(held.modified, whole.modified);
    // Not for the FIFO: opening it would wait for a writer.
    if (whole.kind != PathKind::other) {
      EXPECT_EQ(looks.begins_like_a_song(name), platform::begins_like_a_song(name));
    }
  }
  EXPECT_TRUE(looks.begins_like_a_song(d / "a/to_song"));
  EXPECT_FALSE(looks.begins_like_a_song(d / "a/short"));
  EXPECT_EQ(looks.facts(d / "a/dir").kind, PathKind::directory);
  // The working folder is a folder too.
  {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(d.path);
    EXPECT_EQ(looks.facts("top").kind, PathKind::regular);
    EXPECT_TRUE(looks.begins_like_a_song("top"));
    std::filesystem::current_path(here);
  }
  EXPECT_EQ(looks.facts(d / "c/song").kind, PathKind::missing);
  put_file(d / "c/song", "SEQ");
  EXPECT_EQ(looks.facts(d / "c/song").kind, PathKind::regular);
  EXPECT_TRUE(looks.begins_like_a_song(d / "c/song"));
}

// A folder's listing tells a name that is surely not there: one of its
// entries in no case, plain ASCII and no separator; a folder that cannot be
// listed tells nothing. The listing is read again for another folder only.
TEST(Platform, FolderNamesTellOnlyANameSurelyNotThere) {
  TempDir d;
  put_file(d / "a/S001.RCP", "x");
  put_file(d / "a/s002.rcp", "x");
  put_file(d / "b/OTHER", "x");
  ASSERT_EQ(symlink("nowhere", (d / "a/DANGLING").c_str()), 0);
  platform::FolderNames names;
  names.list(d / "a/");
  struct Case {
    const char* name;
    bool absent;
  };
  for (const Case& c : {Case{"S001.RCP", false}, Case{"s001.rcp", false}, Case{"S002.RCP", false},
                        Case{"DANGLING", false}, Case{"dangling", false}, Case{"S003.RCP", true},
                        Case{"OTHER", true}, Case{"", false}, Case{"\xe6\xad\x8c.RCP", false},
                        Case{"x\\S001.RCP", false}, Case{"x:S003.RCP", false}, Case{"sub/S003.RCP", false},
                        Case{".", false}, Case{"..", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names.surely_absent(c.name), c.absent);
  }
  // Listed when first asked: a file made since is not seen until another folder is listed and this one again.
  put_file(d / "a/S003.RCP", "x");
  names.list(d / "a/");
  EXPECT_TRUE(names.surely_absent("S003.RCP"));
  names.list(d / "b/");
  EXPECT_FALSE(names.surely_absent("OTHER"));
  EXPECT_TRUE(names.surely_absent("S001.RCP"));
  names.list(d / "a/");
  EXPECT_FALSE(names.surely_absent("S003.RCP"));
  names.list(d / "missing/");
  EXPECT_FALSE(names.surely_absent("ANY"));
}

TEST(Platform, NameLookupFindsTheFirstCaseVariantInByteOrder) {
  TempDir d;
  // In byte order upper case comes first: "SONG.SEQ" < "Song.SEQ" < "song.seq".
  for (const char* n : {"song.seq", "Song.SEQ", "SONG.SEQ", "other.tbl"}) write_file(d / n, n);
  ASSERT_EQ(mkdir((d / "Sub").c_str(), 0700), 0);
  write_file(d / "Sub/Table.TBL", "t");
  struct Case {
    std::string asked, found;
  };
  for (const Case& c : {Case{d / "song.seq", d / "song.seq"},  // exists as asked
                        Case{d / "sOnG.sEq", d / "SONG.SEQ"}, Case{d / "OTHER.TBL", d / "other.tbl"},
                        Case{d / "Sub/table.tbl", d / "Sub/Table.TBL"},
                        Case{d / "missing.tbl", d / "missing.tbl"},   // no variant: unchanged
                        Case{d / "sub/table.tbl", d / "sub/table.tbl"},  // only the last part varies
                        Case{d / "song.se", d / "song.se"}}) {
    SCOPED_TRACE(c.asked);
    platform::NameLookup names;
    EXPECT_EQ(names.existing_name(c.asked), c.found);
    EXPECT_EQ(platform::existing_name(c.asked), c.found);
  }
}

TEST(Platform, NameLookupReadsEachDirectoryOnce) {
  TempDir d;
  write_file(d / "A.TBL", "a");
  platform::NameLookup names;
  EXPECT_EQ(names.existing_name(d / "a.tbl"), d / "A.TBL");
  // A name added after the first look-up is not in the kept listing; a new
  // object (and the free function) lists the directory again.
  write_file(d / "B.TBL", "b");
  EXPECT_EQ(names.existing_name(d / "b.tbl"), d / "b.tbl");
  EXPECT_EQ(platform::existing_name(d / "b.tbl"), d / "B.TBL");
  platform::NameLookup fresh;
  EXPECT_EQ(fresh.existing_name(d / "b.tbl"), d / "B.TBL");
  // The exact name is always checked first.
  EXPECT_EQ(names.existing_name(d / "B.TBL"), d / "B.TBL");
}

TEST(Platform, BinaryInputByAnyCaseButNotADirectory) {
  TempDir d;
  write_file(d / "SONG.SEQ", std::string("SEQ\r\n\x1A", 6));
  ASSERT_EQ(mkdir((d / "DIR.SEQ").c_str(), 0700), 0);
  platform::NameLookup names;
  for (bool with_lookup : {false, true}) {
    SCOPED_TRACE(with_lookup ? "NameLookup" : "free function");
    auto open = [&](const std::string& p) {
      return with_lookup ? platform::open_binary_input(p, names) : platform::open_binary_input(p);
    };
    std::FILE* f = open(d / "song.seq");
    ASSERT_NE(f, nullptr);
    char buf[16];
    EXPECT_EQ(std::string(buf, std::fread(buf, 1, sizeof buf, f)), std::string("SEQ\r\n\x1A", 6));  // bytes as they are
    std::fclose(f);
    EXPECT_EQ(open(d / "dir.seq"), nullptr);
    EXPECT_EQ(open(d / "none.seq"), nullptr);
  }
}

// ---- Text tables ----

// A table's bytes as the parsers get them: read as text.
std::optional<std::string> text_of(const std::optional<std::string>& bytes, std::size_t max_chars) {
  if (!bytes) return std::nullopt;
  return sqrp::read_as_text(*bytes, max_chars);
}

TEST(Platform, TextFileReadsAsDosTextMode) {
  struct Case {
    std::string bytes;
    std::size_t max_chars;
    std::string text;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", 100, "a\nb\n"},            // CR LF is one line feed
      {"a\nb", 100, "a\nb"},                    // plain LF stays
      {"a\rb", 100, "a\rb"},                    // a lone CR stays
      {"a\r\r\nb", 100, "a\r\nb"},              // only the CR before LF goes
      {"a\r", 100, "a\r"},                      // CR at the end of the file
      {"a\r\x1A" "b", 100, "a\r"},              // CR, then Ctrl-Z ends the file
      {"ab\x1A\r\ncd", 100, "ab"},              // nothing after Ctrl-Z is read
      {"\x1A", 100, ""},
      {"", 100, ""},
      {std::string("a\0b", 3), 100, std::string("a\0b", 3)},  // zero bytes are characters
      {"abcdef", 4, "abcd"},                    // at most max_chars
      {"ab\r\ncd", 3, "ab\n"},                  // a CR LF counts as one character
      {"ab\rcd", 3, "ab\r"},
      {"abc\r\n", 3, "abc"},
      {"x", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.bytes) + " max " + std::to_string(c.max_chars));
    TempDir d;
    write_file(d / "T.TBL", c.bytes);
    EXPECT_EQ(text_of(platform::read_table_bytes(d / "T.TBL", c.max_chars), c.max_chars), c.text);
    platform::NameLookup names;
    EXPECT_EQ(text_of(platform::read_table_bytes(d / "t.tbl", c.max_chars, names), c.max_chars), c.text);
  }
}

TEST(Platform, TextFileThatIsNotAFileOrNeverEnds) {
  TempDir d;
  ASSERT_EQ(mkdir((d / "dir.tbl").c_str(), 0700), 0);
  EXPECT_EQ(platform::read_table_bytes(d / "dir.tbl", 100), std::nullopt);
  EXPECT_EQ(platform::read_table_bytes(d / "none.tbl", 100), std::nullopt);
  // A device that never ends is read no further than the limit needs.
  const auto zeros = platform::read_table_bytes("/dev/zero", 100000);
  ASSERT_TRUE(zeros);
  EXPECT_LE(zeros->size(), 200001u);
  EXPECT_EQ(text_of(zeros, 100000), std::string(100000, '\0'));
  // A table longer than one read block.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line\r\n";
  write_file(d / "big.tbl", big);
  std::string want;
  for (int i = 0; i < 20000; ++i) want += "line\n";
  EXPECT_EQ(text_of(platform::read_table_bytes(d / "big.tbl", 1 << 20), 1 << 20), want);
}

// ---- Batch helpers ----

// Everything a walk gives, in the order it gives it: a file by its path,
// anything else by its path and what it is.
std::vector<std::string> walk_all(const std::string& dir) {
  platform::FileWalk walk(dir);
  std::vector<std::string> files;
  while (std::optional<platform::WalkEntry> f = walk.next()) {
    static const char* const kinds[] = {"", " [folder link]", " [dangling link]", " [special]", " [unreadable]"};
    files.push_back(f->path + kinds[static_cast<int>(f->kind)]);
  }
  return files;
}

TEST(Platform, FileWalkFindsRegularFilesInByteOrder) {
  TempDir d;
  const std::string root = d / "songs";
  ASSERT_TRUE(platform::make_directories(root + "/b/deep/er"));
  ASSERT_EQ(mkdir((root + "/a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((root + "/empty").c_str(), 0700), 0);
  for (const char* n : {"Z.SEQ", "a.SEQ", "a/x.seq", "b/deep/er/y.SEQ", "b/deep/w.SEQ", "a.b"}) write_file(root + "/" + n, n);
  write_file(d / "outside.SEQ", "o");
  ASSERT_EQ(mkdir((d / "elsewhere").c_str(), 0700), 0);
  write_file(d / "elsewhere/hidden.SEQ", "h");
  ASSERT_EQ(symlink("../elsewhere", (root + "/linked_dir").c_str()), 0);  // not entered
  ASSERT_EQ(symlink("../outside.SEQ", (root + "/linked.SEQ").c_str()), 0);  // a file: listed
  ASSERT_EQ(symlink("nothing", (root + "/dangling.SEQ").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/fifo.SEQ").c_str(), 0600), 0);
  // Byte order of the whole path: "Z" < "a." < "a/" ("." is 2E, "/" 2F) < "b/" < "d" < "f" < "l".
  // What is not entered or not a regular file is met too, saying what it is.
  const std::vector<std::string> want = {root + "/Z.SEQ",           root + "/a.SEQ",         root + "/a.b",
                                         root + "/a/x.seq",         root + "/b/deep/er/y.SEQ", root + "/b/deep/w.SEQ",
                                         root + "/dangling.SEQ [dangling link]", root + "/fifo.SEQ [special]",
                                         root + "/linked.SEQ",      root + "/linked_dir [folder link]"};
  EXPECT_EQ(walk_all(root), want);
  EXPECT_EQ(walk_all(root + "/"), want);
  EXPECT_EQ(walk_all(d / "none"), std::vector<std::string>{d / "none [unreadable]"});
}

// Names that begin other names, with characters below and above the
// separator after them: the walk, one directory at a time, still gives the
// order of the whole paths.
TEST(Platform, FileWalkFollowsTheByteOrderOfWholePaths) {
  TempDir d;
  const std::string root = d / "t";
  for (const char* dir : {"b", "b/c", "b-", "b.d", "b0", "bb", "c/c/c"}) ASSERT_TRUE(platform::make_directories(root + "/" + dir));
  std::vector<std::string> want;
  for (const char* f : {"b/x", "b/c/x", "b/c.x", "b/c-x", "b-/x", "b.d/x", "b0/x", "bb/x", "b-1", "b.txt", "b00", "b",
                        "c/c/c/c", "c/c/c.", "c/c.", "c."}) {
    if (std::string(f) == "b") continue;  // a directory already
    write_file(root + "/" + f, f);
    want.push_back(root + "/" + f);
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(walk_all(root), want);
}

TEST(Platform, MakeDirectoriesLikeMkdirP) {
  TempDir d;
  write_file(d / "file", "x");
  struct Case {
    std::string dir;
    bool made;
  };
  for (const Case& c : {Case{d / "a/b/c", true}, Case{d / "a/b/c", true}, Case{d / "a//b2/", true},
                        Case{d / "file/sub", false}, Case{d / "file", false}, Case{"", false}}) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(platform::make_directories(c.dir), c.made);
    if (c.made) {
      EXPECT_EQ(platform::path_kind(c.dir), PathKind::directory);
    }
  }
  // Threads making the same tree at once all succeed.
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { made += platform::make_directories(d / "t/u/v" + std::to_string(i % 2)) ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(made.load(), 8);
}

TEST(Platform, ExecutablePathNamesTheRunningProgram) {
  std::optional<std::string> exe = platform::executable_path();
  ASSERT_TRUE(exe);
  ASSERT_FALSE(exe->empty());
  EXPECT_EQ((*exe)[0], '/');
  struct stat a, b;
  ASSERT_EQ(stat(exe->c_str(), &a), 0);
  ASSERT_EQ(stat("/proc/self/exe", &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_dev, b.st_dev);
}

// ---- Transcoding ----

// ---- The output file ----

TEST(Platform, OutputThroughALinkChainReplacesTheEndOfTheChain) {
  TempDir d;
  ASSERT_EQ(mkdir((d / "sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((d / "other").c_str(), 0700), 0);
  // a.RCP -> sub/b.RCP -> ../other/c.RCP: each relative to its link's directory.
  ASSERT_EQ(symlink("sub/b.RCP", (d / "a.RCP").c_str()), 0);
  ASSERT_EQ(symlink("../other/c.RCP", (d / "sub/b.RCP").c_str()), 0);
  for (bool target_exists : {false, true}) {
    SCOPED_TRACE(target_exists ? "existing end" : "missing end");
    if (target_exists) write_file(d / "other/c.RCP", "old");
    platform::OutputTarget target;
    ASSERT_EQ(open_and_write(d / "a.RCP", target), OpenOutputResult::opened);
    // Until the commit the end of the chain is as it was.
    EXPECT_EQ(file_exists(d / "other/c.RCP") ? read_file(d / "other/c.RCP") : "none", target_exists ? "old" : "none");
    ASSERT_TRUE(platform::commit_output(target));
    EXPECT_EQ(read_link(d / "a.RCP"), "sub/b.RCP");
    EXPECT_EQ(read_link(d / "sub/b.RCP"), "../other/c.RCP");
    EXPECT_EQ(read_file(d / "other/c.RCP"), kFinished);
    EXPECT_EQ(list_directory(d / "other"), std::vector<std::string>{"c.RCP"});
    EXPECT_EQ(list_directory(d / "sub"), std::vector<std::string>{"b.RCP"});
    EXPECT_FALSE(has_temp_file(d.path));
  }
}

TEST(Platform, OutputThroughALinkLoopOrOverlongChainFails) {
  TempDir d;
  ASSERT_EQ(symlink("loop2", (d / "loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", (d / "loop2").c_str()), 0);
  // 41 links before the missing file: one more than is followed.
  for (int i = 0; i < 41; ++i)
    ASSERT_EQ(symlink(("l" + std::to_string(i + 1)).c_str(), (d / ("l" + std::to_string(i))).c_str()), 0);
  const std::vector<std::string> before = d.entries();
  for (const std::string& name : {std::string("loop1"), std::string("l0")}) {
    SCOPED_TRACE(name);
    platform::OutputTarget target;
    std::FILE* f = reinterpret_cast<std::FILE*>(1);
    EXPECT_EQ(platform::open_output(d / name, nullptr, target, f), OpenOutputResult::failed);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(d.entries(), before);
  }
  // 40 links are followed, and the file at their end is created.
  platform::OutputTarget target;
  ASSERT_EQ(open_and_write(d / "l1", target), OpenOutputResult::opened);
  ASSERT_TRUE(platform::commit_output(target));
  EXPECT_EQ(read_file(d / "l41"), kFinished);
}

TEST(Platform, AnExistingSongIsNeverTheOutput) {
  struct Case {
    std::string content;
    OpenOutputResult result;
  };
  for (const Case& c : {Case{"SEQ", OpenOutputResult::existing_song},
                        Case{"SEQ and the rest of a song", OpenOutputResult::existing_song},
                        Case{"SE", OpenOutputResult::opened}, Case{"seq", OpenOutputResult::opened},
                        Case{"RCM-PC98V2.0(C)COME ON MUSIC\r\n", OpenOutputResult::opened},
                        Case{"", OpenOutputResult::opened}}) {
    for (bool through_link : {false, true}) {
      SCOPED_TRACE(hex(c.content) + (through_link ? " through a link" : ""));
      TempDir d;
      write_file(d / "OLD.RCP", c.content);
      ASSERT_EQ(symlink("OLD.RCP", (d / "LINK.RCP").c_str()), 0);
      const std::vector<std::string> before = d.entries();
      platform::OutputTarget target;
      std::FILE* f = nullptr;
      OpenOutputResult r = platform::open_output(d / (through_link ? "LINK.RCP" : "OLD.RCP"), nullptr, target, f);
      EXPECT_EQ(r, c.result);
      if (r == OpenOutputResult::opened) {
        std::fclose(f);
        platform::discard_output(target);
      } else {
        EXPECT_EQ(f, nullptr);
        EXPECT_FALSE(has_temp_file(d.path)) << "refused, yet a temporary file is there";
      }
      EXPECT_EQ(read_file(d / "OLD.RCP"), c.content);
      EXPECT_EQ(d.entries(), before);
    }
  }
}

TEST(Platform, SameFileAsTheInputIsReportedBeforeItsSongContent) {
  TempDir d;
  write_file(d / "SONG.SEQ", "SEQ...");
  std::FILE* in = std::fopen((d / "SONG.SEQ").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  platform::OutputTarget target;
  std::FILE* f = nullptr;
  EXPECT_EQ(platform::open_output(d / "SONG.SEQ", in, target, f), OpenOutputResult::same_as_input);
  std::fclose(in);
  EXPECT_EQ(read_file(d / "SONG.SEQ"), "SEQ...");
}

TEST(Platform, FifoGetsTheFinishedFileOnlyAtCommit) {
  TempDir d;
  const std::string fifo = d / "OUT.RCP";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("OUT.RCP", (d / "LINK.RCP").c_str()), 0);
  for (const std::string& name : {std::string("OUT.RCP"), std::string("LINK.RCP")}) {
    for (bool commit : {true, false}) {
      SCOPED_TRACE(name + (commit ? " committed" : " discarded"));
      const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      platform::OutputTarget target;
      ASSERT_EQ(open_and_write(d / name, target), OpenOutputResult::opened);
      EXPECT_EQ(drain(reader), "") << "written before the file was finished";
      if (commit)
        EXPECT_TRUE(platform::commit_output(target));
      else
        platform::discard_output(target);
      EXPECT_EQ(drain(reader), commit ? kFinished : "");
      close(reader);
      struct stat st;
      ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      EXPECT_EQ(d.entries(), (std::vector<std::string>{"LINK.RCP", "OUT.RCP"}));
    }
  }
}

TEST(Platform, PipeNamedThroughProcGetsTheFinishedFile) {
  // As /dev/stdout names a pipe: a link that names no file.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  platform::OutputTarget target;
  ASSERT_EQ(open_and_write("/dev/fd/" + std::to_string(fds[1]), target), OpenOutputResult::opened);
  EXPECT_TRUE(target.direct);
  EXPECT_TRUE(platform::commit_output(target));
  close(fds[1]);
  EXPECT_EQ(drain(fds[0]), kFinished);
  close(fds[0]);
}

TEST(Platform, FailedCopyToADirectOutputIsReported) {
  // A pipe nobody reads: the program must not end by SIGPIPE (its handler
  // is installed), and no SIGPIPE is left waiting for this thread.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  platform::OutputTarget to_pipe;
  ASSERT_EQ(open_and_write("/dev/fd/" + std::to_string(fds[1]), to_pipe), OpenOutputResult::opened);
  close(fds[0]);
  EXPECT_FALSE(platform::commit_output(to_pipe));
  close(fds[1]);
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  // A device that is always full.
  if (platform::path_kind("/dev/full") == PathKind::other) {
    platform::OutputTarget to_full;
    ASSERT_EQ(open_and_write("/dev/full", to_full), OpenOutputResult::opened);
    EXPECT_FALSE(platform::commit_output(to_full));
  }
}

TEST(Platform, DevNullTakesTheOutputAndNothingAppearsBesideIt) {
  const std::vector<std::string> dev_before = list_directory("/dev");
  struct stat before;
  ASSERT_EQ(stat("/dev/null", &before), 0);
  for (bool commit : {true, false}) {
    platform::OutputTarget target;
    ASSERT_EQ(open_and_write("/dev/null", target), OpenOutputResult::opened);
    if (commit)
      EXPECT_TRUE(platform::commit_output(target));
    else
      platform::discard_output(target);
  }
  struct stat after;
  ASSERT_EQ(stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(list_directory("/dev"), dev_before);
}

// Headers are patched through write_at: the bytes land at their offset and
// the stream goes on writing at its end; a stream that cannot write refuses.
TEST(Platform, WriteAtPatchesInPlaceAndKeepsThePosition) {
  TempDir d;
  platform::OutputTarget target;
  std::FILE* stream = nullptr;
  ASSERT_EQ(platform::open_output(d / "OUT.RCP", nullptr, target, stream), OpenOutputResult::opened);
  ASSERT_EQ(std::fputs("abcdef", stream), 1);
  ASSERT_EQ(std::fflush(stream), 0);
  const std::uint8_t patch[] = {'X', 'Y'};
  EXPECT_TRUE(platform::write_at(stream, 2, patch, 2));
  ASSERT_EQ(std::fputs("gh", stream), 1);
  ASSERT_EQ(std::fclose(stream), 0);
  ASSERT_TRUE(platform::commit_output(target));
  EXPECT_EQ(read_file(d / "OUT.RCP"), "abXYefgh");

  write_file(d / "R", "readonly");
  std::FILE* read_only = std::fopen((d / "R").c_str(), "rb");
  ASSERT_NE(read_only, nullptr);
  EXPECT_FALSE(platform::write_at(read_only, 0, patch, 2));
  std::fclose(read_only);
  EXPECT_EQ(read_file(d / "R"), "readonly");
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Two outputs replacing A.MID and B.RCP, written and ready to commit;
// `before_commit` runs first. Returns what commit_outputs said.
bool commit_two(const TempDir& d, const std::function<void()>& before_commit = {}) {
  write_file(d / "A.MID", "old a");
  write_file(d / "B.RCP", "old b");
  platform::OutputTarget a, b;
  if (open_and_write(d / "A.MID", a) != OpenOutputResult::opened) return false;
  if (open_and_write(d / "B.RCP", b) != OpenOutputResult::opened) return false;
  if (before_commit) before_commit();
  platform::OutputTarget* const both[] = {&a, &b};
  return platform::commit_outputs(both);
}

TEST(Platform, CommittingSeveralOutputsReplacesThemInOrderAndLetsTheOldFilesGo) {
  {
    TempDir d;
    const std::size_t before = open_descriptors();
    EXPECT_TRUE(commit_two(d));
    EXPECT_EQ(read_file(d / "A.MID"), kFinished);
    EXPECT_EQ(read_file(d / "B.RCP"), kFinished);
    EXPECT_EQ(d.entries(), (std::vector<std::string>{"A.MID", "B.RCP"}));
    EXPECT_EQ(open_descriptors(), before);
  }
  // The first cannot be put in place (a directory took its name): the
  // second is left uncommitted, and its old file stays.
  TempDir d;
  const std::size_t before = open_descriptors();
  EXPECT_FALSE(commit_two(d, [&] {
    ASSERT_EQ(unlink((d / "A.MID").c_str()), 0);
    ASSERT_EQ(mkdir((d / "A.MID").c_str(), 0755), 0);
    write_file(d / "A.MID/inside", "x");
  }));
  EXPECT_EQ(read_file(d / "B.RCP"), "old b");
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"A.MID", "B.RCP"}));
  EXPECT_EQ(open_descriptors(), before);
}

TEST(Platform, TargetLeftUncommittedIsDiscardedWhenDestroyed) {
  TempDir d;
  write_file(d / "OUT.RCP", "previous");
  {
    platform::OutputTarget target;
    ASSERT_EQ(open_and_write(d / "OUT.RCP", target), OpenOutputResult::opened);
    EXPECT_TRUE(has_temp_file(d.path));
    platform::OutputTarget moved = std::move(target);
    EXPECT_TRUE(target.temp_path.empty());
  }
  EXPECT_EQ(d.entries(), std::vector<std::string>{"OUT.RCP"});
  EXPECT_EQ(read_file(d / "OUT.RCP"), "previous");
}

TEST(Platform, ConversionsOnThreadsEachGetTheirOwnOutput) {
  TempDir d;
  constexpr int kThreads = 8, kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string name = d / ("T" + std::to_string(t) + "_" + std::to_string(i) + ".RCP");
        platform::OutputTarget target;
        std::FILE* f = nullptr;
        if (platform::open_output(name, nullptr, target, f) != OpenOutputResult::opened) {
          ++failures;
          continue;
        }
        const std::string content = name + "\n";
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        // Every third one fails, as a conversion can.
        if (i % 3 == 2)
          platform::discard_output(target);
        else if (!platform::commit_output(target))
          ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::vector<std::string> want;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRounds; ++i)
      if (i % 3 != 2) want.push_back("T" + std::to_string(t) + "_" + std::to_string(i) + ".RCP");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(d.entries(), want);
  for (const std::string& n : want) EXPECT_EQ(read_file(d / n), d / n + "\n");
}

TEST(Platform, CleanupRegistryHoldsManyPathsFromManyThreads) {
  constexpr int kThreads = 8, kEach = 16;
  std::vector<std::vector<int>> slots(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) slots[static_cast<std::size_t>(t)].push_back(platform::register_cleanup_path("/nonexistent/x"));
    });
  for (auto& th : threads) th.join();
  std::set<int> distinct;
  for (const auto& s : slots)
    for (int slot : s) {
      EXPECT_GE(slot, 0);
      distinct.insert(slot);
    }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
  // Full at some point; a freed slot can be taken again.
  std::vector<int> more;
  for (int i = 0; i < 100000; ++i) {
    int s = platform::register_cleanup_path("/nonexistent/y");
    if (s < 0) break;
    more.push_back(s);
  }
  ASSERT_LT(more.size(), 100000u);
  EXPECT_EQ(platform::register_cleanup_path("/nonexistent/z"), -1);
  platform::unregister_cleanup_path(more.back());
  const int again = platform::register_cleanup_path("/nonexistent/z");
  EXPECT_EQ(again, more.back());
  more.back() = again;
  for (int s : more) platform::unregister_cleanup_path(s);
  for (int s : distinct) platform::unregister_cleanup_path(s);
  EXPECT_EQ(platform::register_cleanup_path(""), -1);
}

namespace {

// Runs `body` in a child process and returns its wait status; the child is
// killed after `kill_after` (if set) or at the latest after 20 s.
int in_child(const std::function<void()>& body, std::optional<std::chrono::microseconds> kill_after = std::nullopt,
             int sig = SIGTERM) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    body();
    _exit(0);
  }
  if (kill_after) {
    std::this_thread::sleep_for(*kill_after);
    kill(pid, sig);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

TEST(Platform, SignalRemovesEveryRegisteredFile) {
  TempDir d;
  write_file(d / "keep", "not registered");
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    int status = in_child([&] {
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
          for (int i = 0; i < 10; ++i) {
            const std::string p = d / ("f" + std::to_string(t) + "_" + std::to_string(i));
            write_file(p, "x");
            if (platform::register_cleanup_path(p) < 0) _exit(3);
          }
        });
      for (auto& th : threads) th.join();
      raise(sig);
      _exit(4);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_EQ(d.entries(), std::vector<std::string>{"keep"});
  }
}

TEST(Platform, RandomlyTimedSignalsNeverLeaveATemporaryFile) {
  // Threads open and finish outputs without pause while the process is
  // ended at a random moment; most of their time is spent creating,
  // renaming and removing temporary files.
  TempDir d;
  std::mt19937 random(12345);
  for (int round = 0; round < 40; ++round) {
    const int sig = (round % 3 == 0) ? SIGINT : (round % 3 == 1) ? SIGTERM : SIGHUP;
    const auto delay = std::chrono::microseconds(2000 + random() % 15000);
    int status = in_child(
        [&] {
          std::vector<std::thread> threads;
          for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
              const std::string name = d / ("OUT" + std::to_string(t) + ".RCP");
              for (int i = 0;; ++i) {
                platform::OutputTarget target;
                std::FILE* f = nullptr;
                if (platform::open_output(name, nullptr, target, f) != OpenOutputResult::opened) _exit(3);
                std::fputs("x", f);
                std::fclose(f);
                if (i % 2)
                  platform::commit_output(target);
                else
                  platform::discard_output(target);
              }
            });
          for (auto& th : threads) th.join();
        },
        delay, sig);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "round " << round << " status " << status;
    for (const std::string& n : d.entries())
      ASSERT_EQ(n.rfind("OUT", 0), 0u) << "round " << round << " left " << n;
  }
}

// ---- The key wait, through the real binary on a pseudo-terminal ----

namespace {

const char kPromptUtf8[] = "何かキーを押して下さい。\n";

// A song whose track 1 holds an event of code 0x82, which cannot be
// interpreted: the program warns and waits for a key.
struct KeyWaitSong {
  TempDir dir;
  // An uninterpretable event, or an unsupported TX parameter change (whose
  // warning shows the prompt itself).
  explicit KeyWaitSong(bool tx = false) {
    SeqSong song;
    song.tracks[0] = tx ? ev(0xB2, 3, 3, 0, 1, 2) : ev(0x82, 3, 1, 2, 3, 4, 5, 6);
    write_file(dir / "SONG.SEQ", song.bytes());
    write_file(dir / "rhythm.tbl", default_rhythm_table());
  }
};

// sqrp with standard input on a pseudo-terminal that is its controlling
// terminal, under a UTF-8 locale; standard output on the same terminal or in
// a file.
PtyOptions on_terminal(const std::string& cwd, const std::vector<std::string>& args, bool stdin_read_write,
                       bool stdout_on_terminal) {
  const Env utf8 = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"SQRP_CONSOLE_ENCODING", std::nullopt}};
  return {cwd, args, utf8, stdin_read_write, stdout_on_terminal};
}

}  // namespace

TEST(Platform, KeyWaitPromptsWhereThePersonLooks) {
  struct Case {
    const char* what;
    bool quiet, stdin_read_write, stdout_on_terminal, tx;
  };
  // Whoever writes it, the person at the terminal sees the prompt exactly once.
  const Case cases[] = {
      {"-d, all on the terminal", true, true, true, false},
      {"-d, input read-only", true, false, true, false},
      {"output redirected", false, true, false, false},
      {"output redirected, input read-only", false, false, false, false},
      {"the dump of an event on the terminal", false, true, true, false},
      {"a TX warning that shows the prompt on the terminal", false, true, true, true},
      {"a TX warning with -d", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyWaitSong song(c.tx);
    std::vector<std::string> args = {"SONG"};
    if (c.quiet) args.push_back("-d");
    PtyRun run(on_terminal(song.dir.path, args, c.stdin_read_write, c.stdout_on_terminal));
    ASSERT_TRUE(run.wait_until_waiting()) << "the program never waited for a key";
    const std::string shown = run.terminal();
    const std::size_t first = shown.find(kPromptUtf8);
    EXPECT_NE(first, std::string::npos) << shown;
    EXPECT_EQ(shown.find(kPromptUtf8, first + 1), std::string::npos) << "the prompt twice: " << shown;
    if (!c.stdout_on_terminal) {
      EXPECT_EQ(run.out_file().find(kPromptUtf8), std::string::npos) << "prompt in the output file";
    }
    // An arrow key: three bytes, all taken by the one key press.
    run.type("\x1b[A");
    ASSERT_TRUE(run.wait_for_exit()) << "the key did not end the wait";
    EXPECT_EQ(run.status(), 0);
    EXPECT_TRUE(run.echo_on());
    EXPECT_EQ(hex(run.unread_input()), "") << "part of the key is left for the shell";
    EXPECT_EQ(check_structure(read_file(song.dir / "SONG.RCP")), "");
  }
}

TEST(Platform, KeyWaitEndedBySignalRestoresTheTerminal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    KeyWaitSong song;
    const std::vector<std::string> before = song.dir.entries();
    PtyRun run(on_terminal(song.dir.path, {"SONG", "-d"}, true, true));
    ASSERT_TRUE(run.wait_until_waiting());
    run.signal(sig);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.status(), -sig);
    EXPECT_TRUE(run.echo_on()) << "the terminal is left without echo";
    EXPECT_EQ(song.dir.entries(), before);
  }
}
