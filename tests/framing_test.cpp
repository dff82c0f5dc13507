// Output framing in-process (empty track blocks, the in-place rewrites of the
// header and of track headers, short writes), the input record layout, and
// whole-record reading through the real binary on songs cut short.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "rcp/rcp_writer.h"
#include "seq/seq_reader.h"
#include "seq/seq_records.h"
#include "support.h"

using namespace test;

namespace {

sqrp::OutputSink sink_of(TestOutput& output, bool positioned) {
  output.positioned = positioned;
  return output.sink();
}

// A writer to an output in memory, with the messages captured (Shift-JIS,
// as when redirected).
struct Framing {
  TestOutput output;
  CapturedReport captured;
  sqrp::Report report{captured.sink()};
  sqrp::RcpWriter writer;
  sqrp::RcpHeader rcp_header;
  // positioned: the output offers writes at an offset, as the program's file output does.
  explicit Framing(bool positioned = false) : writer(sink_of(output, positioned), report) {}
  Framing(const Framing&) = delete;
  Framing& operator=(const Framing&) = delete;
  std::string file() const { return output.text(); }
  std::string err() const { return captured.err; }
  void put(const std::string& bytes) {
    ASSERT_TRUE(writer.write_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
  }
  // The file holds `content` and the writer stands at `position`, as while a
  // track is written into a file already that long.
  void prepare(const std::string& content, std::size_t position) {
    output.bytes.assign(content.begin(), content.end());
    put(content.substr(0, position));
  }
};

const std::string kWriteFailed = sjis("ファイルに書き込めません（警告）。\n");
const std::string kEndMark = "\xFE\xFE\xFE\xFE";

// The 48 bytes of empty track n: length 48 (30 00), the number, rhythm flag
// 0, channel 0, key offset 0x80, step offset 0, mode 0, 36 spaces, end mark.
std::string empty_block(int n) {
  return std::string("\x30\x00", 2) + static_cast<char>(n) + std::string("\x00\x00\x80\x00\x00", 5) + std::string(36, ' ') +
         kEndMark;
}

// A header image in which every byte differs from its neighbours.
void fill_header(sqrp::RcpHeader& h) {
  for (std::size_t i = 0; i < h.bytes.size(); ++i) h.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
}
std::string header_bytes(const sqrp::RcpHeader& h) { return std::string(h.bytes.begin(), h.bytes.end()); }

}  // namespace

TEST(Framing, EmptyTrackBlocks) {
  Framing f;
  std::string want;
  for (int n = 10; n <= 18; ++n) {
    ASSERT_TRUE(f.writer.write_empty_track(n));
    want += empty_block(n);
    EXPECT_EQ(f.writer.position(), want.size());
    EXPECT_EQ(f.output.position, want.size());
  }
  EXPECT_EQ(f.file(), want);
  EXPECT_EQ(f.file().size(), 9u * 48);
  EXPECT_EQ(f.err(), "");
}

TEST(Framing, HeaderRewriteWithReturnLeavesThePositionUnchanged) {
  Framing f;
  f.prepare(std::string(1414, '\0') + std::string(100, 'x'), 1450);  // inside track 1, as while a track is written
  fill_header(f.rcp_header);
  ASSERT_TRUE(f.writer.rewrite_header(f.rcp_header, true));
  EXPECT_EQ(f.writer.position(), 1450u);
  EXPECT_EQ(f.output.position, 1450u);
  // The next bytes go where the track was being written, without a gap.
  f.put("YZ");
  std::string file = f.file();
  ASSERT_EQ(file.size(), 1514u);
  EXPECT_EQ(file.substr(0, 1414), header_bytes(f.rcp_header));
  EXPECT_EQ(file.substr(1414, 36), std::string(36, 'x'));
  EXPECT_EQ(file.substr(1450, 2), "YZ");
  EXPECT_EQ(file.substr(1452), std::string(62, 'x'));
  EXPECT_EQ(f.err(), "");
}

TEST(Framing, HeaderRewriteWithoutReturnEndsAfterTheHeader) {
  Framing f;
  f.put(std::string(1414, '\0'));
  for (int n = 10; n <= 18; ++n) ASSERT_TRUE(f.writer.write_empty_track(n));
  fill_header(f.rcp_header);
  ASSERT_TRUE(f.writer.rewrite_header(f.rcp_header, false));
  EXPECT_EQ(f.writer.position(), 1414u);
  EXPECT_EQ(f.output.position, 1414u);
  std::string file = f.file();
  ASSERT_EQ(file.size(), 1414u + 9 * 48);
  EXPECT_EQ(file.substr(0, 1414), header_bytes(f.rcp_header));
  EXPECT_EQ(file.substr(1414, 48), empty_block(10));
}

TEST(Framing, PatchTrackHeaderWritesTheLittleEndianLengthAndReturnsToTheEnd) {
  // Lengths below and above 256, and the largest block a length can hold.
  for (std::uint16_t length : {std::uint16_t{56}, std::uint16_t{0x1234}, std::uint16_t{65532}}) {
    SCOPED_TRACE(length);
    Framing f;
    f.put(std::string(1414, '\0'));
    const std::uint64_t start = f.writer.position();
    sqrp::RcpTrackHeader h;
    for (std::size_t i = 0; i < h.bytes.size(); ++i) h.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::string before(h.bytes.begin(), h.bytes.end());
    f.put(before);
    f.put(std::string("\x90\x01\x02\x03\x91\x04\x05\x06", 8) + kEndMark);
    const std::uint64_t end = f.writer.position();
    ASSERT_TRUE(f.writer.patch_track_header(start, h, length));
    EXPECT_EQ(f.writer.position(), end);
    EXPECT_EQ(f.output.position, end);
    std::string file = f.file();
    ASSERT_EQ(file.size(), static_cast<std::size_t>(end));
    EXPECT_EQ(static_cast<std::uint8_t>(file[1414]), length & 0xFF);
    EXPECT_EQ(static_cast<std::uint8_t>(file[1415]), length >> 8);
    EXPECT_EQ(file.substr(1416, 42), before.substr(2)) << "the rest of the header is written again as it was";
    EXPECT_EQ(file.substr(1458), std::string("\x90\x01\x02\x03\x91\x04\x05\x06", 8) + kEndMark);
    EXPECT_EQ(h.length(), length);
  }
}

TEST(Framing, ShortWritesAreReportedAndFailTheStep) {
  // write_limit: bytes at or past this offset cannot be written.
  struct Case {
    const char* what;
    long long limit;
    bool expected;  // the step's result
  };
  auto run_empty_track = [](Framing& f) { return f.writer.write_empty_track(12); };
  for (const Case& c : {Case{"empty track, nothing fits", 0, false}, Case{"empty track, header only", 44, false},
                        Case{"empty track, one byte short", 47, false}, Case{"empty track, exactly room", 48, true}}) {
    SCOPED_TRACE(c.what);
    Framing f;
    f.output.write_limit = c.limit;
    EXPECT_EQ(run_empty_track(f), c.expected);
    EXPECT_EQ(f.err(), c.expected ? "" : kWriteFailed);
    if (c.expected) {
      EXPECT_EQ(f.file(), empty_block(12));
    }
  }
  for (bool back : {true, false}) {
    for (long long limit : {1413LL, 1000LL, 1414LL}) {
      SCOPED_TRACE(std::string(back ? "header with return, limit " : "header without return, limit ") +
                   std::to_string(limit));
      Framing f;
      f.put(std::string(1414 + 48, '\0'));
      f.output.write_limit = limit;
      fill_header(f.rcp_header);
      bool expected = limit >= 1414;
      EXPECT_EQ(f.writer.rewrite_header(f.rcp_header, back), expected);
      EXPECT_EQ(f.err(), expected ? "" : kWriteFailed);
      if (back && expected) {
        EXPECT_EQ(f.writer.position(), 1414u + 48);
      }
      // After a refused write the output is lost: nothing more is written
      // and nothing more is reported.
      EXPECT_EQ(f.writer.lost(), !expected);
      if (!expected) {
        const std::size_t writes = f.output.write_offsets.size();
        EXPECT_FALSE(f.writer.write_empty_track(10));
        EXPECT_EQ(f.output.write_offsets.size(), writes);
        EXPECT_EQ(f.err(), kWriteFailed);
      }
    }
  }
  {
    SCOPED_TRACE("track header patch");
    Framing f;
    f.put(std::string(1414 + 48, '\0'));
    f.output.write_limit = 1414 + 43;
    sqrp::RcpTrackHeader h;
    EXPECT_FALSE(f.writer.patch_track_header(1414, h, 48));
    EXPECT_EQ(f.err(), kWriteFailed);
  }
}

// The program's file output writes headers in place at their offset: the
// buffered bytes go out first, the position stays at the end, and a refused
// write is reported once like any other.
TEST(Framing, HeadersArePatchedInPlaceWhenTheOutputCan) {
  {
    SCOPED_TRACE("track header and song header");
    Framing f(true);
    fill_header(f.rcp_header);
    f.put(std::string(1414, '\0'));
    sqrp::RcpTrackHeader h = sqrp::make_track_header(1, 0, 0, 0, {});
    ASSERT_TRUE(f.writer.write(h));
    f.put(kEndMark);
    ASSERT_TRUE(f.writer.patch_track_header(1414, h, 48));
    ASSERT_TRUE(f.writer.rewrite_header(f.rcp_header, false));
    EXPECT_EQ(f.writer.position(), 1414u + 48);
    EXPECT_EQ(f.output.writes, 3) << "no write or seek there and back";
    ASSERT_EQ(f.output.positioned_writes.size(), 2u);
    EXPECT_EQ(f.output.positioned_writes[0], (std::pair<long long, int>{1414, 1}));
    EXPECT_EQ(f.output.positioned_writes[1], (std::pair<long long, int>{0, 2}));
    std::string track = std::string(h.bytes.begin(), h.bytes.end()) + kEndMark;
    EXPECT_EQ(track.substr(0, 2), std::string("\x30\x00", 2));
    EXPECT_EQ(f.file(), header_bytes(f.rcp_header) + track);
    EXPECT_EQ(f.err(), "");
  }
  for (bool header : {false, true}) {
    SCOPED_TRACE(header ? "song header refused" : "track header refused");
    Framing f(true);
    f.output.refuse_positioned = true;
    f.put(std::string(1414 + 48, '\0'));
    sqrp::RcpTrackHeader h;
    EXPECT_FALSE(header ? f.writer.rewrite_header(f.rcp_header, true) : f.writer.patch_track_header(1414, h, 48));
    EXPECT_EQ(f.err(), kWriteFailed);
    EXPECT_TRUE(f.writer.lost());
    EXPECT_FALSE(f.writer.write_empty_track(10));
    EXPECT_EQ(f.err(), kWriteFailed) << "reported once";
  }
}

TEST(Framing, EmptyTracksGoOutTogether) {
  Framing f;
  ASSERT_TRUE(f.writer.write_empty_tracks(10, 18));
  std::string want;
  for (int n = 10; n <= 18; ++n) want += empty_block(n);
  EXPECT_EQ(f.file(), want);
  EXPECT_EQ(f.output.flushes, 1);
}

TEST(Framing, RecordsAreReadWhole) {
  std::FILE* input = std::tmpfile();
  ASSERT_EQ(std::fwrite("abcdefghijk", 1, 11, input), 11u);
  std::rewind(input);
  {
    sqrp::SeqReader reader(input);
    std::array<std::uint8_t, 8> buf{};
    EXPECT_TRUE(reader.read_bytes(buf));
    EXPECT_EQ(std::string(buf.begin(), buf.end()), "abcdefgh");
    EXPECT_FALSE(reader.read_bytes(buf)) << "3 bytes left of an 8-byte record";
    EXPECT_FALSE(reader.read_bytes(std::span(buf).first(1)));
  }
  std::fclose(input);
  // Without a file there is nothing to read.
  sqrp::SeqReader none(static_cast<std::FILE*>(nullptr));
  std::array<std::uint8_t, 1> one{};
  EXPECT_FALSE(none.read_bytes(one));
}

TEST(Framing, SeqRecordOffsets) {
  sqrp::SeqHeader h;
  for (std::size_t i = 0; i < h.bytes.size(); ++i) h.bytes[i] = static_cast<std::uint8_t>(i % 251 + 1);
  for (int k = 0; k <= 8; ++k) {
    SCOPED_TRACE(k);
    sqrp::SeqTrackRecord normal = h.track_record(k, false), towns = h.track_record(k, true);
    for (std::size_t i = 0; i < 29; ++i) {
      std::size_t at = 104 + 29 * static_cast<std::size_t>(k) + i;
      EXPECT_EQ(normal.bytes[i], h.bytes[at]);
      std::size_t towns_at = 440 + 29 * static_cast<std::size_t>(k) + i;
      // The rhythm track's FM-Towns record runs 4 bytes past the header.
      EXPECT_EQ(towns.bytes[i], towns_at < 697 ? h.bytes[towns_at] : 0);
    }
  }
  EXPECT_EQ(h.track_record(8, true).channel(), h.bytes[672]);
  // Levels of a pattern step, taken from the byte table: slot 1 is byte 0
  // bit 0 and byte 1 bits 7-6; slot 6 is byte 2 bits 1-0 and byte 3 bit 7;
  // slot 9 is byte 3 bit 0 and byte 4 bits 7-6; bits 6-4 of byte 0 are not read.
  sqrp::SeqPatternStep s;
  s.bytes = {0x71, 0x80, 0x02, 0x81, 0x40, 0x09};
  std::array<int, 12> want = {0, 6, 0, 0, 0, 0, 5, 0, 0, 5, 0, 0};
  for (int slot = 0; slot < 12; ++slot) EXPECT_EQ(s.level(slot), want[static_cast<std::size_t>(slot)]) << slot;
  EXPECT_EQ(s.step(), 9);
  EXPECT_FALSE(s.is_end());
  s.bytes[0] = 0x80;
  EXPECT_TRUE(s.is_end());
  EXPECT_FALSE(s.is_section_end());
  s.bytes[0] = 0xFF;
  EXPECT_TRUE(s.is_section_end());
}

namespace {

std::string repeat(const std::string& s, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

// What a run shows up to and including the header display of a song with an
// empty title and a comment of zero bytes.
std::string through_header_utf8() {
  std::string s = banner_utf8() + "芸達者ファイル名:SONG.SEQ\nＲＣＭファイル名:SONG.RCP\n変換開始\n";
  s += "タイトル：\nコメント：" + std::string(29, '\0');
  for (int line = 1; line < 9; ++line) s += "\n" + std::string(10, ' ') + std::string(29, '\0');
  return s + "\n";
}
const std::string kProgress = std::string(".........\b\b\b\b\b\b\b\b\b");

struct Outcome {
  RunResult run;
  std::set<std::string> files;
};
Outcome convert_bytes(const Bytes& song, const std::vector<std::string>& extra = {}, long long size_limit = -1) {
  SongFolder dir(song);
  RunOptions o;
  o.file_size_limit = size_limit;
  o.env["SQRP_CONSOLE_ENCODING"] = std::nullopt;
  std::vector<std::string> args = {"SONG"};
  args.insert(args.end(), extra.begin(), extra.end());
  Outcome r{dir.run(args, o), {}};
  auto e = dir.entries();
  r.files = {e.begin(), e.end()};
  return r;
}

}  // namespace

TEST(Framing, SongsCutShortFailAtTheRecordThatIsMissing) {
  const Bytes header = SeqSong{}.header;
  const Bytes head_half = Bytes(6, '\x01'), step = step_record({}, 4);
  const Bytes section_end = Bytes("\xFF\0\0\0\0\0", 6);
  const Bytes track_ends = repeat(ev(0xFF), 8);
  const std::string ended_at_head = "先頭で終わってしまいました。\n";
  const std::string load_failed = "リズムパターンの読み込みに失敗しました。\n";
  struct Case {
    const char* what;
    Bytes song;
    std::string out_utf8, err_utf8;
  };
  const std::string after_header = through_header_utf8() + kProgress + "｡";
  const std::vector<Case> cases = {
      // The header step names the song and its size.
      {"header one byte short", header.substr(0, 696), through_header_utf8().substr(0, through_header_utf8().find("タイトル")),
       "ファイル<SONG.SEQ>は696バイトしかないので、芸達者のデータには短すぎます。\n"},
      {"nothing after the header", header, after_header + ended_at_head, load_failed},
      {"half a head record", header + head_half.substr(0, 3), after_header + ended_at_head, load_failed},
      {"first half of a head only", header + head_half, after_header + ended_at_head, load_failed},
      {"second half of a head cut", header + head_half + head_half.substr(0, 5), after_header + ended_at_head,
       load_failed},
      {"step record cut", header + head_half + head_half + step + step.substr(0, 5), after_header,
       "リズムパターンの途中で終わってしまいました。\n" + load_failed},
      // Inside a track section: the track, the offset of the event cut short
      // (697 + 6 for track 1, 56 more for track 8) and the song's size.
      {"event of track 1 cut", header + section_end + ev(0x3C, 1, 1, 1).substr(0, 7), after_header,
       "曲がトラック1の途中で終わっています。（703バイト目まで、全710バイト）\n"},
      {"end event of track 8 cut", header + section_end + repeat(ev(0xFF), 7) + ev(0xFF).substr(0, 7),
       after_header + repeat("｡", 7), "曲がトラック8の途中で終わっています。（759バイト目まで、全766バイト）\n"},
      {"track 2 missing", header + section_end + ev(0xFF), after_header + "｡",
       "曲がトラック2の途中で終わっています。（711バイト目まで、全711バイト）\n"},
      {"rhythm sequence entry cut", header + section_end + track_ends + "\x01", after_header + repeat("｡", 8),
       "ファイルが読み込めません。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome r = convert_bytes(c.song);
    EXPECT_EQ(r.run.status, 1);
    EXPECT_EQ(r.run.out, sjis(c.out_utf8));
    EXPECT_EQ(r.run.err, sjis(c.err_utf8));
    EXPECT_EQ(r.files, (std::set<std::string>{"SONG.SEQ", "rhythm.tbl"})) << "no output is left";
  }
  // The message for a file end where a head is expected is a progress
  // message: -d silences it, not the error line.
  Outcome quiet = convert_bytes(header, {"-d"});
  EXPECT_EQ(quiet.run.status, 1);
  EXPECT_EQ(quiet.run.out, sjis(banner_utf8()));
  EXPECT_EQ(quiet.run.err, sjis(load_failed));
}

TEST(Framing, TheSmallestCompleteSongConverts) {
  // The sections of a song without patterns or events, each ending exactly
  // where it must: 697 + 6 + 8 * 8 + 2 bytes.
  const Bytes song = SeqSong{}.header + Bytes("\xFF\0\0\0\0\0", 6) + repeat(ev(0xFF), 8) + Bytes("\xFF\0", 2);
  ASSERT_EQ(song.size(), 769u);
  Outcome r = convert_bytes(song);
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_EQ(r.run.out, sjis(through_header_utf8() + kProgress + repeat("｡", 9) + "正常終了\n"));
}

// A song that is cut short in track 8 on a disk that holds only the first
// two tracks: the write of track 3 fails before the cut is reached, so the
// failed write is what is said, as when each step is written in turn; with
// room enough the cut is.
TEST(Framing, ASongCutShortOnAFullDiskFailsAtTheFirstStepThatDoesNotFit) {
  SKIP_ON_WINDOWS_BINARY("a file size limit (RLIMIT_FSIZE) is POSIX");
  const Bytes song = SeqSong{}.header + Bytes("\xFF\0\0\0\0\0", 6) + repeat(ev(0xFF), 7) + ev(0xFF).substr(0, 7);
  const std::string cut = "曲がトラック8の途中で終わっています。（759バイト目まで、全766バイト）\n";
  struct Case {
    long long limit;
    std::string out_utf8, err;
  };
  for (const Case& c : {Case{1514, through_header_utf8() + kProgress + "｡" + "｡｡", kWriteFailed},
                        Case{1000, through_header_utf8(), kWriteFailed},
                        Case{100000, through_header_utf8() + kProgress + "｡" + repeat("｡", 7), sjis(cut)},
                        Case{-1, through_header_utf8() + kProgress + "｡" + repeat("｡", 7), sjis(cut)}}) {
    SCOPED_TRACE(c.limit);
    Outcome r = convert_bytes(song, {}, c.limit);
    EXPECT_EQ(r.run.status, 1);
    EXPECT_EQ(r.run.err, c.err);
    EXPECT_EQ(r.run.out, sjis(c.out_utf8));
    EXPECT_EQ(r.files, (std::set<std::string>{"SONG.SEQ", "rhythm.tbl"})) << "no output is left";
  }
}

TEST(Framing, FullDiskFailsTheStepThatWritesPastIt) {
  SKIP_ON_WINDOWS_BINARY("a file size limit (RLIMIT_FSIZE) is POSIX");
  // Each melody track of this song is an empty block of 48 bytes after the
  // 1414-byte header. With room for 1514 bytes, tracks 1 and 2 fit (up to
  // 1510) and the header of track 3 does not: that step reports the write
  // and fails, so the marks stop after the header's and two tracks'.
  // With room for 1000 bytes the header itself cannot be written.
  struct Case {
    long long limit;
    std::string out_utf8;
  };
  for (const Case& c : {Case{1514, through_header_utf8() + kProgress + "｡" + "｡｡"}, Case{1000, through_header_utf8()}}) {
    SCOPED_TRACE(c.limit);
    Outcome r = convert_bytes(SeqSong{}.bytes(), {}, c.limit);
    EXPECT_EQ(r.run.status, 1);
    EXPECT_EQ(r.run.err, kWriteFailed);
    EXPECT_EQ(r.run.out, sjis(c.out_utf8));
    EXPECT_EQ(r.files, (std::set<std::string>{"SONG.SEQ", "rhythm.tbl"})) << "no output is left";
  }
}
