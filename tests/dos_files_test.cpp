// Files made on MS-DOS: tables with CR LF line ends and a final Ctrl-Z, and
// names that differ from the ones on disk only in case.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support.h"

using namespace test;

namespace {

// LF line ends turned into CR LF, as a DOS editor saves them.
std::string dos_text(const std::string& unix_text) {
  std::string s;
  for (char c : unix_text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

// A song whose output depends on the rhythm table (names, notes, gates) and on
// the program map of track 1.
SeqSong table_song() {
  SeqSong song;
  Pattern p;
  for (std::size_t i = 0; i < 12; ++i) p.instruments[i] = static_cast<std::uint8_t>(i * 5);
  PatternStep s;
  for (std::size_t i = 0; i < 12; ++i) s.levels[i] = static_cast<std::uint8_t>(1 + i % 7);
  s.step = 24;
  p.steps = {s};
  song.patterns = {p};
  song.sequence = {{1, 96}};
  song.tracks[0] = ev(0xA0, 10, 5) + ev(60, 24, 20, 100);  // a program change, a note
  return song;
}

// 70 lines with varied names and values.
std::string rhythm_lines() {
  std::vector<std::tuple<std::string, int, int>> lines;
  for (int i = 1; i <= 70; ++i) lines.emplace_back("Inst " + std::to_string(i * 7), i % 5 + 1, 20 + i);
  return rhythm_table(lines);
}

// Line i (from 1) maps program i - 1 to 128 - i.
std::string reversed_program_table() {
  std::string s;
  for (int i = 1; i <= 128; ++i) s += std::to_string(129 - i) + "\n";
  return s;
}

Converted run_in(const TempDir& dir, const std::vector<std::string>& args, const RunOptions& extra = {},
                 const std::string& output = "SONG.RCP") {
  RunOptions o = extra;
  o.cwd = dir.path;
  Converted c{run_sqrp(args, o), {}, dir.entries()};
  if (file_exists(dir / output)) c.rcp = read_file(dir / output);
  return c;
}
Converted run_in(const SongFolder& folder, const std::vector<std::string>& args, const RunOptions& extra = {},
                 const std::string& output = "SONG.RCP") {
  return run_in(folder.dir, args, extra, output);
}

}  // namespace

TEST(DosTables, CrLfWithFinalCtrlZReadsLikeItsLfTwin) {
  SongFolder unix_dir(table_song(), false), dos_dir(table_song(), false);
  write_file(unix_dir / "rhythm.tbl", rhythm_lines());
  write_file(unix_dir / "u220.tbl", reversed_program_table());
  write_file(dos_dir / "rhythm.tbl", dos_text(rhythm_lines()) + "\x1A");
  write_file(dos_dir / "u220.tbl", dos_text(reversed_program_table()) + "\x1A");
  Converted a = run_in(unix_dir, {"SONG", "-p1=u220.tbl"});
  Converted b = run_in(dos_dir, {"SONG", "-p1=u220.tbl"});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  ASSERT_EQ(b.run.status, 0) << b.run.err;
  EXPECT_EQ(b.run.err, "");
  EXPECT_EQ(b.run.out, a.run.out);
  ASSERT_EQ(check_structure(b.rcp), "");
  EXPECT_EQ(hex(b.rcp), hex(a.rcp));
  // And the tables were really used: the first definition is line 1 of the
  // rhythm table without a CR in its name, and program 5 became 122.
  EXPECT_EQ(b.rcp.substr(0x206, 16), std::string("Inst 7        ") + char(21) + char(2));
  RcpFile f = parse_rcp(b.rcp);
  ASSERT_FALSE(f.tracks[0].events.empty());
  EXPECT_EQ(f.tracks[0].events[0], e4(0xEC, 10, 122, 0));
}

TEST(DosTables, ErrorLineNumbersCountCrLfLinesOnce) {
  SongFolder dir(table_song(), false);
  write_file(dir / "rhythm.tbl", dos_text("BD\t1 36\nSD\t2 38\nbroken line\nHH\t3 42\n") + "\x1A");
  Converted c = run_in(dir, {"SONG", "-d"});
  EXPECT_EQ(c.run.status, 1);
  EXPECT_EQ(c.run.err, sjis("リズム・テーブルの記述に誤りがあります。（3行目）\n"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl"}));
}

TEST(DosTables, LineLengthsCountCrLfAsOneCharacter) {
  // 78 characters and CR LF: text mode delivers 79 characters, one read. Read
  // byte for byte, the LF would be left over as a blank line 2: an error.
  std::string long_line = "Long\t1 2";
  long_line += std::string(78 - long_line.size(), ' ');
  SongFolder dir(SeqSong{}, false);
  write_file(dir / "rhythm.tbl", long_line + "\r\nNext\t3 4\r\n");
  Converted c = run_in(dir, {"SONG", "-d"});
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.rcp.substr(0x206, 32), std::string("Long          ") + char(2) + char(1) + "Next          " + char(4) + char(3));
}

TEST(DosTables, CtrlZInTheMiddleEndsTheTable) {
  SongFolder dir(SeqSong{}, false);
  // What follows the Ctrl-Z would be an error at line 3 if it were read.
  write_file(dir / "rhythm.tbl", "BD\t1 36\r\nSD\t2 38\r\n\x1Agarbage\r\nHH\t3 42\r\n");
  Converted c = run_in(dir, {"SONG", "-d"});
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.run.err, "");
  EXPECT_EQ(c.rcp.substr(0x206, 48), std::string("BD            ") + char(36) + char(1) + "SD            " + char(38) +
                                         char(2) + std::string(14, ' ') + std::string(2, '\0'));

  // Inside a line too: "HH\t3" then Ctrl-Z leaves "HH\t3", one number, an error at line 3.
  write_file(dir / "rhythm.tbl", "BD\t1 36\r\nSD\t2 38\r\nHH\t3\x1A 42\r\n");
  c = run_in(dir, {"SONG", "-d"});
  EXPECT_EQ(c.run.status, 1);
  EXPECT_EQ(c.run.err, sjis("リズム・テーブルの記述に誤りがあります。（3行目）\n"));

  // A program table cut by Ctrl-Z after 127 lines is short.
  std::string prog = dos_text(reversed_program_table());
  std::size_t cut = 0;
  for (int line = 0; line < 127; ++line) cut = prog.find('\n', cut) + 1;
  write_file(dir / "u220.tbl", prog.substr(0, cut) + "\x1A" + prog.substr(cut));
  write_file(dir / "rhythm.tbl", rhythm_lines());
  c = run_in(dir, {"SONG", "-d", "-p2=u220.tbl"});
  EXPECT_EQ(c.run.status, 1);
  EXPECT_EQ(c.run.err, sjis("プログラムナンバー変換テーブルの行数が足りません。\n"));
}

TEST(DosTables, ALoneCrIsKeptAsACharacter) {
  // Only the pair CR LF is a line break; a CR elsewhere stays in the line.
  SongFolder dir(SeqSong{}, false);
  write_file(dir / "rhythm.tbl", "A\rB\t1 36\r\n");
  Converted c = run_in(dir, {"SONG", "-d"});
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.rcp.substr(0x206, 16), std::string("A\rB           ") + char(36) + char(1));
}

// ---- Names that differ in case ----

TEST(CaseInsensitiveNames, SongFoundUnderAnUpperCaseName) {
  SongFolder dir(SeqSong{}, false);
  write_file(dir / "rhythm.tbl", rhythm_lines());
  Converted c = run_in(dir, {"song"}, {}, "song.RCP");
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  ASSERT_EQ(check_structure(c.rcp), "");
  // The names are shown and written as derived from the command line.
  EXPECT_EQ(c.run.out.find(sjis(banner_utf8() + "芸達者ファイル名:song.SEQ\nＲＣＭファイル名:song.RCP\n")), 0u);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl", "song.RCP"}));
}

TEST(CaseInsensitiveNames, ExactNameWinsThenFirstInByteOrder) {
  SKIP_ON_WINDOWS_BINARY("names differing only in case are one file on Windows");
  auto song_titled = [](const std::string& title) {
    SeqSong s;
    s.set_text(3, title);
    return s.bytes();
  };
  TempDir dir;
  write_file(dir / "rhythm.tbl", rhythm_lines());
  write_file(dir / "song.seq", song_titled("lower"));
  write_file(dir / "Song.SEQ", song_titled("mixed"));
  write_file(dir / "SONG.SEQ", song_titled("upper"));
  // No exact "song.SEQ": of the three, "SONG.SEQ" is first in byte order.
  Converted c = run_in(dir, {"song", "-d"}, {}, "song.RCP");
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.rcp.substr(0x20, 5), "upper");
  // Exact names are taken as they are.
  c = run_in(dir, {"Song", "out1", "-d"}, {}, "out1.RCP");
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.rcp.substr(0x20, 5), "mixed");
  c = run_in(dir, {"song.seq", "out2", "-d"}, {}, "out2.RCP");
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.rcp.substr(0x20, 5), "lower");

  // The same for the rhythm table: rhythm.tbl exists, RHYTHM.TBL is passed over.
  write_file(dir / "RHYTHM.TBL", rhythm_table({{"Upper", 9, 99}}));
  c = run_in(dir, {"SONG", "-d"});
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.rcp.substr(0x206, 14), "Inst 7        ");
}

