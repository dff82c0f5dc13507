// Inputs that once made the program go wrong, kept in tests/regressions/ and
// each named for its fault.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace test;

namespace {

Bytes regression(const std::string& name) {
  const Bytes b = read_file(std::string(SQRP_SOURCE_DIR "/tests/regressions/") + name);
  EXPECT_FALSE(b.empty()) << name;
  return b;
}

const std::string kWriteWarning = "ファイルに書き込めません（警告）。\n";

}  // namespace

// With descriptor 0 closed, the song file took its number and the key wait
// after a data warning read one byte of the song, shifting every later event.
TEST(Regressions, ClosedStdinReadSongAsKey) {
  const Bytes song = regression("closed-stdin-read-song-as-key.seq");
  ASSERT_GT(song.size(), 4096u);
  Converted reference = convert_song(song);
  expect_converted(reference);
  RunOptions closed;
  closed.stdin_path = "";  // descriptor 0 really closed
  Converted c = convert_song(song, {}, {}, closed);
  expect_converted(c);
  EXPECT_EQ(c.run.err, reference.run.err);
  EXPECT_EQ(c.run.err, sjis("1トラックの1小節目に解釈不能のデータがあります。\n"));
  EXPECT_EQ(hex(c.rcp), hex(reference.rcp));
}

// A disk that refused buffered bytes surfaced only when the file was closed,
// after the steps that wrote them had reported success.
TEST(Regressions, FullDiskRefusedWriteAtFlush) {
  SKIP_ON_WINDOWS_BINARY("a file size limit (RLIMIT_FSIZE) is POSIX");
  const Bytes song = regression("full-disk-refused-write-at-flush.seq");
  // Room for the header and two empty melody tracks: track 3's block fails.
  RunOptions o;
  o.file_size_limit = 1414 + 2 * 48 + 4;
  Converted c = convert_song(song, {}, {}, o);
  expect_failed(c);
  EXPECT_EQ(c.run.err, sjis(kWriteWarning));
  // The progress marks stop after the header's and those of tracks 1 and 2.
  const std::string dots = ".........\b\b\b\b\b\b\b\b\b";
  const std::size_t p = c.run.out.find(dots);
  ASSERT_NE(p, std::string::npos);
  EXPECT_EQ(c.run.out.substr(p + dots.size()), "\xA1\xA1\xA1");
}

// A UTF-8 console showed the zero bytes of the song's title as they were,
// which pagers and terminals show as ^@ or not at all.
TEST(Regressions, Utf8ConsoleZeroBytesInTitle) {
  const Bytes song = regression("utf8-console-zero-bytes-in-title.seq");
  RunOptions o;
  o.env["SQRP_CONSOLE_ENCODING"] = "utf-8";
  Converted c = convert_song(song, {}, {}, o);
  expect_converted(c);
  EXPECT_EQ(c.run.out.find('\0'), std::string::npos);
  EXPECT_NE(c.run.out.find("タイトル：A\n"), std::string::npos) << "the title ends at its first zero byte";
  // In Shift-JIS the comment's zero bytes still pass as they are.
  Converted sjis_run = convert_song(song);
  expect_converted(sjis_run);
  EXPECT_NE(sjis_run.run.out.find(std::string(29, '\0')), std::string::npos);
}
