// The rhythm table installed with the program (data/rhythm.tbl): its lines,
// the list of them in data/README.md, and a song converted with it.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support.h"

using namespace test;

namespace {

// SQRP_SOURCE_DIR must expand to a string literal, because it is joined to the path by literal
// concatenation at compile time.
const std::string kTablePath = SQRP_SOURCE_DIR "/data/rhythm.tbl";
const std::string kReadmePath = SQRP_SOURCE_DIR "/data/README.md";

// The General MIDI percussion key map (channel 10), notes 35 to 81.
const std::map<int, std::string> kGmPercussion = {
    {35, "Acoustic Bass Drum"}, {36, "Bass Drum 1"},    {37, "Side Stick"},    {38, "Acoustic Snare"},
    {39, "Hand Clap"},          {40, "Electric Snare"}, {41, "Low Floor Tom"}, {42, "Closed Hi-Hat"},
    {43, "High Floor Tom"},     {44, "Pedal Hi-Hat"},   {45, "Low Tom"},       {46, "Open Hi-Hat"},
    {47, "Low-Mid Tom"},        {48, "Hi-Mid Tom"},     {49, "Crash Cymbal 1"}, {50, "High Tom"},
    {51, "Ride Cymbal 1"},      {52, "Chinese Cymbal"}, {53, "Ride Bell"},     {54, "Tambourine"},
    {55, "Splash Cymbal"},      {56, "Cowbell"},        {57, "Crash Cymbal 2"}, {58, "Vibraslap"},
    {59, "Ride Cymbal 2"},      {60, "Hi Bongo"},       {61, "Low Bongo"},     {62, "Mute Hi Conga"},
    {63, "Open Hi Conga"},      {64, "Low Conga"},      {65, "High Timbale"},  {66, "Low Timbale"},
    {67, "High Agogo"},         {68, "Low Agogo"},      {69, "Cabasa"},        {70, "Maracas"},
    {71, "Short Whistle"},      {72, "Long Whistle"},   {73, "Short Guiro"},   {74, "Long Guiro"},
    {75, "Claves"},             {76, "Hi Wood Block"},  {77, "Low Wood Block"}, {78, "Mute Cuica"},
    {79, "Open Cuica"},         {80, "Mute Triangle"},  {81, "Open Triangle"},
};

struct TableLine {
  std::string name;
  int gate = 0;
  int note = 0;
};

// The lines of a text, each without its "\n". A last line without "\n" is
// kept too, so that it is counted.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Stepping past the "\n" means that a text ending in one adds no empty last line, while
    // "a\n\nb" gives "a", "" and "b". When no "\n" is left, end is the text's size, so start
    // passes it and the loop stops.
    start = end + 1;
  }
  return lines;
}

// A decimal number of 1 to 3 digits without sign or leading zero, or nothing.
std::optional<int> parse_small_number(const std::string& s) {
  // The leading-zero check refuses "0" as well, so the result is 1 to 999, and the size limit
  // keeps v far from overflow.
  if (s.empty() || s.size() > 3 || s[0] == '0') return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Reads "NAME<TAB>gate note"; on a malformed line, says what is wrong.
std::optional<TableLine> parse_table_line(const std::string& line, std::string& problem) {
  // "Kick", a TAB and "3 36" give the name Kick, gate 3 and note 36. The first TAB splits the
  // line; a second one stays among the numbers and makes the line malformed.
  const std::size_t tab = line.find('\t');
  if (tab == std::string::npos) {
    problem = "no TAB";
    return std::nullopt;
  }
  TableLine t;
  t.name = line.substr(0, tab);
  // The limit of 12 also keeps the padding count 14 - size() in the last test from wrapping below
  // zero.
  if (t.name.empty() || t.name.size() > 12) {
    problem = "name of " + std::to_string(t.name.size()) + " characters";
    return std::nullopt;
  }
  // A byte of 0x80 or more is caught whether char is signed or not: as a negative value it is
  // below 0x20, as a positive one above 0x7E.
  for (char c : t.name)
    if (c < 0x20 || c > 0x7E) {
      problem = "name holds a byte that is not printable ASCII";
      return std::nullopt;
    }
  if (t.name.front() == ' ' || t.name.back() == ' ') {
    problem = "name begins or ends with a blank";
    return std::nullopt;
  }
  const std::string numbers = line.substr(tab + 1);
  // The first blank splits the numbers, so two blanks between them leave one in front of the note,
  // which is then refused.
  const std::size_t blank = numbers.find(' ');
  if (blank == std::string::npos) {
    problem = "not two numbers after the TAB";
    return std::nullopt;
  }
  auto gate = parse_small_number(numbers.substr(0, blank));
  auto note = parse_small_number(numbers.substr(blank + 1));
  if (!gate || !note) {
    problem = "not \"gate note\" after the TAB";
    return std::nullopt;
  }
  t.gate = *gate;
  t.note = *note;
  return t;
}

// The table's lines, with a test failure for each malformed one.
std::vector<TableLine> read_table() {
  std::vector<TableLine> table;
  const auto lines = split_lines(read_file(kTablePath));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string problem;
    auto t = parse_table_line(lines[i], problem);
    // A malformed line is reported and left out, so later lines move up by one index. Callers
    // therefore assert a size of 70 before they take an index for a line number.
    if (t)
      table.push_back(*t);
    else
      ADD_FAILURE() << "line " << i + 1 << ": " << problem << ": \"" << lines[i] << "\"";
  }
  return table;
}

