// The command line through the real binary: banner and usage text, the
// option letters, the file names derived from the words, -o, and the
// failures to open the song files.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "sqrp/messages.h"
#include "support.h"

using namespace test;

namespace {

std::string blanks(std::size_t n) { return std::string(n, ' '); }
std::string repeat(const std::string& s, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

// The usage text as it goes to standard error, in UTF-8. The sixteen lines
// are written out here with their blanks counted explicitly; only the
// dedication line is the project's own wording.
std::string usage_utf8() {
  const std::string fw_space = "　";  // U+3000, Shift-JIS 81 40
  std::string u;
  u += blanks(3) + "usage : SQRP 芸達者ﾌｧｲﾙ{.SEQ} ｛RCMﾌｧｲﾙ{.RCP}｝{ｵﾌﾟｼｮﾝ･ﾊﾟﾗﾒｰﾀ}\n";
  u += blanks(58) + "拡張子は省略可能\n";
  u += blanks(3) + "ｵﾌﾟｼｮﾝ･ﾊﾟﾗﾒｰﾀ:\n";
  u += blanks(5) + "-f ﾘｽﾞﾑ定義ファイル名" + blanks(3) + "ﾘｽﾞﾑ定義ﾌｧｲﾙは省略するとRHYTHM.TBLです。\n";
  u += blanks(5) + "-b FB01のﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n";
  u += blanks(5) + "-m MT32のﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n";
  u += blanks(5) + "-t TXのﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n";
  u += blanks(5) + "-c ﾀｲﾑﾍﾞｰｽが48以外の曲を更にCVS等でMIDIFILEに変換する場合に指定。\n";
  u += blanks(5) + "-o RCMファイルの出力先を指定します。\n";
  u += blanks(5) + "-x ユーザーイクスクルーシブを使用しない。(ver2.1以前用)\n";
  u += blanks(5) + "-d メッセージを表示しない。\n";
  u += blanks(5) + "-p(n1{_n2})=path" + fw_space + "ﾌﾟﾛｸﾞﾗﾑ･ﾅﾝﾊﾞｰを別の音源用に変更する。\n";
  u += blanks(10) + "例）\n";
  u += blanks(11) + "-p1=u220.tbl" + blanks(5) + std::string(13, '.') + "ﾄﾗｯｸ１をU220.TBLによって変換する。\n";
  u += blanks(11) + "-p1_6=m1.tbl -p7_8=k4.tbl" + blanks(1) + std::string(3, '.') +
       "ﾄﾗｯｸ1から6をM1.TBLで、ﾄﾗｯｸ7から8は\n";
  u += blanks(11) + repeat(fw_space, 15) + "K4.TBLによって変換する。\n";
  u += sqrp::msg::kUsageDedication.ja;
  return u;
}

const std::string& banner() {
  static const std::string b = sjis(banner_utf8());
  return b;
}
const std::string& usage() {
  static const std::string u = sjis(usage_utf8());
  return u;
}

// What the header step shows for a title and a comment of zero bytes: the
// title line, the colour reset, nine comment lines of 29 bytes (the later
// ones after a newline and ten blanks) and the closing colour reset.
std::string header_display_utf8(const std::string& title = "") {
  std::string s = "タイトル：" + title + "\n" + "コメント：";
  s += std::string(29, '\0');
  for (int line = 1; line < 9; ++line) s += "\n" + blanks(10) + std::string(29, '\0');
  return s + "\n";
}

std::string names_utf8(const std::string& input, const std::string& output) {
  return "芸達者ファイル名:" + input + "\n" + "ＲＣＭファイル名:" + output + "\n";
}

// The whole standard output of a conversion that succeeds: the banner, the
// two names, the start, the header display, nine dots and nine backspaces,
// then one mark for the header and one for each of the 8 melody tracks.
std::string success_stdout(const std::string& input, const std::string& output) {
  return sjis(banner_utf8() + names_utf8(input, output) + "変換開始\n" + header_display_utf8() +
              ".........\b\b\b\b\b\b\b\b\b" + repeat("｡", 9) + "正常終了\n");
}

std::string not_found(const std::string& path) { return sjis("ファイル<" + path + ">が見つかりません。\n"); }

// The song folder (by default a song of end marks only), run with no table
// along PATH and the console encoding left to the program.
struct Workspace : SongFolder {
  using SongFolder::SongFolder;
  RunResult run(const std::vector<std::string>& args) const {
    RunOptions o;
    o.env["PATH"] = *this / "no-such-directory";  // no table is found along PATH
    o.env["SQRP_CONSOLE_ENCODING"] = std::nullopt;
    return SongFolder::run(args, o);
  }
};

std::set<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names = list_directory(path);
  return {names.begin(), names.end()};
}
std::set<std::string> entries_of(const TempDir& d) { return list_dir(d.path); }

void make_dir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

// A finished file of a song without events: header and 18 empty blocks.
void expect_empty_song_file(const std::string& path) {
  ASSERT_TRUE(file_exists(path)) << path;
  Bytes f = read_file(path);
  EXPECT_EQ(f.size(), 1414u + 18 * 48) << path;
  EXPECT_EQ(check_structure(f), "") << path;
}

}  // namespace

