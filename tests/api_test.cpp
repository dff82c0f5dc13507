// The public interface: one song in memory, messages as data, the same
// bytes as the program writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "console/console.h"
#include "seq/seq_records.h"
#include "sqrp/report.h"
#include "sqrp/sqrp.h"
#include "support.h"

using namespace test;

namespace {

// A view without a copy: the string must live as long as the span is used.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Tests pass temporaries such as `song.bytes()` here. They last until the call returns, which is
// as long as the request's view of the song is needed.
sqrp::api::Result convert(const std::string& song, const std::string& table, sqrp::api::Options options = {},
                          sqrp::api::MessageHandler* handler = nullptr) {
  sqrp::api::Request r;
  r.song = span_of(song);
  r.song_name = "SONG.SEQ";
  r.rhythm_table = table;
  r.options = options;
  return sqrp::api::convert(r, handler);
}

// Key waits show as "(key)", so one list holds the order of messages and waits together.
std::vector<std::string_view> ids(const std::vector<sqrp::api::Message>& messages) {
  std::vector<std::string_view> out;
  for (const auto& m : messages) out.push_back(m.kind == sqrp::api::Kind::key_wait ? "(key)" : m.id);
  return out;
}

// Gives the first match or null. The pointer leads into r.messages, so the result must be kept in
// a variable while it is used.
const sqrp::api::Message* find(const sqrp::api::Result& r, std::string_view id) {
  for (const auto& m : r.messages)
    if (m.id == id) return &m;
  return nullptr;
}

// A song whose second track holds, in its third measure, an event the
// converter cannot interpret.
SeqSong song_with_a_fault() {
  SeqSong song;
  song.set_text(sqrp::SeqHeader::kTitle, "\x83\x65\x83\x58\x83\x67 Song");  // テスト in Shift-JIS
  // Each 0x80 closes a measure, so the two of them put the 0xE7 event in measure 3.
  song.tracks[1] = ev(0x3C, 24, 0, 100) + ev(0x80) + ev(0x80) + ev(0xE7, 0, 1, 2, 3, 4) + ev(0x3C, 24, 0, 90);
  return song;
}

}  // namespace

TEST(Api, ConvertsToTheBytesTheProgramWritesWithAndWithoutTheMidiFile) {
  const std::string song = read_file(std::string(SQRP_SOURCE_DIR) + "/examples/EXAMPLE.SEQ");
  const std::string table = read_file(std::string(SQRP_SOURCE_DIR) + "/examples/rhythm.tbl");
  TempDir d;
  write_file(d / "EXAMPLE.SEQ", song);
  write_file(d / "rhythm.tbl", table);
  RunOptions in_dir;
  in_dir.cwd = d.path;
  // One run of the program with --smf provides the expected files for both turns of the loop
  // below.
  ASSERT_EQ(run_sqrp({"EXAMPLE.SEQ", "--smf"}, in_dir).status, 0);
  for (const bool smf : {false, true}) {
    SCOPED_TRACE(smf ? "--smf" : "RCP only");
    sqrp::api::Options o;
    o.smf = smf;
    const sqrp::api::Result r = convert(song, table, o);
    ASSERT_EQ(r.status, 0);
    // Both turns compare with the same RCP file, so asking for MIDI must not change the RCP bytes.
    EXPECT_EQ(text_of(r.rcp), read_file(d / "EXAMPLE.RCP"));
    // Without the option the library must leave the MIDI empty, not merely unmentioned.
    EXPECT_EQ(text_of(r.midi), smf ? read_file(d / "EXAMPLE.MID") : std::string());
    EXPECT_EQ(r.warnings, 0);
  }
}