std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The rows of the README's list of lines: table rows whose first cell is a
// number, split into their trimmed cells.
std::vector<std::vector<std::string>> readme_rows() {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : split_lines(read_file(kReadmePath))) {
    // The closing bar is required because the loop below takes a cell as the text before a bar;
    // text after the last bar would be lost.
    if (line.size() < 3 || line[0] != '|' || line.back() != '|') continue;
    std::vector<std::string> cells;
    std::size_t start = 1;
    for (std::size_t bar = line.find('|', start); bar != std::string::npos; bar = line.find('|', start)) {
      cells.push_back(trim(line.substr(start, bar - start)));
      start = bar + 1;
    }
    // A heading or a row of dashes fails the number test here and is dropped.
    if (!cells.empty() && parse_small_number(cells[0])) rows.push_back(cells);
  }
  return rows;
}

}  // namespace

TEST(DefaultTable, HasSeventyLinesWithPlainLineEnds) {
  const std::string text = read_file(kTablePath);
  ASSERT_FALSE(text.empty());
  // split_lines accepts an unterminated last line, so the count of 70 alone would not show a
  // missing line end.
  EXPECT_EQ(text.back(), '\n') << "the last line has no line end";
  EXPECT_EQ(text.find('\r'), std::string::npos) << "DOS line ends";
  const auto lines = split_lines(text);
  EXPECT_EQ(lines.size(), 70u);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_FALSE(lines[i].empty()) << "line " << i + 1 << " is blank";
}

TEST(DefaultTable, EachLineIsANameATabAGateAndAPercussionNote) {
  const auto table = read_table();
  ASSERT_EQ(table.size(), 70u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + " (" + table[i].name + ")");
    EXPECT_GE(table[i].gate, 1);
    // parse_small_number lets through values up to 999, but a gate has a single byte in the
    // converted song's rhythm definition, hence 255.
    EXPECT_LE(table[i].gate, 255);
    EXPECT_GE(table[i].note, 35);
    EXPECT_LE(table[i].note, 81);
  }
}

TEST(DefaultTable, FirstLinesFollowTheWholePercussionKeyMap) {
  const auto table = read_table();
  ASSERT_EQ(table.size(), 70u);
  for (int i = 0; i < 47; ++i) EXPECT_EQ(table[static_cast<std::size_t>(i)].note, 35 + i) << "line " << i + 1;
}

TEST(DefaultTable, OneNameForEachSound) {
  const auto table = read_table();
  std::map<int, std::string> name_of_note;
  std::map<std::string, int> note_of_name;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // emplace leaves an existing entry alone and returns it, so a note's first line is compared
    // with itself and passes, and later lines are held to that first name. The second map does the
    // same the other way round, which makes names and notes one to one.
    const auto [n, new_note] = name_of_note.emplace(table[i].note, table[i].name);
    EXPECT_EQ(n->second, table[i].name) << "line " << i + 1 << " plays note " << table[i].note
                                        << " under another name than an earlier line";
    const auto [m, new_name] = note_of_name.emplace(table[i].name, table[i].note);
    EXPECT_EQ(m->second, table[i].note) << "line " << i + 1 << ": the name " << table[i].name
                                        << " stands for two notes";
  }
}

TEST(DefaultTable, ReadmeListsEveryLineWithItsSound) {
  const auto table = read_table();
  const auto rows = readme_rows();
  ASSERT_EQ(table.size(), 70u);
  ASSERT_EQ(rows.size(), table.size()) << "rows in the list of data/README.md";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("README row " + std::to_string(i + 1));
    const auto& row = rows[i];
    ASSERT_EQ(row.size(), 6u) << "line | instrument | name | gate | note | sound";
    EXPECT_EQ(row[0], std::to_string(i + 1));
    EXPECT_EQ(row[1], std::to_string(i));
    EXPECT_EQ(row[2], table[i].name);
    EXPECT_EQ(row[3], std::to_string(table[i].gate));
    EXPECT_EQ(row[4], std::to_string(table[i].note));
    const auto gm = kGmPercussion.find(table[i].note);
    ASSERT_NE(gm, kGmPercussion.end());
    EXPECT_EQ(row[5], gm->second);
  }
}

// A song whose patterns name no instrument leaves every usage count at 0, so
// the header's 32 rhythm definitions are lines 1 to 32 in order: the name
// padded with blanks to 14 bytes, then the note, then the gate.
TEST(DefaultTable, SongWithoutPatternsGetsTheFirst32Lines) {
  const auto table = read_table();
  ASSERT_EQ(table.size(), 70u);
  const Converted c = convert_song(SeqSong(), {}, {{"rhythm.tbl", read_file(kTablePath)}});
  expect_converted(c);
  // substr throws when its start lies past the end, so the size is settled first: 518 + 512 =
  // 1,030 bytes cover the 32 definitions.
  ASSERT_GE(c.rcp.size(), 0x206u + 32 * 16);
  for (std::size_t i = 0; i < 32; ++i) {
    SCOPED_TRACE("definition " + std::to_string(i));
    std::string expected = table[i].name + std::string(14 - table[i].name.size(), ' ');
    expected += static_cast<char>(table[i].note);
    expected += static_cast<char>(table[i].gate);
    EXPECT_EQ(hex(c.rcp.substr(0x206 + 16 * i, 16)), hex(expected));
  }
}