TEST(CommandLine, DedicationIsTwoEmptyLinesThreeTabsAndOneLine) {
  // Three tabs, not the ten of old: the line then fits 80 columns.
  for (std::string_view text : {sqrp::msg::kUsageDedication.ja, sqrp::msg::kUsageDedication.en}) {
    const std::string d(text);
    ASSERT_GT(d.size(), 6u);
    EXPECT_EQ(d.substr(0, 5), "\n\n" + std::string(3, '\t'));
    EXPECT_NE(d[5], '\t');
    EXPECT_EQ(d.back(), '\n');
    EXPECT_EQ(d.find('\n', 2), d.size() - 1) << "the dedication is one line";
  }
}

namespace {

// Columns of one line of UTF-8 text on a terminal: tabs to the next multiple
// of 8, CJK and full-width forms two columns, half-width katakana and the
// rest one; an escape sequence ESC [ ... m none.
std::size_t columns(const std::string& line) {
  std::size_t col = 0;
  for (std::size_t i = 0; i < line.size();) {
    const unsigned char b = static_cast<unsigned char>(line[i]);
    if (b == '\x1b') {
      i = line.find('m', i) + 1;
      continue;
    }
    if (b == '\t') {
      col = (col / 8 + 1) * 8;
      ++i;
      continue;
    }
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? b : b & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6);
    col += wide ? 2 : 1;
    i += length;
  }
  return col;
}

}  // namespace

TEST(CommandLine, HelpFitsEightyColumnsInBothLanguages) {
  EXPECT_EQ(columns("ab\tc"), 9u);
  EXPECT_EQ(columns("芸ﾌｧ　x"), 7u);  // 2 + 1 + 1 + 2 + 1
  for (const char* lang : {"--lang=ja", "--lang=en"}) {
    SCOPED_TRACE(lang);
    RunOptions o;
    o.env["SQRP_CONSOLE_ENCODING"] = "utf-8";
    RunResult r = run_sqrp({lang, "--help"}, o);
    ASSERT_EQ(r.status, 0);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < r.out.size(); ++lines) {
      const std::size_t end = r.out.find('\n', at);
      const std::string line = r.out.substr(at, end - at);
      EXPECT_LE(columns(line), 80u) << line;
      at = end == std::string::npos ? r.out.size() : end + 1;
    }
    EXPECT_GT(lines, 20u);
  }
}

TEST(CommandLine, UsageBytesHoldTheFullWidthSpacesAndHalfWidthKatakana) {
  // The expected text against code page 932 itself: line 12 holds one
  // full-width space 81 40 between "path" and "ﾌﾟ" (half-width CC DF), line 16
  // fifteen of them after eleven blanks, line 1 the full-width braces 81 6F
  // and 81 70 around "RCMﾌｧｲﾙ{.RCP}" (ﾌｧｲﾙ is CC A7 B2 D9).
  const std::string& u = usage();
  EXPECT_NE(u.find("=path\x81\x40\xCC\xDF"), std::string::npos);
  EXPECT_NE(u.find("\n" + blanks(11) + repeat("\x81\x40", 15) + "K4.TBL"), std::string::npos);
  EXPECT_NE(u.find("\x81\x6FRCM\xCC\xA7\xB2\xD9{.RCP}\x81\x70"), std::string::npos);  // ｛RCMﾌｧｲﾙ{.RCP}｝
}

