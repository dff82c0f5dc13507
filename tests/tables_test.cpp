// The rhythm definition table (line format, usage counts, the final choice of
// 32 definitions) and the program-number tables named by -p, run in-process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "support.h"
#include "tables/program_map.h"
#include "tables/rhythm_table.h"

using namespace test;

namespace {

struct TableFixture : ::testing::Test {
  CapturedReport captured;
  sqrp::Report report{captured.sink()};
  sqrp::Options options;
  sqrp::RhythmTable table = sqrp::empty_rhythm_table();
  TempDir dir;
  // Loads the table that options name: 0 when it loaded, 1 when it could not.
  int load_named_table() {
    auto loaded = testkit::load_rhythm_table(options, report);
    if (!loaded) return 1;
    table = *loaded;
    return 0;
  }
  // Writes a rhythm table and loads it.
  int load_rhythm(const std::string& content) {
    write_file(dir / "rhythm.tbl", content);
    options.rhythm_file_name = dir / "rhythm.tbl";
    return load_named_table();
  }
  std::string name_of(int entry) const {
    const auto& n = table[static_cast<std::size_t>(entry)].name;
    return std::string(reinterpret_cast<const char*>(n.data()), n.size());
  }
};

std::string zero_padded(const std::string& s) { return s + std::string(12 - s.size(), '\0'); }

}  // namespace

// ---- "%d %d" as the rhythm table reads it ----

