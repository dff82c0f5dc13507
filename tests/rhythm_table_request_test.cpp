// A request's rhythm table: none gives the default table, said so; an empty
// one is refused with its reason. The command line, which always passes the
// table it found, reads an empty table file as the DOS tool did.
#include <gtest/gtest.h>

#include <string>

#include "sqrp/sqrp.h"
#include "support.h"

using namespace test;

namespace {

const std::string& example_song() {
  static const std::string s = read_file(SQRP_SOURCE_DIR "/examples/EXAMPLE.SEQ");
  return s;
}

sqrp::api::Result convert(std::optional<std::string_view> table, bool messages_on = true) {
  sqrp::api::Request q;
  q.song = {reinterpret_cast<const std::uint8_t*>(example_song().data()), example_song().size()};
  q.rhythm_table = table;
  q.options.messages_on = messages_on;
  return sqrp::api::convert(q);
}

}  // namespace

TEST(RhythmTableRequest, NoneGivesTheDefaultTableAndANoticeEvenWhenQuiet) {
  const std::string installed = read_file(SQRP_SOURCE_DIR "/data/rhythm.tbl");
  for (const bool messages_on : {true, false}) {
    SCOPED_TRACE(messages_on ? "messages on" : "messages off");
    const sqrp::api::Result r = convert(std::nullopt, messages_on);
    ASSERT_EQ(r.status, 0);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages[0].id, "rhythm_table_bundled");
    EXPECT_EQ(r.messages[0].kind, sqrp::api::Kind::notice);
    EXPECT_EQ(r.messages[0].text_ja, "リズム定義ファイルに、ライブラリに組み込まれた標準のテーブルを使います。\n");
    const sqrp::api::Result given = convert(installed, messages_on);
    EXPECT_EQ(r.rcp, given.rcp);
    // The notice is the one message more.
    EXPECT_EQ(r.messages.size(), given.messages.size() + 1);
  }
}

TEST(RhythmTableRequest, AnEmptyTableIsRefusedWithItsReason) {
  // Empty: no bytes, blanks and line ends only, or an end of file first.
  for (const std::string table : {"", "\r\n\r\n", " \t \n", "\x1A" "Kick\t3 36\n"}) {
    SCOPED_TRACE(hex(table));
    const sqrp::api::Result r = convert(table);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.rcp.empty());
    EXPECT_FALSE(r.song.known);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].id, "rhythm_table_empty");
    EXPECT_EQ(r.messages[0].kind, sqrp::api::Kind::error);
    EXPECT_EQ(r.messages[0].text_en, "The rhythm table is empty. (Without a table, the default one is used.)\n");
  }
  // One line is a table.
  EXPECT_EQ(convert(std::string_view("Kick\t3 36\n")).status, 0);
}

// The command line reads the table file itself and hands it over prepared:
// an empty rhythm.tbl converts with 32 blank definitions (14 blanks, note 0,
// gate 0), as the DOS tool's empty instrument entries are, and nothing is
// said about it.
TEST(RhythmTableRequest, TheCommandLineStillConvertsWithAnEmptyTableFile) {
  const Converted c = convert_song(example_song(), {}, {{"rhythm.tbl", ""}});
  expect_converted(c);
  EXPECT_EQ(c.run.err, "");
  EXPECT_EQ(c.run.out.find("empty"), std::string::npos);
  ASSERT_GE(c.rcp.size(), 0x206u + 32 * 16);
  const std::string blank = std::string(14, ' ') + std::string(2, '\0');
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(hex(c.rcp.substr(0x206 + 16 * i, 16)), hex(blank)) << i;
  const sqrp::api::Prepared p = sqrp::api::prepare_tables("", {});
  EXPECT_EQ(p.status, 0);
  EXPECT_TRUE(p.messages.empty());
}