TEST(Api, MessagesCarryTheirKindIdTextsTrackAndMeasure) {
  const sqrp::api::Result r = convert(song_with_a_fault().bytes(), default_rhythm_table());
  // A fault inside a track does not fail the conversion: its message has the kind error, yet the
  // status stays 0 and the fault is counted in `warnings`.
  ASSERT_EQ(r.status, 0);
  // The title in readable text, both languages.
  const sqrp::api::Message* title = find(r, "title");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->kind, sqrp::api::Kind::progress);
  // The leading escape sequence belongs to the message in both languages, and the library hands it
  // on instead of stripping it.
  EXPECT_EQ(title->text_ja, "\x1b[43mタイトル：テスト Song\n");
  EXPECT_EQ(title->text_en, "\x1b[43mTitle: テスト Song\n");
  // The fault: where it is, what it held, and the key wait the DOS tool made.
  const sqrp::api::Message* fault = find(r, "uninterpretable");
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, sqrp::api::Kind::error);
  // Messages count tracks from 1, so tracks[1] is reported as track 2.
  EXPECT_EQ(fault->track, 2);
  EXPECT_EQ(fault->measure, 3);
  EXPECT_EQ(fault->text_en, "Track 2, measure 3 holds data that cannot be interpreted.\n");
  EXPECT_EQ(fault->text_ja, "2トラックの3小節目に解釈不能のデータがあります。\n");
  // The arguments repeat as numbers what the text says, so a caller need not take the sentence
  // apart.
  ASSERT_EQ(fault->args.size(), 2u);
  EXPECT_EQ(fault->args[0].number, 2);
  const sqrp::api::Message* bytes = find(r, "event_bytes");
  ASSERT_TRUE(bytes);
  // The song gave six values and ev set the last two to 0; the whole 8-byte event is shown.
  EXPECT_EQ(bytes->text_en, "e7 00 01 02 03 04 00 00 \n");
  const auto order = ids(r.messages);
  const auto at = std::find(order.begin(), order.end(), "uninterpretable");
  // Guards the range at + 3 below. It also catches a missing id, since `at` would then equal end()
  // and the difference be 0.
  ASSERT_GE(order.end() - at, 3);
  EXPECT_EQ(std::vector<std::string_view>(at, at + 3),
            (std::vector<std::string_view>{"uninterpretable", "event_bytes", "(key)"}));
  EXPECT_EQ(r.warnings, 1);
  // Messages that belong to no track carry none.
  EXPECT_EQ(title->track, 0);
  EXPECT_EQ(find(r, "finished")->track, 0);
}

TEST(Api, AHandlerSeesEveryMessageAsItIsMade) {
  struct Seen : sqrp::api::MessageHandler {
    std::vector<std::string> lines;
    void message(const sqrp::api::Message& m) override {
      std::string line(m.kind == sqrp::api::Kind::key_wait ? "(key)" : m.id);
      // An argument with a text is shown by that text and any other by its number, so one line
      // covers both sorts.
      for (const auto& a : m.args) line += " " + (a.text.empty() ? std::to_string(a.number) : std::string(a.text));
      lines.push_back(line);
    }
  } seen;
  sqrp::api::Request request;
  const std::string song = song_with_a_fault().bytes();
  const std::string table = default_rhythm_table();
  request.song = span_of(song);
  request.rhythm_table = table;
  // With this off the result holds no messages and the handler is the only way to see them. The
  // second conversion keeps its messages to give the list to compare with.
  request.keep_messages = false;
  const sqrp::api::Result quiet = sqrp::api::convert(request, &seen);
  EXPECT_TRUE(quiet.messages.empty());
  const sqrp::api::Result kept = convert(song, table);
  // The loop indexes the kept messages by the handler's count, so a difference in size has to stop
  // the test here.
  ASSERT_EQ(seen.lines.size(), kept.messages.size());
  for (std::size_t i = 0; i < seen.lines.size(); ++i) {
    const auto& m = kept.messages[i];
    // The line must be put together just as Seen::message does it, or equal messages would compare
    // as different.
    std::string line(m.kind == sqrp::api::Kind::key_wait ? "(key)" : m.id);
    for (const auto& a : m.args) line += " " + (a.text.empty() ? std::to_string(a.number) : std::string(a.text));
    EXPECT_EQ(seen.lines[i], line) << i;
  }
  // Whether messages are kept or only handed over must not affect the song.
  EXPECT_EQ(quiet.rcp, kept.rcp);
}

