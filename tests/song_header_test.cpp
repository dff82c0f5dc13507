// The song header: key and tempo rules, the memo layout, the header that is
// written first (in-process) and the header of a finished file (end to end).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <memory>

#include "convert/conversion.h"
#include "cli/command_line.h"
#include "rcp/song_header.h"
#include "seq/seq_reader.h"
#include "support.h"
#include "tables/rhythm_table.h"

using namespace test;

namespace {

std::string bytes_of(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A comment of 261 bytes with no Shift-JIS lead-byte values: "A".."Z" repeated.
std::string plain_comment() {
  std::string c(261, ' ');
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<char>('A' + i % 26);
  return c;
}

// The memo is filled with spaces before the comment is laid out in it.
std::string lay_out(const std::string& comment) {
  std::uint8_t memo[336];
  std::fill(std::begin(memo), std::end(memo), std::uint8_t{' '});
  sqrp::lay_out_memo(std::span<const std::uint8_t, 261>(reinterpret_cast<const std::uint8_t*>(comment.data()), 261),
                     std::span<std::uint8_t, 336>(memo));
  return bytes_of(memo, sizeof memo);
}

// The memo for comment bytes placed at the given output positions, every
// other position a space; zero bytes show as spaces.
std::string memo_with(const std::string& comment, const std::vector<std::pair<std::size_t, std::size_t>>& runs) {
  // runs: (first input byte, first output position) of each stretch, in order.
  std::string memo(336, ' ');
  for (std::size_t r = 0; r < runs.size(); ++r) {
    std::size_t end = r + 1 < runs.size() ? runs[r + 1].first : comment.size();
    for (std::size_t i = runs[r].first; i < end; ++i) {
      char c = comment[i];
      memo.at(runs[r].second + (i - runs[r].first)) = c == '\0' ? ' ' : c;
    }
  }
  return memo;
}

}  // namespace

TEST(SongHeaderRules, KeyTable) {
  // p = index / 2: p for 0-7, p + 1 for 8-14; 0x10 more for odd indexes.
  for (int index = 0; index < 30; ++index) {
    int p = index / 2;
    int want = (p <= 7 ? p : p + 1) + (index % 2 ? 0x10 : 0);
    EXPECT_EQ(sqrp::output_key(static_cast<std::uint8_t>(index)), want) << index;
  }
  EXPECT_EQ(sqrp::output_key(15), 0x17);
  EXPECT_EQ(sqrp::output_key(16), 0x09);
  for (int index : {30, 31, 100, 255}) EXPECT_EQ(sqrp::output_key(static_cast<std::uint8_t>(index)), 0) << index;
}

TEST(SongHeaderRules, TempoBeforeLimiting) {
  struct Case {
    int timebase, tempo;
    bool c;
    int want;
  };
  const Case cases[] = {
      {24, 121, false, 60},  {96, 100, false, 200}, {48, 130, false, 130}, {24, 121, true, 121},
      {96, 128, false, 256}, {96, 255, false, 510}, {120, 100, false, 250}, {72, 255, false, 382},
      {30, 200, false, 125}, {0, 100, false, 0},    {24, 1, false, 0},      {96, 200, true, 200},
      {255, 255, false, 1354},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sqrp::output_tempo(static_cast<std::uint8_t>(c.timebase), static_cast<std::uint8_t>(c.tempo), c.c), c.want)
        << c.timebase << " " << c.tempo << " " << c.c;
}

TEST(MemoLayout, Cases) {
  const std::string plain = plain_comment();

  std::string lead_at_27 = plain;  // あ (82 A0) starting in the last column
  lead_at_27[27] = '\x82';
  lead_at_27[28] = '\xA0';

  std::string trail_at_27 = plain;  // ぁ (82 9F): its second byte, 9F, is in the lead range
  trail_at_27[26] = '\x82';
  trail_at_27[27] = '\x9F';

  std::string two_moves = plain;  // 日 (93 FA) at 27 and again where the next line ends
  two_moves[27] = '\x93';
  two_moves[28] = '\xFA';
  two_moves[54] = '\x93';  // after one move byte 54 stands at position 55
  two_moves[55] = '\xFA';

  std::string pairs_from_0(261, '\x81');  // characters 81 81 from byte 0: byte 27 is a second byte
  std::string pairs_from_1 = "x" + std::string(260, '\x81');  // from byte 1: byte 27 begins one

  std::string zeros_inside = plain;
  zeros_inside[0] = '\0';
  zeros_inside[27] = '\0';
  zeros_inside[260] = '\0';

  struct Case {
    const char* what;
    std::string comment;
    std::string want;
  };
  const Case cases[] = {
      {"261 zero bytes", std::string(261, '\0'), std::string(336, ' ')},
      {"no lead bytes", plain, memo_with(plain, {{0, 0}})},
      {"lead byte at column 27", lead_at_27, memo_with(lead_at_27, {{0, 0}, {27, 28}})},
      {"second byte at column 27", trail_at_27, memo_with(trail_at_27, {{0, 0}})},
      {"two moves, every byte placed", two_moves, memo_with(two_moves, {{0, 0}, {27, 28}, {54, 56}})},
      {"character boundaries from byte 0", pairs_from_0, memo_with(pairs_from_0, {{0, 0}})},
      {"character boundaries from byte 1", pairs_from_1, memo_with(pairs_from_1, {{0, 0}, {27, 28}})},
      {"zero bytes", zeros_inside, memo_with(zeros_inside, {{0, 0}})},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.comment.size(), 261u) << c.what;
    EXPECT_EQ(hex(lay_out(c.comment)), hex(c.want)) << c.what;
  }
  // The last byte of the comment is placed even after two moves.
  EXPECT_EQ(lay_out(two_moves)[262], two_moves[260]);
}