TEST(CaseInsensitiveNames, TablesFoundUnderOtherCase) {
  SKIP_ON_WINDOWS_BINARY("names differing only in case are one file on Windows");
  SongFolder dir(table_song(), false);
  const std::string tables = dir / "tables";
  mkdir(tables.c_str(), 0700);
  write_file(tables + "/RHYTHM.TBL", rhythm_lines());
  write_file(dir / "U220.TBL", reversed_program_table());
  RunOptions o;
  o.env["PATH"] = dir / "missing" + ":" + tables;
  // rhythm.tbl along PATH as RHYTHM.TBL; u220.tbl in the current directory as U220.TBL.
  Converted c = run_in(dir, {"SONG", "-p1=u220.tbl"}, o);
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.run.err, "");
  EXPECT_EQ(c.run.out.find(sjis(banner_utf8() + "トラック 1 に変換テーブル u220.tbl を使用します。\n")), 0u);
  EXPECT_EQ(c.rcp.substr(0x206, 14), "Inst 7        ");
  EXPECT_EQ(parse_rcp(c.rcp).tracks[0].events[0], e4(0xEC, 10, 122, 0));

  // A name with a directory finds its file by case inside that directory.
  mkdir((dir / "sub").c_str(), 0700);
  write_file(dir / "sub/DRUMS.TBL", rhythm_table({{"Sub", 1, 50}}));
  c = run_in(dir, {"SONG", "-d", "-f", "sub/drums.tbl"}, o);
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  EXPECT_EQ(c.rcp.substr(0x206, 14), "Sub           ");
}