// A handler that takes the messages as a Report's (the command line's
// relay) sees what any handler sees, in the same order, and the song's
// counts of warnings by track are the same; with the messages kept it is
// handed api::Messages like any other.
TEST(Api, AReportHandlerTakesTheSameMessagesAsAnyHandler) {
  // Both handlers below format through this one lambda, so a difference between their lines comes
  // from what they were handed. A local struct cannot use the function's local variables, which is
  // why each handler stores the lambda in a std::function member.
  auto line_of = [](std::string_view id, std::span<const sqrp::api::Argument> args) {
    std::string line(id);
    for (const auto& a : args) line += " " + (a.text.empty() ? std::to_string(a.number) : std::string(a.text));
    return line;
  };
  struct Plain : sqrp::api::MessageHandler {
    std::function<std::string(std::string_view, std::span<const sqrp::api::Argument>)> line_of;
    std::vector<std::string> lines;
    void message(const sqrp::api::Message& m) override {
      lines.push_back(m.kind == sqrp::api::Kind::key_wait
                          ? "(key)"
                          : std::to_string(static_cast<int>(m.kind)) + " " + line_of(m.id, m.args));
    }
  };
  // Overrides both ways of delivery. Lines are recorded only in report and key_wait, and calls to
  // message are merely counted, so the test can tell which way the library took.
  struct Direct : sqrp::ReportHandler {
    std::function<std::string(std::string_view, std::span<const sqrp::api::Argument>)> line_of;
    std::vector<std::string> lines;
    int as_api_messages = 0;
    void message(const sqrp::api::Message&) override { ++as_api_messages; }
    void report(sqrp::Level level, const sqrp::Message& m, sqrp::MsgArgs args) override {
      // The levels in the order of api::Kind.
      lines.push_back(std::to_string(static_cast<int>(level)) + " " +
                      line_of(m.id, std::span<const sqrp::MsgArg>(args.begin(), args.size())));
    }
    void key_wait() override { lines.push_back("(key)"); }
  };
  SeqSong song = song_with_a_fault();
  // Adds two faults to track 5, one in measure 1 and, after the 0x80, one in measure 2. With the
  // one already in track 2 the song has three.
  song.tracks[4] = ev(0x40, 24, 0, 100) + ev(0xE7, 9, 8, 7, 6, 5) + ev(0x80) + ev(0xE7, 1, 1, 1, 1, 1);
  const std::string bytes = song.bytes();
  const std::string table = default_rhythm_table();
  // Faults and their key waits do not depend on messages_on, so the counts below hold in both
  // turns.
  for (const bool messages_on : {true, false}) {
    SCOPED_TRACE(messages_on ? "messages on" : "-d");
    sqrp::api::Request request;
    request.song = span_of(bytes);
    request.rhythm_table = table;
    request.options.messages_on = messages_on;
    request.keep_messages = false;
    Plain plain;
    plain.line_of = line_of;
    Direct direct;
    direct.line_of = line_of;
    // The same request runs once for each handler, which makes the two results comparable field by
    // field.
    const sqrp::api::Result a = sqrp::api::convert(request, &plain);
    const sqrp::api::Result b = sqrp::api::convert(request, &direct);
    // With keep_messages off, a ReportHandler must get nothing through the api::Message way.
    EXPECT_EQ(direct.as_api_messages, 0);
    EXPECT_EQ(direct.lines, plain.lines);
    // Three faults, each with its key wait.
    EXPECT_EQ(std::count(plain.lines.begin(), plain.lines.end(), "(key)"), 3);
    // The line reads as the kind's number, the id, track 5 and measure 2: the second fault added
    // above.
    EXPECT_EQ(std::count(plain.lines.begin(), plain.lines.end(), "3 uninterpretable 5 2"), 1);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.warnings, a.warnings);
    EXPECT_EQ(b.rcp, a.rcp);
    // Stops before the loop would index b's tracks by a's count.
    ASSERT_EQ(b.song.tracks.size(), a.song.tracks.size());
    for (std::size_t t = 0; t < a.song.tracks.size(); ++t) EXPECT_EQ(b.song.tracks[t].warnings, a.song.tracks[t].warnings) << t;
    // The track list counts from 0, unlike the messages: index 1 is track 2 with its one fault,
    // and index 4 is track 5 with two.
    EXPECT_EQ(a.song.tracks.at(1).warnings, 1);
    EXPECT_EQ(a.song.tracks.at(4).warnings, 2);
    // Kept messages come as api::Messages, to a relay too.
    request.keep_messages = true;
    // A fresh handler, since `direct` still holds the lines of the earlier run and `lines` must
    // stay empty here.
    Direct kept;
    kept.line_of = line_of;
    const sqrp::api::Result c = sqrp::api::convert(request, &kept);
    EXPECT_TRUE(kept.lines.empty());
    // Key waits arrive as api::Messages as well, so this count equals all of the plain handler's
    // lines and not just those with an id.
    EXPECT_EQ(kept.as_api_messages, static_cast<int>(plain.lines.size()));
    EXPECT_EQ(c.messages.size(), plain.lines.size());
  }
}