TEST(CommandLine, NoWordsShowsTheBannerOnceAndTheUsageText) {
  Workspace w;
  auto before = entries_of(w.dir);
  RunResult r = w.run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, usage());
  EXPECT_EQ(entries_of(w.dir), before);
}

TEST(CommandLine, WordsOutsideTheOptionTableShowTheBannerTwiceAndTheUsageText) {
  // Letters below B or above x, digits, a lone hyphen, letters inside the
  // range without a meaning, and a third positional word. One line above the
  // usage text names the word that is wrong.
  const std::string third = " は3つ目の名前です。名前は曲と出力の2つまでです。\n";
  const std::string no_option = " というオプションはありません。\n";
  struct Case {
    std::vector<std::string> args;
    std::string why;  // UTF-8
  };
  const std::vector<Case> cases = {
      {{"-z"}, "-z" + no_option}, {{"-y"}, "-y" + no_option}, {{"-1"}, "-1" + no_option},
      {{"-"}, "-" + no_option}, {{"-A"}, "-A" + no_option}, {{"-@"}, "-@" + no_option},
      {{"-{"}, "-{" + no_option}, {{"-a"}, "-a" + no_option}, {{"-e"}, "-e" + no_option},
      {{"-Z"}, "-Z" + no_option}, {{"-E"}, "-E" + no_option}, {{"-qz"}, "-qz" + no_option},
      {{"SONG", "-z"}, "-z" + no_option}, {{"-d", "-y"}, "-y" + no_option},
      {{"-D", "SONG", "-"}, "-" + no_option}, {{"SONG", "OUT", "THIRD"}, "THIRD" + third},
      {{"SONG", "OUT", "-b", "THIRD"}, "THIRD" + third}, {{"-f", "tbl", "SONG", "OUT", "THIRD"}, "THIRD" + third},
      // The first wrong word is the one named.
      {{"SONG", "-q", "OUT", "THIRD"}, "-q" + no_option}, {{"A", "B", "C", "-q"}, "C" + third},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    Workspace w;
    auto before = entries_of(w.dir);
    RunResult r = w.run(c.args);
    EXPECT_EQ(r.status, 2);  // a wrong command line
    EXPECT_EQ(r.out, banner() + banner());
    EXPECT_EQ(r.err, sjis(c.why) + usage());
    EXPECT_EQ(entries_of(w.dir), before) << "no song file is opened";
  }
}

TEST(CommandLine, EveryLetterOfTheTableIsAcceptedInBothCases) {
  for (const char* opt : {"-b", "-B", "-c", "-C", "-d", "-D", "-f", "-F", "-m", "-M", "-n", "-N", "-o", "-O",
                          "-t", "-T", "-x", "-X", "-bz", "-Nonsense"}) {
    SCOPED_TRACE(opt);
    Workspace w;
    RunResult r = w.run({"SONG", opt});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find(banner() + banner()), std::string::npos);
    expect_empty_song_file(w.dir / "SONG.RCP");
  }
}