TEST(CaseInsensitiveNames, MissingFilesKeepTheirMessages) {
  TempDir dir;
  RunOptions no_tables;
  no_tables.env["PATH"] = dir / "empty";
  mkdir((dir / "empty").c_str(), 0700);

  Converted c = run_in(dir, {"nosuch", "-d"}, no_tables);
  EXPECT_EQ(c.run.status, 1);
  EXPECT_EQ(c.run.err, sjis("ファイル<nosuch.SEQ>が見つかりません。\n"));

  write_file(dir / "SONG.SEQ", SeqSong{}.bytes());
  c = run_in(dir, {"song", "-d", "-f", "rhythm.tbl"}, no_tables, "song.RCP");
  EXPECT_EQ(c.run.status, 1);
  EXPECT_EQ(c.run.err, sjis("リズム変換テーブルがオープンできません。\n（rhythm.tbl をカレントディレクトリとPATHで探しました）\n"));
  EXPECT_FALSE(file_exists(dir / "song.RCP"));

  c = run_in(dir, {"song", "-p1=u220.tbl"}, no_tables, "song.RCP");
  EXPECT_EQ(c.run.status, 1);
  EXPECT_EQ(c.run.out, sjis(banner_utf8() + "トラック 1 に変換テーブル u220.tbl を使用します。\n"));
  EXPECT_EQ(c.run.err, sjis("プログラムナンバー変換テーブル(u220.tbl)がオープンできません。\n"));

  // A foreign file found by case is reported under the derived name.
  write_file(dir / "SONG.SEQ", "NOT A SONG" + std::string(700, '\0'));
  write_file(dir / "rhythm.tbl", rhythm_lines());
  c = run_in(dir, {"song", "-d"}, no_tables, "song.RCP");
  EXPECT_EQ(c.run.status, 1);
  EXPECT_EQ(c.run.err, sjis("ファイル<song.SEQ>は芸達者のデータではありません。\n"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"SONG.SEQ", "empty", "rhythm.tbl"}));
}