TEST(Api, FailuresGiveStatusOneAndTheirReason) {
  struct Case {
    const char* what;
    // Each case owns its strings, because the request built from it only views the song bytes.
    std::string song, table;
    sqrp::api::Limits limits;
    std::string_view id;
    std::string text_en;
    sqrp::api::Kind kind;
  };
  SeqSong not_a_song;
  // Overwrites the first letter of the "SEQ" mark, so the file is refused before its tracks
  // matter.
  not_a_song.set(0, 'X');
  SeqSong long_track;
  for (int i = 0; i < 40; ++i) long_track.tracks[0] += ev(0x3C, 12, 0, 100);
  sqrp::api::Limits few_events;
  // Forty events against room for eight: memory runs out by a set limit, with no real shortage
  // needed.
  few_events.track_events = 8;
  const std::vector<Case> cases = {
      {"not a song", not_a_song.bytes(), default_rhythm_table(), {}, "not_seq_file",
       "File <SONG.SEQ> is not a Gei-Tassha song.\n", sqrp::api::Kind::error},
      {"a table line that cannot be read", SeqSong{}.bytes(), "Bass Drum 36 x\n", {}, "rhythm_table_syntax",
       "The rhythm table has an error. (line 1)\n", sqrp::api::Kind::error},
      {"memory for events exhausted", long_track.bytes(), default_rhythm_table(), few_events, "out_of_memory",
       "Out of memory.\n", sqrp::api::Kind::notice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sqrp::api::Request r;
    r.song = span_of(c.song);
    r.rhythm_table = c.table;
    r.limits = c.limits;
    // MIDI is asked for in each case. Without this the check for an empty MIDI below would pass
    // for any result.
    r.options.smf = true;
    const sqrp::api::Result out = sqrp::api::convert(r);
    EXPECT_EQ(out.status, 1);
    EXPECT_TRUE(out.midi.empty());
    const sqrp::api::Message* m = find(out, c.id);
    ASSERT_TRUE(m) << "no message " << c.id;
    // The kind differs by case: running out of memory is a notice, while the other two are errors.
    EXPECT_EQ(m->kind, c.kind);
    EXPECT_EQ(m->text_en, c.text_en);
  }
}

TEST(Api, PreparedTablesServeManySongsOnSeveralThreadsAtOnce_Parallel) {
  const std::string table = default_rhythm_table();
  std::array<std::optional<std::string_view>, 8> programs;
  const std::string reversing = reversing_program_table();
  // Only the first of the eight places gets a table; the others stay without a value.
  programs[0] = reversing;
  const sqrp::api::Prepared prepared = sqrp::api::prepare_tables(table, programs);
  ASSERT_EQ(prepared.status, 0);
  SeqSong song = song_with_a_fault();
  song.tracks[0] = ev(0xC0, 0, 5) + ev(0x3C, 24, 0, 100);  // a program change the table turns around
  const std::string bytes = song.bytes();
  sqrp::api::Request request;
  request.song = span_of(bytes);
  request.tables = prepared.tables;
  request.options.smf = true;
  // A conversion on one thread with the same prepared tables gives the reference for the parallel
  // ones.
  const sqrp::api::Result alone = sqrp::api::convert(request);
  ASSERT_EQ(alone.status, 0);
  std::vector<sqrp::api::Result> results(8);
  std::vector<std::thread> threads;
  // The eight threads share one request and one set of tables, but each writes only its own
  // element. `results` has its full size beforehand and must not grow while they run, or the
  // references would dangle.
  for (auto& r : results) threads.emplace_back([&] { r = sqrp::api::convert(request); });
  // All threads must be joined before the results are read, and a std::thread destroyed while
  // still joinable would end the program.
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    EXPECT_EQ(r.rcp, alone.rcp);
    EXPECT_EQ(r.midi, alone.midi);
    // Messages are compared by id and order only, not by text.
    EXPECT_EQ(ids(r.messages), ids(alone.messages));
  }
  // A table that is too short is refused when it is prepared.
  programs[1] = std::string_view("1\n2\n");
  const sqrp::api::Prepared short_table = sqrp::api::prepare_tables(table, programs);
  EXPECT_EQ(short_table.status, 1);
  ASSERT_EQ(short_table.messages.size(), 1u);
  EXPECT_EQ(short_table.messages[0].id, "program_table_short");
}