TEST(ScanTwoNumbers, ReadsAsScanfWouldAndKeepsTheLow8Bits) {
  struct Case {
    const char* text;
    bool ok;
    int first, second;
  };
  const Case cases[] = {
      {"1 36\n", true, 1, 36},
      {"  7\t\t8\n", true, 7, 8},           // white space before each number
      {"+5 -1", true, 5, 255},              // signs; -1 keeps its low 8 bits
      {"300 -1\n", true, 44, 255},          // 300 = 0x12C
      {"1-2\n", true, 1, 254},              // the second begins right after the first's digits
      {"65535 256", true, 255, 0},
      {"12 34 anything after\n", true, 12, 34},
      {"-300 +0", true, 0xD4, 0},           // -300 = ...FED4
      {"7\n", false, 0, 0},                 // one number only
      {"", false, 0, 0},
      {"\n", false, 0, 0},
      {"a 1\n", false, 0, 0},
      {"1 x\n", false, 0, 0},
      {"- 1 2\n", false, 0, 0},             // a sign must be followed by a digit
      {"1 +\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    std::uint8_t a = 0xAA, b = 0xAA;
    bool ok = sqrp::scan_two_numbers(c.text, a, b);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    if (ok && c.ok) {
      EXPECT_EQ(a, c.first) << '"' << c.text << '"';
      EXPECT_EQ(b, c.second) << '"' << c.text << '"';
    }
  }
}

// ---- Loading the rhythm definition file ----

TEST_F(TableFixture, LineFormatCases) {
  struct Case {
    std::string line;
    std::string name;  // without the zero padding
    int gate, note;
  };
  const std::string two_byte_cut = std::string(11, 'a') + "\x82\xA0" + "\t1 2\n";  // あ at bytes 11-12
  const std::vector<Case> cases = {
      {"BD\t1 36\n", "BD", 1, 36},
      {"\t5 6\n", "", 5, 6},                                  // TAB at position 0: empty name
      {"Snare Drum\t 2  38 comment\n", "Snare Drum", 2, 38},
      {"ABCDEFGHIJKLM\t1 2\n", "ABCDEFGHIJKL", 1, 2},         // 13 characters: first 12 kept
      {"ABCDEFGHIJKLMNO\t7 8\n", "ABCDEFGHIJKL", 7, 8},       // TAB at position 15
      {"ABCDEFGHIJKLMNOP\t3 4\n", "ABCDEFGHIJKL", 3, 4},      // 16 characters, TAB at 16 skipped
      {"ABCDEFGHIJKLMNOPX9 10\n", "ABCDEFGHIJKL", 9, 10},     // position 16 skipped whatever it is
      {"ABCDEFGHIJKLMNOP12 34\n", "ABCDEFGHIJKL", 2, 34},     // ... also a digit: "2 34" remains
      {"x\t300 -1\n", "x", 44, 255},
      {"x\t1-2\n", "x", 1, 254},
      {"x\t+9 +10", "x", 9, 10},                              // last line without a line feed
      {two_byte_cut, std::string(11, 'a') + "\x82", 1, 2},    // the cut falls inside あ
  };
  for (const Case& c : cases) {
    table = sqrp::empty_rhythm_table();
    ASSERT_EQ(load_rhythm(c.line), 0) << c.line << captured.err;
    EXPECT_EQ(name_of(0), zero_padded(c.name)) << c.line;
    EXPECT_EQ(table[0].gate, c.gate) << c.line;
    EXPECT_EQ(table[0].note, c.note) << c.line;
    EXPECT_EQ(table[0].index, 0) << c.line;
    // The other 69 entries have no line.
    EXPECT_EQ(name_of(1), std::string(12, '\0'));
    EXPECT_EQ(table[1].note, 0);
  }
}

TEST_F(TableFixture, ABadLineIsReportedWithItsLineNumber) {
  const std::string good = "BD\t1 36\nSD\t2 38\n";
  const std::vector<std::string> bad_lines = {
      "\n",              // a blank line
      "x\t1\n",          // one number
      "x\tA 1\n",        // not a digit or sign
      "x 1 2\n",         // no TAB among 16 characters: numbers from position 17, beyond the line
      "x\t\n",
      "a\tb\t4 5\n",     // only the first TAB counts: "b" is no number
  };
  for (const std::string& bad : bad_lines) {
    table = sqrp::empty_rhythm_table();
    std::string before = captured.err;
    EXPECT_EQ(load_rhythm(good + bad + "HH\t3 42\n"), 1) << bad;
    EXPECT_EQ(captured.err.substr(before.size()), sjis("リズム・テーブルの記述に誤りがあります。（3行目）\n")) << bad;
  }
  EXPECT_EQ(captured.out, "");
}

TEST_F(TableFixture, ABlankLastLineIsAnErrorAtItsOwnNumber) {
  EXPECT_EQ(load_rhythm("BD\t1 36\n\n"), 1);
  EXPECT_EQ(captured.err, sjis("リズム・テーブルの記述に誤りがあります。（2行目）\n"));
}

TEST_F(TableFixture, EmptyFileLoadsWithEveryEntryEmpty) {
  ASSERT_EQ(load_rhythm(""), 0);
  for (int i = 0; i < 70; ++i) {
    EXPECT_EQ(name_of(i), std::string(12, '\0'));
    EXPECT_EQ(table[static_cast<std::size_t>(i)].note, 0);
    EXPECT_EQ(table[static_cast<std::size_t>(i)].gate, 0);
    EXPECT_EQ(table[static_cast<std::size_t>(i)].index, i);
  }
  EXPECT_EQ(captured.err, "");
}

TEST_F(TableFixture, OnlySeventyLinesAreRead) {
  std::string content = default_rhythm_table() + "this line would be an error\n";
  ASSERT_EQ(load_rhythm(content), 0) << captured.err;
  EXPECT_EQ(name_of(69), zero_padded("drum70"));
  EXPECT_EQ(table[69].gate, 70);
  EXPECT_EQ(table[69].note, 100);
  EXPECT_EQ(table[0].note, 31);
  EXPECT_EQ(captured.err, "");
}

TEST_F(TableFixture, ALineLongerThan79CharactersContinuesAsTheNextLine) {
  // Line 1 is 79 characters without its line feed, so the first read takes
  // exactly those; "\t5 6" and the line feed are read as line 2.
  std::string first = "N\t1 2 ";
  first += std::string(79 - first.size(), 'c');
  ASSERT_EQ(first.size(), 79u);
  ASSERT_EQ(load_rhythm(first + "\t5 6\nL3\t7 8\n"), 0) << captured.err;
  EXPECT_EQ(name_of(0), zero_padded("N"));
  EXPECT_EQ(table[0].gate, 1);
  EXPECT_EQ(table[0].note, 2);
  EXPECT_EQ(name_of(1), zero_padded(""));
  EXPECT_EQ(table[1].gate, 5);
  EXPECT_EQ(table[1].note, 6);
  EXPECT_EQ(name_of(2), zero_padded("L3"));
  EXPECT_EQ(table[2].note, 8);

  // When the continuation holds no numbers, the error is at line 2.
  table = sqrp::empty_rhythm_table();
  EXPECT_EQ(load_rhythm(first + "tail\nL3\t7 8\n"), 1);
  EXPECT_EQ(captured.err, sjis("リズム・テーブルの記述に誤りがあります。（2行目）\n"));

  // 78 characters and the line feed fit one read.
  table = sqrp::empty_rhythm_table();
  std::string fits = first.substr(0, 78) + "\n";
  ASSERT_EQ(load_rhythm(fits + "M\t3 4\n"), 0);
  EXPECT_EQ(name_of(1), zero_padded("M"));
}

TEST_F(TableFixture, MissingFileIsReported) {
  options.rhythm_file_name = dir / "no-such.tbl";  // a directory part: no PATH search
  options.rhythm_file_given = true;                 // named, so no default stands in
  EXPECT_EQ(load_named_table(), 1);
  EXPECT_EQ(captured.err, sjis("リズム変換テーブルがオープンできません。\n（" + dir / "no-such.tbl" + " はありません）\n"));
  EXPECT_EQ(captured.out, "");
}

// ---- Usage counts ----

TEST_F(TableFixture, UsageCountsEverySlotSaturatesAndIgnoresNumbersBeyondTheTable) {
  std::array<std::uint8_t, 12> all5;
  all5.fill(5);
  sqrp::count_instrument_usage(table, all5);
  EXPECT_EQ(table[5].usage, 12);

  std::array<std::uint8_t, 12> mixed = {0, 1, 1, 69, 70, 0x80, 0xFE, 200, 69, 0, 3, 3};
  sqrp::count_instrument_usage(table, mixed);
  EXPECT_EQ(table[0].usage, 2);
  EXPECT_EQ(table[1].usage, 2);
  EXPECT_EQ(table[3].usage, 2);
  EXPECT_EQ(table[69].usage, 2);
  EXPECT_EQ(table[5].usage, 12);
  int total = 0;
  for (const auto& e : table) total += e.usage;
  EXPECT_EQ(total, 12 + 8);  // 70, 0x80, 0xFE and 200 name no instrument

  table[7].usage = 65530;
  std::array<std::uint8_t, 12> all7;
  all7.fill(7);
  sqrp::count_instrument_usage(table, all7);
  EXPECT_EQ(table[7].usage, 65535);
  sqrp::count_instrument_usage(table, all7);
  EXPECT_EQ(table[7].usage, 65535);
}

// ---- The final choice of 32 definitions ----

namespace {

// The choice on the default table, after usage counts set by hand; the
// definitions it gives are read from the header of a whole conversion whose
// one pattern head names the same instruments as often.
struct ChooseFixture : TableFixture {
  void SetUp() override { ASSERT_EQ(load_rhythm(default_rhythm_table()), 0); }
  // Sets the usage of each instrument, chooses, and converts a song whose
  // pattern head gives the same counts (200 names no instrument).
  void choose(const std::vector<std::pair<int, int>>& usage = {}) {
    std::vector<std::uint8_t> head;
    for (auto [instrument, count] : usage) {
      table[static_cast<std::size_t>(instrument)].usage = static_cast<std::uint16_t>(count);
      for (int k = 0; k < count; ++k) head.push_back(static_cast<std::uint8_t>(instrument));
    }
    ASSERT_LE(head.size(), 12u);
    sqrp::choose_rhythm_definitions(table);
    SeqSong song;
    Pattern p;
    p.instruments.fill(200);
    std::copy(head.begin(), head.end(), p.instruments.begin());
    song.patterns = {p};
    HarnessSetup setup;
    setup.table = default_rhythm_definitions();
    run = convert_in_memory(song.bytes(), setup);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // The definition that line `line` (from 1) of the default table gives.
  static std::string definition_of_line(int line) {
    std::string name = "drum" + std::to_string(line);
    std::string d = name + std::string(14 - name.size(), ' ');
    d += static_cast<char>(30 + line);  // key: the note
    d += static_cast<char>(line);       // gate
    return d;
  }
  std::string definition(std::size_t i) const { return run.file.substr(0x206 + 16 * i, 16); }
  void expect_lines(const std::vector<int>& lines) {
    ASSERT_EQ(lines.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
      EXPECT_EQ(table[i].index, lines[i] - 1) << "entry " << i;
      EXPECT_EQ(hex(definition(i)), hex(definition_of_line(lines[i]))) << "definition " << i;
    }
  }
  static std::vector<int> range(int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
  }
  HarnessRun run;
};

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST_F(ChooseFixture, AllCountsZeroKeepsLines1To32) {
  choose();
  expect_lines(range(1, 32));
}

TEST_F(ChooseFixture, OnlyLine70UsedDropsLine1) {
  // Step 1 exchanges entries 0 and 69 at once; sorting 0-15 by index then
  // puts line 70 after line 16.
  choose({{69, 1}});
  expect_lines(range(2, 16) + std::vector<int>{70} + range(17, 32));
}

TEST_F(ChooseFixture, Lines41And51WithLine6DropLines2And3) {
  // i = 0: swap with 6 (0 < 1), then with 41 (1 < 3); i = 1: swap with the
  // entry now holding line 6, then with 51; i = 2: swap with line 6 again.
  // Lines 2 and 3 end up at entries 40 and 50, beyond the 32.
  choose({{40, 3}, {50, 3}, {5, 1}});
  expect_lines(std::vector<int>{1} + range(4, 16) + std::vector<int>{41, 51} + range(17, 32));
}

TEST_F(ChooseFixture, WritesTheWholeHeaderAtOffset0AndStaysThere) {
  choose();
  const HarnessRun plain = run;
  table = sqrp::empty_rhythm_table();
  ASSERT_EQ(load_rhythm("twelve chars\t9 60\nx\t1 2\n"), 0);
  HarnessSetup setup;
  setup.table = table;
  run = convert_in_memory(SeqSong{}.bytes(), setup);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(definition(0), std::string("twelve chars  ") + char(60) + char(9));
  EXPECT_EQ(definition(1), std::string("x             ") + char(2) + char(1));
  EXPECT_EQ(definition(2), std::string(14, ' ') + std::string(2, '\0'));  // no line
  // The rest of the image is what the header step wrote, and the image is
  // the last thing written, at offset 0, over a finished file.
  EXPECT_EQ(hex(run.file.substr(0, 0x206)), hex(plain.file.substr(0, 0x206)));
  EXPECT_EQ(hex(run.file.substr(0x406, 1414 - 0x406)), hex(plain.file.substr(0x406, 1414 - 0x406)));
  ASSERT_FALSE(run.write_offsets.empty());
  EXPECT_EQ(run.write_offsets.back(), 0);
  EXPECT_EQ(check_structure(run.file), "");
  EXPECT_EQ(run.file.substr(1414), plain.file.substr(1414));
}

TEST_F(ChooseFixture, AFailedWriteIsReported) {
  choose();
  // The final header rewrite is the last write call.
  HarnessSetup setup;
  setup.table = default_rhythm_definitions();
  setup.fail_write = static_cast<int>(run.write_offsets.size());
  const HarnessRun failed = convert_in_memory(SeqSong{}.bytes(), setup);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, sjis("ファイルに書き込めません（警告）。\n"));
}

// ---- Program-number tables ----

namespace {

// 128 lines "1" to "128": the identity map.
std::string identity_table(int lines = 128) {
  std::string s;
  for (int i = 1; i <= lines; ++i) s += std::to_string(i) + "\n";
  return s;
}

struct ProgramFixture : TableFixture {
  std::string table_path;  // absolute name of a valid table
  sqrp::Session session;
  void SetUp() override {
    table_path = dir / "prog.tbl";
    write_file(table_path, identity_program_table());
  }
  // Reads a command line of these words as the program does, its banner left
  // out of the captured output; the exit status it asked for, or -1 when it returned.
  int parse_words(const std::vector<std::string>& words) {
    session = sqrp::Session{};
    report.set_messages_on(true);
    const std::size_t before = captured.out.size();
    int status = -1;
    try {
      sqrp::read_command_line(session, report, words);
    } catch (const sqrp::ExitRequest& e) {
      status = e.status;
    }
    const std::string banner = sjis(coloured_banner_utf8());  // in-process: the console keeps its colours
    EXPECT_EQ(captured.out.compare(before, banner.size(), banner), 0) << "the banner comes first";
    captured.out.erase(before, banner.size());
    return status;
  }
  int parse(const std::string& word) { return parse_words({word}); }
  std::vector<int> loaded_tracks() const {
    std::vector<int> t;
    for (int k = 0; k < 8; ++k)
      if (session.program_maps[static_cast<std::size_t>(k)]) t.push_back(k + 1);
    return t;
  }
  std::uint8_t map_program(int track, std::uint8_t program) const {
    return sqrp::map_program(session.program_maps, track, program);
  }
  std::string use_message(int track, const std::string& file) const {
    return sjis("トラック " + std::to_string(track) + " に変換テーブル ") + file + sjis(" を使用します。\n");
  }
};

}  // namespace

TEST_F(ProgramFixture, WordsThatLoad) {
  struct Case {
    std::string word_before_path;
    std::vector<int> tracks;
  };
  const std::vector<Case> cases = {
      {"-p1=", {1}},
      {"-P2=", {2}},
      {"-p1_6=", {1, 2, 3, 4, 5, 6}},
      {"-p7_8=", {7, 8}},
      {"-p3_3=", {3}},
      {"-p0000001=", {1}},        // seven digits are still a number
  };
  for (const Case& c : cases) {
    std::string before = captured.out;
    EXPECT_EQ(parse(c.word_before_path + table_path), -1) << c.word_before_path << captured.err;
    EXPECT_EQ(loaded_tracks(), c.tracks) << c.word_before_path;
    std::string want;
    for (int t : c.tracks) want += use_message(t, table_path);
    EXPECT_EQ(captured.out.substr(before.size()), want) << c.word_before_path;
    for (int t : c.tracks) EXPECT_EQ(map_program(t, 5), 5) << c.word_before_path;
  }
  EXPECT_EQ(captured.err, "");
}

TEST_F(ProgramFixture, WordsThatAreRefused) {
  struct Case {
    std::string word;
    std::string shown;  // between the parentheses
  };
  const std::vector<Case> cases = {
      {"-p1_2_3=x", "_3=x"},          // a second "_"
      {"-p=x", "=x"},                 // "=" without a digit
      {"-p1_=x", "=x"},
      {"-p9=x", "9=x"},               // "9" is a digit: track 9 has no map
      {"-p19=x", "19=x"},
      {"-p1a=x", "1a=x"},             // only digits and one "_" come before "="
      {"-p1 =x", "1 =x"},
      {"-p3_1=x", "3_1=x"},           // a range that runs backwards
      {"-p6_1=x", "6_1=x"},
      {"-p0=x", "0=x"},               // track numbers outside 1 to 8: the word after "-p"
      {"-p12=x", "12=x"},
      {"-p1-3=x", "1-3=x"},           // reads as 13
      {"-p1_0=x", "1_0=x"},
      {"-p2_12=x", "2_12=x"},
      {"-p00000001=x", "00000001=x"}, // eight digits
      {"-p11111111_2=x", "11111111_2=x"},
  };
  for (const Case& c : cases) {
    std::string before = captured.err;
    EXPECT_EQ(parse(c.word), 1) << c.word;
    EXPECT_EQ(captured.err.substr(before.size()), sjis("ｐオプションの記述に誤りがあります。(") + c.shown + ")\n") << c.word;
    EXPECT_EQ(loaded_tracks(), std::vector<int>{}) << c.word;
  }
  EXPECT_EQ(captured.out, "");  // nothing was loaded, so no track message
}

TEST_F(ProgramFixture, WithoutEqualsTheTableNameIsMissing) {
  EXPECT_EQ(parse("-p3"), 1);
  EXPECT_EQ(captured.out, "");
  EXPECT_EQ(captured.err, sjis("-p3 にテーブル名がありません。-p3=テーブル名 のように指定して下さい。\n"));
}

TEST_F(ProgramFixture, TheMessageComesBeforeTheOpenAndMinusDSilencesIt) {
  std::string missing = dir / "missing.tbl";
  EXPECT_EQ(parse("-p2_4=" + missing), 1);
  // The first track fails and ends the program: one message, one error.
  EXPECT_EQ(captured.out, use_message(2, missing));
  EXPECT_EQ(captured.err, sjis("プログラムナンバー変換テーブル(") + missing + sjis(")がオープンできません。\n"));

  EXPECT_EQ(parse_words({"-d", "-p5=" + table_path}), -1);
  EXPECT_EQ(captured.out, use_message(2, missing));  // nothing more
  EXPECT_EQ(loaded_tracks(), std::vector<int>{5});
}

TEST_F(ProgramFixture, LineCountsAndLineValues) {
  // 127 lines fail.
  write_file(dir / "short.tbl", identity_table(127));
  EXPECT_EQ(parse("-p1=" + (dir / "short.tbl")), 1);
  EXPECT_EQ(captured.err, sjis("プログラムナンバー変換テーブルの行数が足りません。\n"));

  // 130 lines load; the last two are not read.
  std::string lines;
  std::vector<std::string> values(128);
  for (int i = 0; i < 128; ++i) values[static_cast<std::size_t>(i)] = std::to_string(128 - i);
  values[0] = "  12 and a comment";  // 11
  values[1] = "0";                   // 255
  values[2] = "129";                 // 128
  values[3] = "-1";                  // 254
  values[4] = "+5";                  // 4
  values[5] = "no number";           // keeps the value before: 4
  values[6] = "";                    // an empty line: also 4
  values[7] = "\t300";               // 299 & 0xFF = 43
  for (const auto& v : values) lines += v + "\n";
  lines += "77\nrubbish\n";
  write_file(dir / "long.tbl", lines);
  std::string before = captured.err;
  ASSERT_EQ(parse("-p4=" + (dir / "long.tbl")), -1) << captured.err;
  EXPECT_EQ(captured.err, before);
  const int want_first[] = {11, 255, 128, 254, 4, 4, 4, 43};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(map_program(4, static_cast<std::uint8_t>(i)), want_first[i]) << "entry " << i;
  for (int i = 8; i < 128; ++i)
    EXPECT_EQ(map_program(4, static_cast<std::uint8_t>(i)), 127 - i) << "entry " << i;
  // Other tracks pass program numbers unchanged.
  EXPECT_EQ(map_program(3, 7), 7);
}

TEST_F(ProgramFixture, AFirstLineWithoutANumberStoresZero) {
  std::string t = "none\n" + identity_table(127);
  write_file(dir / "t.tbl", t);
  ASSERT_EQ(parse("-p8=" + (dir / "t.tbl")), -1) << captured.err;
  EXPECT_EQ(map_program(8, 0), 0);
  EXPECT_EQ(map_program(8, 1), 0);    // line 2 holds 1
  EXPECT_EQ(map_program(8, 127), 126);
}

TEST_F(ProgramFixture, LinesAreReadIn255CharacterPieces) {
  // Line 1 has 300 characters: its first 255 are one read ("5", stores 4),
  // the remaining 45 and the line feed the next (no number, keeps 4). So 126
  // more lines complete the table; a reader of whole lines would be short.
  std::string t = "5" + std::string(299, ' ') + "\n";
  for (int i = 0; i < 126; ++i) t += "10\n";
  write_file(dir / "t.tbl", t);
  ASSERT_EQ(parse("-p1=" + (dir / "t.tbl")), -1) << captured.err;
  EXPECT_EQ(map_program(1, 0), 4);
  EXPECT_EQ(map_program(1, 1), 4);
  EXPECT_EQ(map_program(1, 2), 9);
  EXPECT_EQ(map_program(1, 127), 9);
}

TEST_F(ProgramFixture, TheLaterTableForATrackWins) {
  std::string reversed;
  for (int i = 128; i >= 1; --i) reversed += std::to_string(i) + "\n";
  write_file(dir / "rev.tbl", reversed);
  ASSERT_EQ(parse_words({"-p1_2=" + table_path, "-p2=" + (dir / "rev.tbl")}), -1);
  EXPECT_EQ(map_program(1, 0), 0);
  EXPECT_EQ(map_program(2, 0), 127);
  EXPECT_EQ(map_program(2, 127), 0);
}

TEST_F(ProgramFixture, PathsOfAnyLength) {
  std::string deep = dir.path;
  for (int i = 0; i < 4; ++i) {
    deep += "/" + std::string(40, static_cast<char>('a' + i));
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  std::string long_name = deep + "/table.tbl";
  ASSERT_GT(long_name.size(), 160u);
  write_file(long_name, identity_table());
  EXPECT_EQ(parse("-p3=" + long_name), -1) << captured.err;
  EXPECT_EQ(loaded_tracks(), std::vector<int>{3});
  EXPECT_EQ(captured.out, use_message(3, long_name));
}

// A rhythm table written on a modern machine, in UTF-8, through the binary:
// its names reach the RCP in Shift-JIS, measured by their Shift-JIS bytes.
TEST(Utf8RhythmTable, NamesAreConvertedBeforeTheirLimitAndUnknownCharactersWarn) {
  struct Case {
    const char* what;
    std::string table;          // the file's bytes
    std::string first_name;     // a definition's name field in the RCP: 12 bytes at most, then spaces
    std::string err;            // standard error, in English
  };
  const std::string rest = rhythm_table({{"Snare", 38, 12}, {"Hat", 42, 5}});
  const std::string bom = "\xEF\xBB\xBF";
  auto name12 = [](std::string cp932) {
    cp932.resize(std::min<std::size_t>(cp932.size(), 12));
    cp932.resize(14, ' ');
    return cp932;
  };
  const std::vector<Case> cases = {
      {"a mark, then an ASCII name", bom + "Kick\t10 36\n" + rest, name12("Kick"), ""},
      {"UTF-8 without a mark", "バスドラム\t10 36\n" + rest, name12(sjis("バスドラム")), ""},
      // 24 bytes in UTF-8, exactly 16 in Shift-JIS: the name fits its field.
      {"a name of 16 Shift-JIS bytes", "バスドラムセット\t10 36\n" + rest, name12(sjis("バスドラムセット")), ""},
      {"a character Shift-JIS lacks", rest + "B\xF0\x9F\x8E\xB5" "D\t10 36\n", name12("B?D"),
       "Warning! Line 3 of the rhythm table holds a character that Shift-JIS lacks; it became \"?\".\n"},
      // Shift-JIS bytes (not valid UTF-8) stay as they are.
      {"a Shift-JIS table", sjis("バスドラム") + "\t10 36\n" + rest, name12(sjis("バスドラム")), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SongFolder f;
    write_file(f / "rhythm.tbl", c.table);
    RunOptions o;
    o.env["SQRP_LANG"] = "en";
    const RunResult r = f.run({"SONG", "-d"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    const std::string rcp = read_file(f / "SONG.RCP");
    EXPECT_NE(rcp.find(c.first_name + "\x24\x0A"), std::string::npos) << hex(rcp.substr(0x200, 64));
    EXPECT_EQ(rcp.find(bom), std::string::npos) << "the mark is no part of a name";
  }
}