// ---- convert_song_header in-process ----

namespace {

// The header step of a conversion of `song` with the table loaded so far,
// the output and the messages in memory.
struct HeaderFixture : ::testing::Test {
  CapturedReport captured;  // the table's messages
  sqrp::Report report{captured.sink()};
  sqrp::RhythmTable table = sqrp::empty_rhythm_table();
  TempDir dir;
  std::string input_name = "SONG.SEQ";
  std::unique_ptr<ConversionRig> rig;

  ConversionRig& prepare(const Bytes& song_bytes, sqrp::ConversionOptions options = {}, bool messages_on = true) {
    rig = std::make_unique<ConversionRig>(song_bytes, table, options, messages_on);
    rig->conversion.input_name = input_name;
    return *rig;
  }
  bool convert(const Bytes& song_bytes) {
    prepare(song_bytes);
    return sqrp::convert_song_header(rig->conversion);
  }
  std::string out() const { return captured.out + (rig ? rig->captured.out : ""); }
  std::string err() const { return captured.err + (rig ? rig->captured.err : ""); }
  std::string written() const { return rig ? rig->file() : ""; }
};

}  // namespace

TEST_F(HeaderFixture, ProvisionalRhythmDefinitionsComeFromTheFirst32LinesInOrder) {
  write_file(dir / "r.tbl", rhythm_table({{"Kick", 1, 36}, {"TwelveChars!", 2, 38}, {"ThirteenChars", 3, 40}}) +
                                 "\t4 41\n" + "Sn\t5 42\n");
  sqrp::Options options;
  options.rhythm_file_name = dir / "r.tbl";
  auto loaded = testkit::load_rhythm_table(options, report);
  ASSERT_TRUE(loaded.has_value());
  table = *loaded;
  sqrp::count_instrument_usage(table, {69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69});  // counts change nothing yet
  ASSERT_TRUE(convert(SeqSong{}.bytes())) << err();
  std::string file = written();
  ASSERT_EQ(file.size(), 1414u);
  auto def = [&](int i) { return file.substr(0x206 + 16 * static_cast<std::size_t>(i), 16); };
  const std::string z2(2, '\0');
  EXPECT_EQ(def(0), "Kick        " + z2 + char(36) + char(1));
  EXPECT_EQ(def(1), "TwelveChars!" + z2 + char(38) + char(2));
  EXPECT_EQ(def(2), "ThirteenChar" + z2 + char(40) + char(3));
  EXPECT_EQ(def(3), std::string(12, ' ') + z2 + char(41) + char(4));  // empty name
  EXPECT_EQ(def(4), "Sn          " + z2 + char(42) + char(5));         // two characters, ten spaces
  for (int i = 5; i < 32; ++i) EXPECT_EQ(def(i), std::string(12, ' ') + z2 + z2) << i;  // no line
  EXPECT_EQ(file.substr(0x406, 48), std::string(24, ' ') + std::string(24, '\xF7'));
  EXPECT_EQ(rig->reader.offset(), 697);
}