TEST(Api, ProgressMessagesGoWithMessagesOffButWarningsStay) {
  sqrp::api::Options quiet;
  quiet.messages_on = false;
  const sqrp::api::Result r = convert(song_with_a_fault().bytes(), default_rhythm_table(), quiet);
  // The id is printed on failure to show which progress message came through.
  for (const auto& m : r.messages) EXPECT_NE(m.kind, sqrp::api::Kind::progress) << m.id;
  // The loop above would also pass on an empty list; this makes sure that the fault was still
  // reported.
  EXPECT_TRUE(find(r, "uninterpretable"));
}

TEST(Api, FormatsLikePrintf) {
  using A = sqrp::api::Argument;
  // The last argument needs its explicit length of 3 to hold the zero byte, which a plain literal
  // would lose. The expected text has only the character before it, so song text ends at a zero.
  const std::vector<A> args = {{A::Type::number, 7, {}}, {A::Type::number, -3, {}}, {A::Type::name, 0, "x.tbl"},
                               {A::Type::song_text, 0, std::string_view("\x82\xA0\0", 3)}};
  // The sign counts towards the width: -3 in %03d gives -03, not -003. A doubled percent sign
  // prints one and uses up no argument.
  EXPECT_EQ(sqrp::api::format_message("%02x|%03d|%s|%s|100%%", args), "07|-03|x.tbl|あ|100%");
  EXPECT_EQ(sqrp::api::format_message("%d %d", {}), "0 0");  // missing arguments read as zero
}

// The library's texts and a UTF-8 console come from one formatter: the same
// text for every conversion, except that the console shows a name's control
// characters as escapes.
TEST(Api, TheLibraryAndTheConsoleFormatAlike) {
  using A = sqrp::api::Argument;
  // `library` is what format_message must give and `console` what render_message must give for the
  // same format and arguments.
  struct Case {
    std::string_view format;
    std::vector<A> args;
    std::string library, console;
  };
  const std::vector<Case> cases = {
      {"%d=%p", {{A::Type::number, 3, {}}, {A::Type::pointer, 0, {}}}, "3=(nil)", "3=(nil)"},
      {"%p", {{A::Type::pointer, 0x1234abc, {}}}, "0x1234abc", "0x1234abc"},
      {"[%05d]", {{A::Type::number, -42, {}}}, "[-0042]", "[-0042]"},
      {"[%3c][%04x][%x]", {{A::Type::number, 'A', {}}, {A::Type::number, 10, {}}, {A::Type::number, 255, {}}},
       "[  A][000a][ff]", "[  A][000a][ff]"},
      {"[%6s]", {{A::Type::name, 0, "ab"}}, "[    ab]", "[    ab]"},
      {"%q|%d", {{A::Type::number, 1, {}}, {A::Type::number, 2, {}}}, "q|2", "q|2"},  // an unknown letter shows itself
      {"100%", {}, "100%", "100%"},                                               // a last lone % is text
      {"cut%05", {{A::Type::number, 1, {}}}, "cut", "cut"},                        // a conversion cut off is none
      {"%s!", {{A::Type::song_text, 0, std::string_view("\x8C\x7C\0\0", 4)}}, "芸!", "芸!"},
      {"<%s>", {{A::Type::name, 0, "a\x1b[2Jb\x7F"}}, "<a\x1b[2Jb\x7F>", "<a\\x1B[2Jb\\x7F>"},
      {"<%s>", {{A::Type::name, 0, "x\u202Ey"}}, "<x\u202Ey>", "<x\\u{202E}y>"},
  };
  for (const Case& c : cases) {
    // The format names the failing case, as the table has no separate titles.
    SCOPED_TRACE(std::string(c.format));
    EXPECT_EQ(sqrp::api::format_message(c.format, c.args), c.library);
    // Takes the same arguments through another view type, so a difference can only come from the
    // formatting.
    EXPECT_EQ(sqrp::render_message(true, c.format, sqrp::MsgArgs(std::span<const A>(c.args))), c.console);
  }
}