TEST(CommandLine, ConversionShowsNamesProgressAndTheEnd) {
  Workspace w;
  RunResult r = w.run({"SONG"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, success_stdout("SONG.SEQ", "SONG.RCP"));
  // The progress marks are the single byte A1 each.
  EXPECT_NE(r.out.find(".........\b\b\b\b\b\b\b\b\b" + std::string(9, '\xA1') + sjis("正常終了\n")), std::string::npos);
  expect_empty_song_file(w.dir / "SONG.RCP");
  EXPECT_EQ(entries_of(w.dir), (std::set<std::string>{"SONG.RCP", "SONG.SEQ", "rhythm.tbl"}));
}

TEST(CommandLine, TwoDsLeaveTheMessagesOn) {
  Workspace w;
  RunResult r = w.run({"-d", "SONG", "-D"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, success_stdout("SONG.SEQ", "SONG.RCP"));
  EXPECT_EQ(r.err, "");
}

TEST(CommandLine, OneDSilencesNamesAndProgressButNotTheBanner) {
  for (const char* opt : {"-d", "-D"}) {
    SCOPED_TRACE(opt);
    Workspace w;
    RunResult r = w.run({"SONG", opt});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner());
    EXPECT_EQ(r.err, "");
    expect_empty_song_file(w.dir / "SONG.RCP");
  }
  // Errors on standard error are not silenced.
  Workspace w;
  RunResult r = w.run({"-D", "MISSING"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, not_found("MISSING.SEQ"));
}

namespace {

// A rhythm table whose instruments are named <prefix>1, <prefix>2, ...
std::string named_table(const std::string& prefix) {
  std::vector<std::tuple<std::string, int, int>> lines;
  for (int i = 1; i <= 70; ++i) lines.emplace_back(prefix + std::to_string(i), i, 30 + i);
  return rhythm_table(lines);
}

// Rhythm definition 0 of a finished header. No pattern names an instrument,
// so every usage count is 0 and the definitions are lines 1 to 32 in order:
// definition 0 is line 1, its name padded with spaces to 14, note 31, gate 1.
std::string first_definition(const Bytes& rcp) { return rcp.substr(0x206, 16); }
std::string expected_first_definition(const std::string& prefix) {
  std::string name = prefix + "1";
  return name + blanks(14 - name.size()) + "\x1F\x01";
}

}  // namespace

TEST(CommandLine, FAsTheLastWordKeepsTheDefaultTable) {
  Workspace w;
  RunResult r = w.run({"SONG", "-f"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(first_definition(read_file(w.dir / "SONG.RCP")), expected_first_definition("drum"));
}

TEST(CommandLine, FThenBThenAWordSetsBothTheSwitchAndTheTableName) {
  // Track 1 holds an FB01 parameter change: [C5, step, b4, b5] when it is
  // converted, the rest [00, step, 00, 00] under -b.
  SeqSong song;
  song.tracks[0] = ev(0xB0, 5, 0, 0, 0x11, 0x22);
  for (bool with_b : {false, true}) {
    SCOPED_TRACE(with_b ? "-f -b mine.tbl" : "-f mine.tbl");
    Workspace w(song, false);  // no rhythm.tbl here
    write_file(w / "mine.tbl", named_table("mine"));
    std::vector<std::string> args = {"-f"};
    if (with_b) args.push_back("-b");
    args.insert(args.end(), {"mine.tbl", "SONG"});
    RunResult r = w.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes rcp = read_file(w / "SONG.RCP");
    ASSERT_EQ(check_structure(rcp), "");
    EXPECT_EQ(first_definition(rcp), expected_first_definition("mine"));
    auto want = with_b ? e4(0x00, 5, 0, 0) : e4(0xC5, 5, 0x11, 0x22);
    std::vector<std::array<std::uint8_t, 4>> events = {want, e4(0xFE, 0xFE, 0xFE, 0xFE)};
    EXPECT_EQ(parse_rcp(rcp).tracks[0].events, events);
  }
}

TEST(CommandLine, TextAfterFIsTheTableAsTheNextWordWouldBe) {
  // -fNAME names the table like -f NAME; SONG stays the song.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-fgood.tbl", "SONG"},
                                               std::vector<std::string>{"SONG", "-Fgood.tbl"},
                                               std::vector<std::string>{"-Fwrong.tbl", "-fgood.tbl", "SONG"},
                                               std::vector<std::string>{"-f", "wrong.tbl", "-fgood.tbl", "SONG"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Workspace w;
    write_file(w.dir / "wrong.tbl", named_table("wrong"));
    write_file(w.dir / "good.tbl", named_table("good"));
    RunResult r = w.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, success_stdout("SONG.SEQ", "SONG.RCP"));
    EXPECT_EQ(first_definition(read_file(w.dir / "SONG.RCP")), expected_first_definition("good"));
  }
  // A table named -fNAME that does not exist is not replaced by the default.
  Workspace w;
  RunResult r = w.run({"-fnone.tbl", "SONG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, sjis("リズム変換テーブルがオープンできません。\n（none.tbl をカレントディレクトリとPATHで探しました）\n"));
  EXPECT_FALSE(file_exists(w.dir / "SONG.RCP"));
}

TEST(CommandLine, OptionsWithoutASongNameAreAWrongCommandLine) {
  // Nothing is looked for under the name ".SEQ": the line says what is missing.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-b", "-n", "-x"}, {"-d"}, {"-D"}, {"--smf"}, {"--dry-run"}, {"-f", "rhythm.tbl"},
        {"-o", "--dry-run"}}) {
    SCOPED_TRACE(args[0]);
    Workspace w;
    write_file(w.dir / ".SEQ", SeqSong{}.bytes());  // not taken for a song
    auto before = entries_of(w.dir);
    RunResult r = w.run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, banner() + banner());
    EXPECT_EQ(r.err, sjis("変換する曲の名前がありません。\n") + usage());
    EXPECT_EQ(entries_of(w.dir), before);
  }
}

TEST(CommandLine, NamesDerivedFromOneOrTwoWords) {
  struct Case {
    std::vector<std::string> args;
    std::string input_file;   // where the song is put, relative to the working directory
    std::string shown_input;  // the name lines
    std::string shown_output;
    std::string output_file;  // where the result must appear, relative to the working directory
  };
  const std::vector<Case> cases = {
      {{"SONG"}, "SONG.SEQ", "SONG.SEQ", "SONG.RCP", "SONG.RCP"},
      {{"SONG.SEQ"}, "SONG.SEQ", "SONG.SEQ", "SONG.RCP", "SONG.RCP"},
      {{"SONG.DAT"}, "SONG.DAT", "SONG.DAT", "SONG.RCP", "SONG.RCP"},
      {{"A.B.C"}, "A.B.C", "A.B.C", "A.RCP", "A.RCP"},
      {{"sub/SONG"}, "sub/SONG.SEQ", "sub/SONG.SEQ", "sub/SONG.RCP", "sub/SONG.RCP"},
      // Only the file-name part counts: a dot in a directory part is no
      // extension and does not cut the output name.
      {{"../x/song"}, "../x/song.SEQ", "../x/song.SEQ", "../x/song.RCP", "../x/song.RCP"},
      {{"./SONG"}, "SONG.SEQ", "./SONG.SEQ", "./SONG.RCP", "SONG.RCP"},
      {{"SONG", "OUT"}, "SONG.SEQ", "SONG.SEQ", "OUT.RCP", "OUT.RCP"},
      {{"SONG", "OUT.BIN"}, "SONG.SEQ", "SONG.SEQ", "OUT.BIN", "OUT.BIN"},
      {{"SONG", "sub/OUT"}, "SONG.SEQ", "SONG.SEQ", "sub/OUT.RCP", "sub/OUT.RCP"},
      {{"-b", "SONG.X", "-x", "OUT", "-t"}, "SONG.X", "SONG.X", "OUT.RCP", "OUT.RCP"},
      {{"./song"}, "song.SEQ", "./song.SEQ", "./song.RCP", "song.RCP"},
      {{"old.pc98/A.SEQ"}, "old.pc98/A.SEQ", "old.pc98/A.SEQ", "old.pc98/A.RCP", "old.pc98/A.RCP"},
      {{"old.pc98/A"}, "old.pc98/A.SEQ", "old.pc98/A.SEQ", "old.pc98/A.RCP", "old.pc98/A.RCP"},
      {{"../w/x.y/SONG.A.B"}, "x.y/SONG.A.B", "../w/x.y/SONG.A.B", "../w/x.y/SONG.RCP", "x.y/SONG.RCP"},
      // A dot that begins the file-name part does not count.
      {{".hidden"}, ".hidden.SEQ", ".hidden.SEQ", ".hidden.RCP", ".hidden.RCP"},
      {{"SONG", "out.d/OUT"}, "SONG.SEQ", "SONG.SEQ", "out.d/OUT.RCP", "out.d/OUT.RCP"},
      {{"SONG", "out.d/OUT.BIN"}, "SONG.SEQ", "SONG.SEQ", "out.d/OUT.BIN", "out.d/OUT.BIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    TempDir root;
    for (const char* dir : {"w", "w/sub", "w/old.pc98", "w/x.y", "w/out.d", "x"}) make_dir(root / dir);
    std::string cwd = root / "w";
    write_file(cwd + "/" + c.input_file, SeqSong{}.bytes());
    write_file(cwd + "/rhythm.tbl", default_rhythm_table());
    RunOptions o;
    o.cwd = cwd;
    o.env["PATH"] = root / "no-such-directory";
    RunResult r = run_sqrp(c.args, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, success_stdout(c.shown_input, c.shown_output));
    expect_empty_song_file(cwd + "/" + c.output_file);
    // No name was cut at a dot of a directory part.
    EXPECT_FALSE(file_exists(cwd + "/.RCP"));
    EXPECT_FALSE(file_exists(cwd + "/old.RCP"));
  }
}

TEST(CommandLine, NAndCapitalNChangeNothing) {
  SeqSong song;
  song.tracks[0] = ev(0x3C, 12, 10, 100) + ev(0x80) + ev(0xB0, 3, 0, 0, 1, 2);
  Workspace plain(song), with_n(song);
  RunResult a = plain.run({"SONG"});
  RunResult b = with_n.run({"-n", "SONG", "-N", "-nX"});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.out, a.out);
  EXPECT_EQ(b.err, a.err);
  EXPECT_EQ(read_file(with_n.dir / "SONG.RCP"), read_file(plain.dir / "SONG.RCP"));
}

TEST(CommandLine, OutputDirectoryForms) {
  SKIP_ON_WINDOWS_BINARY("a name such as A: is a drive on Windows");
  struct Case {
    std::vector<std::string> args;  // "@" stands for the absolute path of the directory "out"
    std::string shown_output;       // likewise
    std::string output_file;        // likewise; else relative to the working directory
  };
  const std::vector<Case> cases = {
      {{"SONG", "-o@"}, "@/SONG.RCP", "@/SONG.RCP"},
      {{"SONG", "-o@/"}, "@/SONG.RCP", "@/SONG.RCP"},  // no second separator
      {{"-O@", "SONG"}, "@/SONG.RCP", "@/SONG.RCP"},
      {{"SONG", "-o@/other", "-o@"}, "@/SONG.RCP", "@/SONG.RCP"},  // the later -o counts
      {{"sub/SONG", "-o@"}, "@/SONG.RCP", "@/SONG.RCP"},
      {{"SONG", "sub/OUT", "-o@"}, "@/OUT.RCP", "@/OUT.RCP"},
      // A backslash or a colon in the output name ends a directory part too.
      {{"SONG", "X\\Y\\OUT", "-o@"}, "@/OUT.RCP", "@/OUT.RCP"},
      {{"SONG", "D:OUT", "-o@"}, "@/OUT.RCP", "@/OUT.RCP"},
      // A directory text ending in a backslash or a colon is used as it is.
      {{"SONG", "-oA:"}, "A:SONG.RCP", "A:SONG.RCP"},
      {{"SONG", "-oOUT\\"}, "OUT\\SONG.RCP", "OUT\\SONG.RCP"},
      // Nothing after the letter: the output name loses its directory part.
      {{"SONG", "sub/OUT", "-o"}, "OUT.RCP", "OUT.RCP"},
      {{"sub/SONG", "-o"}, "SONG.RCP", "SONG.RCP"},
      {{"SONG", "-o", "-o@"}, "@/SONG.RCP", "@/SONG.RCP"},
  };
  for (const Case& c : cases) {
    Workspace w;
    TempDir out_dir;
    make_dir(w / "sub");
    const std::string cwd = w.path(), out = out_dir.path;
    auto expand = [&](std::string s) {
      for (std::size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, out);
      return s;
    };
    std::vector<std::string> args;
    std::string label;
    for (const auto& a : c.args) {
      args.push_back(expand(a));
      label += "[" + a + "]";
    }
    SCOPED_TRACE(label);
    write_file(w / "sub/SONG.SEQ", SeqSong{}.bytes());
    RunResult r = w.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string input_shown = c.args[0] == "sub/SONG" ? "sub/SONG.SEQ" : "SONG.SEQ";
    EXPECT_EQ(r.out, success_stdout(input_shown, expand(c.shown_output)));
    std::string file = expand(c.output_file);
    bool in_out = file[0] == '/';
    expect_empty_song_file(in_out ? file : cwd + "/" + file);
    // Nothing else appears, neither beside the result nor in the working directory.
    std::set<std::string> want_cwd = {"SONG.SEQ", "rhythm.tbl", "sub"}, want_out;
    (in_out ? want_out : want_cwd).insert(in_out ? file.substr(out.size() + 1) : file);
    EXPECT_EQ(list_dir(cwd), want_cwd);
    EXPECT_EQ(list_dir(out), want_out);
    EXPECT_EQ(list_dir(cwd + "/sub"), std::set<std::string>{"SONG.SEQ"});
  }
}

TEST(CommandLine, NamesLongerThanSeventyNineCharactersWork) {
  TempDir root;
  const std::string base = std::string(150, 'S');  // the song's name, without extension
  const std::string table = std::string(140, 't') + ".tbl";
  std::string deep = root / (std::string(100, 'd'));
  make_dir(deep);
  deep += "/" + std::string(100, 'e');
  make_dir(deep);
  write_file(root / (base + ".SEQ"), SeqSong{}.bytes());
  write_file(root / table, named_table("long"));
  RunOptions o;
  o.cwd = root.path;
  o.env["PATH"] = root / "no-such-directory";
  RunResult r = run_sqrp({base, "-f", table, "-o" + deep}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, success_stdout(base + ".SEQ", deep + "/" + base + ".RCP"));
  expect_empty_song_file(deep + "/" + base + ".RCP");
  EXPECT_EQ(first_definition(read_file(deep + "/" + base + ".RCP")), expected_first_definition("long"));

  // A long second word as the output name, and the default table.
  write_file(root / "rhythm.tbl", default_rhythm_table());
  const std::string out_name = std::string(120, 'o') + ".OUT";
  r = run_sqrp({base, out_name}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  expect_empty_song_file(root / out_name);
}

TEST(CommandLine, InputThatCannotBeOpened) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"MISSING"}, {"MISSING.SEQ", "OUT"}, {"nodir/SONG"}, {"SONG.DAT"}}) {
    SCOPED_TRACE(args[0]);
    Workspace w;
    auto before = entries_of(w.dir);
    RunResult r = w.run(args);
    std::string input = args[0].find('.') == std::string::npos ? args[0] + ".SEQ" : args[0];
    std::string output = args.size() > 1 ? args[1] + ".RCP" : input.substr(0, input.find('.')) + ".RCP";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner() + sjis(names_utf8(input, output)));
    EXPECT_EQ(r.err, not_found(input));
    EXPECT_EQ(entries_of(w.dir), before);
  }
}