TEST_F(HeaderFixture, LayoutTestAndItsTwoLines) {
  struct Case {
    std::size_t offset;  // a channel byte of the normal layout
    int value;
    bool towns;
  };
  const Case cases[] = {
      {104, 16, false}, {104, 0xFF, false}, {104 + 29 * 8, 16, false}, {104, 17, true},
      {104 + 29 * 8, 17, true},                                       // the rhythm track's record
      {104 + 29 * 4, 0xFE, true}, {104 + 29 * 3, 0x80, true},
  };
  for (const Case& c : cases) {
    SeqSong song;
    song.set(c.offset, static_cast<std::uint8_t>(c.value));
    ConversionRig fresh(song.bytes(), table, {}, false);
    EXPECT_TRUE(sqrp::convert_song_header(fresh.conversion));
    EXPECT_EQ(fresh.conversion.towns_layout, c.towns) << c.offset << " " << c.value;
    EXPECT_EQ(fresh.captured.out,
              c.towns ? sjis("ＦＭ－Ｔｏｗｎｓのデータです。\n今のところサポートされていません。\n") : "")
        << c.offset << " " << c.value;
    EXPECT_EQ(fresh.captured.err, "");
  }
}

TEST_F(HeaderFixture, ShortOrForeignInputWritesNothing) {
  Bytes short_header = SeqSong{}.header.substr(0, 696);
  EXPECT_FALSE(convert(short_header));
  EXPECT_EQ(out(), "");
  // The song is named with its size: 696 bytes, one short of a header.
  EXPECT_EQ(err(), sjis("ファイル<SONG.SEQ>は696バイトしかないので、芸達者のデータには短すぎます。\n"));
  EXPECT_EQ(written(), "");
}

TEST_F(HeaderFixture, WrongMagicNamesTheInput) {
  SeqSong song;
  song.set_text(0, "SEq");
  input_name = "dir/My Song.SEQ";
  EXPECT_FALSE(convert(song.bytes()));
  EXPECT_EQ(err(), sjis("ファイル<dir/My Song.SEQ>は芸達者のデータではありません。\n"));
  EXPECT_EQ(out(), "");
  EXPECT_EQ(written(), "");
}

TEST_F(HeaderFixture, AFailedWriteIsReported) {
  ConversionRig& r = prepare(SeqSong{}.bytes(), {}, false);
  r.output.write_limit = 1000;
  EXPECT_FALSE(sqrp::convert_song_header(r.conversion));
  EXPECT_EQ(err(), sjis("ファイルに書き込めません（警告）。\n"));
}

TEST_F(HeaderFixture, TempoIsLimitedTo1To255WithAWarning) {
  struct Case {
    int timebase, tempo;
    bool c;
    int want;
    bool warned;
  };
  const Case cases[] = {
      {48, 130, false, 130, false}, {24, 121, false, 60, false}, {96, 127, false, 254, false},
      {96, 128, false, 255, true},  // 256 would wrap to 0
      {96, 130, false, 255, true},  // 260 would wrap to 4
      {24, 1, false, 1, true},      {0, 100, false, 1, true},    {48, 0, false, 1, true},
      {96, 0, true, 1, true},       {24, 255, true, 255, false}, {120, 100, false, 250, false},
      {72, 255, false, 255, true},
  };
  for (const Case& c : cases) {
    sqrp::ConversionOptions options;
    options.timebase_for_midifile = c.c;
    SeqSong song;
    song.set(626, static_cast<std::uint8_t>(c.timebase));
    song.set(655, static_cast<std::uint8_t>(c.tempo));
    ConversionRig fresh(song.bytes(), table, options, false);
    EXPECT_TRUE(sqrp::convert_song_header(fresh.conversion));
    EXPECT_EQ(fresh.conversion.rcp_header.bytes[0x1C1], c.want) << c.timebase << " " << c.tempo << " " << c.c;
    EXPECT_EQ(fresh.conversion.rcp_header.bytes[0x1C0], c.timebase);
    EXPECT_EQ(!fresh.captured.err.empty(), c.warned)
        << c.timebase << " " << c.tempo << " " << c.c << ": " << fresh.captured.err;
  }
}

// ---- End to end ----

namespace {

// The final definition of line `line` of the default table.
std::string final_definition(int line) {
  std::string name = "drum" + std::to_string(line);
  return name + std::string(14 - name.size(), ' ') + char(30 + line) + char(line);
}

}  // namespace

TEST(SongHeaderEndToEnd, HeaderOfAFinishedFileIsComputedFromTheInput) {
  SeqSong song;
  const std::string title = "\x83\x65\x83\x58\x83\x67" + std::string("Song\0x", 6);  // テスト, a zero byte inside
  song.set_text(3, title);
  for (std::size_t i = 3 + title.size(); i < 55; ++i) song.set(i, 'T');  // the rest of the 52 bytes
  std::string comment = plain_comment();
  comment.replace(3, 6, "\x93\xFA\x96\x7B\x8C\xEA");  // 日本語, far from a line end
  comment[100] = '\0';
  song.set_text(365, comment);
  song.set(626, 96);   // timebase
  song.set(655, 100);  // tempo: 100 x 96 / 48
  song.set(656, 15);   // key
  song.set(657, 3);
  song.set(658, 8);
  Pattern p;  // names line 70's instrument in every slot; never called
  p.instruments.fill(69);
  song.patterns = {p};

  Converted r = convert_song(song);
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_EQ(r.run.err, "");
  ASSERT_EQ(check_structure(r.rcp), "");
  ASSERT_EQ(r.rcp.size(), 1414u + 18 * 48);

  std::string want;
  want += std::string("RCM-PC98V2.0(C)COME ON MUSIC\r\n", 30) + std::string(2, '\0');
  want += song.header.substr(3, 52) + std::string(12, ' ');
  want += memo_with(comment, {{0, 0}});
  want += std::string(16, '\x40');
  want += std::string{char(96), char(200), char(3), char(8), char(0x17), char(0)};
  want += std::string(64, '\0');
  // Line 70's instrument is the only one used: lines 2-16, 70, 17-32.
  for (int line = 2; line <= 16; ++line) want += final_definition(line);
  want += final_definition(70);
  for (int line = 17; line <= 32; ++line) want += final_definition(line);
  for (int slot = 0; slot < 8; ++slot) want += std::string(24, ' ') + std::string(24, '\xF7');
  ASSERT_EQ(want.size(), 1414u);
  EXPECT_EQ(hex(r.rcp.substr(0, 1414)), hex(want));
}

TEST(SongHeaderEndToEnd, ConsoleShowsTitleAndCommentAsStored) {
  SeqSong song;
  const std::string title = "\x83\x65\x83\x58\x83\x67";  // テスト, then zero bytes
  song.set_text(3, title);
  std::string comment;
  for (int line = 0; line < 9; ++line) {
    std::string l = "line" + std::to_string(line) + std::string(29, '.');
    l.resize(29);
    comment += l;
  }
  comment[20] = '\0';                                  // shown as a zero byte
  comment.replace(29 * 2, 2, "\x82\xA0");              // あ at the start of line 2
  song.set_text(365, comment);
  Converted r = convert_song(song);
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  std::string want = sjis(banner_utf8() + "芸達者ファイル名:SONG.SEQ\nＲＣＭファイル名:SONG.RCP\n変換開始\n");
  want += sjis("タイトル：") + title + "\n";
  want += sjis("コメント：");
  for (int line = 0; line < 9; ++line) {
    if (line > 0) want += "\n" + std::string(10, ' ');
    want += comment.substr(29 * static_cast<std::size_t>(line), 29);
  }
  want += "\n";
  want += ".........\b\b\b\b\b\b\b\b\b" + std::string(9, '\xA1');  // header and tracks 1 to 8
  want += sjis("正常終了\n");
  EXPECT_EQ(hex(r.run.out), hex(want));
  EXPECT_EQ(r.run.err, "");
}