TEST(CommandLine, OutputThatCannotBeOpened) {
  Workspace w;
  auto before = entries_of(w.dir);
  const std::string missing = w.dir / "no-such-dir";
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::string folder;  // the folder that is missing, as the line names it
  };
  for (const Case& c : {Case{{"SONG", "-o" + missing}, missing + "/SONG.RCP", missing},
                        Case{{"SONG", "no-such-dir/OUT"}, "no-such-dir/OUT.RCP", "no-such-dir"},
                        Case{{"SONG", "-o" + missing + "/"}, missing + "/SONG.RCP", missing}}) {
    SCOPED_TRACE(c.output);
    RunResult r = w.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner() + sjis(names_utf8("SONG.SEQ", c.output)));
    EXPECT_EQ(r.err, sjis("フォルダ<" + c.folder + ">が見つかりません。\n"));
    EXPECT_EQ(entries_of(w.dir), before) << "nothing is created";
  }
}

TEST(CommandLine, ProgramWordWithoutATableNameSaysTheNameIsMissing) {
  // "-p1 p.tbl" is not "-p1=p.tbl": no table is looked for under an empty
  // name, and the line shows where the name belongs.
  struct Case {
    std::vector<std::string> args;
    std::string head;  // the word up to its "="
  };
  for (const Case& c : {Case{{"SONG", "-p1", "p.tbl"}, "-p1"}, Case{{"-p1_6", "p.tbl", "SONG"}, "-p1_6"},
                        Case{{"SONG", "-P2="}, "-P2"}}) {
    SCOPED_TRACE(c.head);
    Workspace w;
    write_file(w.dir / "p.tbl", "1\n");
    auto before = entries_of(w.dir);
    RunResult r = w.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner());
    EXPECT_EQ(r.err, sjis(c.head + " にテーブル名がありません。" + c.head + "=テーブル名 のように指定して下さい。\n"));
    EXPECT_EQ(entries_of(w.dir), before);
  }
}