TEST(SongHeaderEndToEnd, TownsDataShowsTheOtherCommentAndLaysOutTheUsualOne) {
  SeqSong song;
  std::string shown(261, 's');
  shown[0] = 'S';
  song.set_text(104, shown);
  // Bytes 104 to 364 hold the shown comment here; byte 104, the first channel
  // byte of the normal layout, is 'S' (0x53 > 16), so this is FM-Towns data.
  song.set(104 + 29 * 8, 17);
  std::string memo_source(261, 'm');
  song.set_text(365, memo_source);
  shown = song.header.substr(104, 261);

  Converted quiet = convert_song(song, {"-d"});
  ASSERT_EQ(quiet.run.status, 0) << quiet.run.err;
  EXPECT_EQ(quiet.run.out, sjis(banner_utf8() + "ＦＭ－Ｔｏｗｎｓのデータです。\n今のところサポートされていません。\n"));
  EXPECT_EQ(quiet.rcp.substr(0x60, 336), memo_with(memo_source, {{0, 0}}));

  Converted loud = convert_song(song);
  ASSERT_EQ(loud.run.status, 0) << loud.run.err;
  std::string want = sjis(banner_utf8() + "芸達者ファイル名:SONG.SEQ\nＲＣＭファイル名:SONG.RCP\n変換開始\n");
  want += sjis("タイトル：") + "\n";  // an empty title
  want += sjis("ＦＭ－Ｔｏｗｎｓのデータです。\n今のところサポートされていません。\n");
  want += sjis("コメント：");
  for (int line = 0; line < 9; ++line) {
    if (line > 0) want += "\n" + std::string(10, ' ');
    want += shown.substr(29 * static_cast<std::size_t>(line), 29);
  }
  want += "\n";
  EXPECT_EQ(hex(loud.run.out.substr(0, want.size())), hex(want));
}

TEST(SongHeaderEndToEnd, LimitedTempoWarnsOnStandardErrorAndConverts) {
  SeqSong song;
  song.set(626, 96);
  song.set(655, 130);  // 260
  Converted r = convert_song(song, {"-d"});
  EXPECT_EQ(r.run.status, 0);
  EXPECT_NE(r.run.err, "");
  ASSERT_EQ(check_structure(r.rcp), "");
  EXPECT_EQ(static_cast<std::uint8_t>(r.rcp[0x1C1]), 255);

  song.set(626, 24);
  song.set(655, 1);  // 0
  r = convert_song(song, {"-d"});
  EXPECT_EQ(r.run.status, 0);
  EXPECT_NE(r.run.err, "");
  ASSERT_EQ(check_structure(r.rcp), "");
  EXPECT_EQ(static_cast<std::uint8_t>(r.rcp[0x1C1]), 1);

  song.set(655, 0);  // with -c kept as it is: 0, limited to 1
  r = convert_song(song, {"-d", "-c"});
  EXPECT_EQ(r.run.status, 0);
  EXPECT_NE(r.run.err, "");
  EXPECT_EQ(static_cast<std::uint8_t>(r.rcp.at(0x1C1)), 1);
}

TEST(SongHeaderEndToEnd, NotASongIsRefusedAndLeavesNoFile) {
  SeqSong song;
  song.set_text(0, "RCM");
  Converted r = convert_song(song, {"-d"});
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.err, sjis("ファイル<SONG.SEQ>は芸達者のデータではありません。\n"));
  EXPECT_EQ(r.rcp, "");

  SeqSong short_song;
  SongFolder dir(short_song.header.substr(0, 600));
  RunResult s = dir.run({"SONG", "-d"});
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, sjis("ファイル<SONG.SEQ>は600バイトしかないので、芸達者のデータには短すぎます。\n"));
  EXPECT_EQ(s.out, sjis(banner_utf8()));
  EXPECT_FALSE(file_exists(dir / "SONG.RCP"));
}
