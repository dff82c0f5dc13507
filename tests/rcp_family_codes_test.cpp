// Every event code of an RCP-family song, one case each, in the 2.x and the
// 3.x layout: the MIDI events it gives, read back by the strict readers, and
// whether it takes time (a marker note after it shows where time stands).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "rcp_family_support.h"

namespace {

using namespace test::family;
using test::family::Bytes;
using test::family::build;

using Fields = std::array<int, 4>;  // code, step, p1, p2
// A note on key 100, which no case plays itself, so it cannot be taken for an event under test or
// be tied to one. Its gate equals its step, so it ends exactly where its step does.
constexpr Fields kMarker{100, 5, 5, 1};

// One row of the table: the events to play and what they must leave on the song's own track. An
// empty warning is a claim too, that the conversion says nothing at all.
struct CodeCase {
  const char* name;
  std::vector<Fields> events;  // a marker note follows them
  std::string track;           // the listing of the song's track
  std::string warning;         // the id of the one warning expected, or none
};

// The marker at tick t, and the end of a track whose last event is the marker.
std::string marker_at(int t) {
  // The track ends with the marker's step of 5, so marker_at(3) is a note at tick 3 and an end at
  // tick 8. The text repeats the numbers of kMarker and has to change with it.
  return std::to_string(t) + " note ch=0 key=100 vel=1 dur=5\n" + std::to_string(t + 5) + " end\n";
}

// Both layouts share these rows: the fields are encoded by ev for the layout under test, and the
// expected text is the same for either. With a step of 0 the marker stands at the tick of the
// message, so its place in the listing also shows the order.
std::vector<CodeCase> code_cases() {
  std::vector<CodeCase> c;
  // Undefined codes below F0: nothing, but the step counts.
  for (int code : {0x80, 0x84, 0x8F, 0x9A, 0xBF, 0xC4, 0xD4, 0xDB, 0xE0, 0xE3, 0xE4, 0xE8, 0xE9, 0xEF})
    c.push_back({"undefined", {{code, 5, 1, 2}}, marker_at(5), "rcp_undefined_code"});
  // Undefined codes from F0 up and a stray F7: nothing and no time.
  for (int code : {0xF0, 0xF1, 0xF4, 0xFA, 0xFB, 0xF7})
    c.push_back({"timeless", {{code, 7, 0x41, 0x42}}, marker_at(0), "rcp_timeless_code"});
  // This one has its own warning id, unlike the undefined codes, but it behaves like them in time:
  // nothing is sent and the step of 5 still counts.
  c.push_back({"key scan", {{0xE5, 5, 0x30, 0}}, marker_at(5), "rcp_not_in_midi"});
  // Channel messages.
  c.push_back({"program", {{0xEC, 3, 5, 0}}, "0 program ch=0 5\n" + marker_at(3), ""});
  c.push_back({"control", {{0xEB, 0, 7, 100}}, "0 control ch=0 7 100\n" + marker_at(0), ""});
  c.push_back({"aftertouch", {{0xEA, 0, 64, 0}}, "0 aftertouch ch=0 64\n" + marker_at(0), ""});
  c.push_back({"polytouch", {{0xED, 0, 60, 33}}, "0 polytouch ch=0 60 33\n" + marker_at(0), ""});
  // The two data bytes go out in the order p1, p2 and are listed in decimal: 0x12 is 18 and 0x40
  // is 64.
  c.push_back({"pitch", {{0xEE, 0, 0x12, 0x40}}, "0 pitch ch=0 18 64\n" + marker_at(0), ""});
  // A MIDI data byte has seven bits, so 0x80 does not fit. The whole message is left out rather
  // than masked to 0, while its step of 4 still moves the marker.
  c.push_back({"control 0x80", {{0xEB, 4, 7, 0x80}}, marker_at(4), "rcp_data_byte_dropped"});
  // The bank (p2) must come before the program (p1), because a synthesizer applies a bank select
  // at the next program change. E1 uses controller 32 and E2 below uses controller 0.
  c.push_back({"bank LSB", {{0xE1, 2, 5, 3}}, "0 control ch=0 32 3\n0 program ch=0 5\n" + marker_at(2), ""});
  c.push_back({"bank MSB", {{0xE2, 0, 5, 3}}, "0 control ch=0 0 3\n0 program ch=0 5\n" + marker_at(0), ""});
  // A bank that does not fit takes the program change with it; sending the program alone would
  // pick a sound from whichever bank was set before.
  c.push_back({"bank 0x80", {{0xE2, 0, 5, 0x80}}, marker_at(0), "rcp_data_byte_dropped"});
  // Yamaha codes.
  const std::array<std::pair<int, int>, 11> groups = {{{0xC0, 0x08}, {0xC1, 0x00}, {0xC2, 0x04}, {0xC3, 0x11},
                                                        {0xC7, 0x12}, {0xC8, 0x13}, {0xC9, 0x10}, {0xCC, 0x1B},
                                                        {0xCD, 0x18}, {0xCE, 0x19}, {0xCF, 0x1A}}};
  // These codes differ in one byte of the message, the fourth, so a pair of code and byte is
  // enough to build the expected text. The parameters follow it unchanged.
  for (auto [code, group] : groups) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "0 sysex F0 43 10 %02X 12 34 F7\n", group);
    c.push_back({"yamaha", {{code, 0, 0x12, 0x34}}, expected + marker_at(0), ""});
  }
  // Bit 7 of p1 is carried into the lowest bit of the group byte: 0x81 leaves 01 as the parameter
  // and turns 08 into 09. That keeps both bytes below 0x80 and still reaches parameter numbers
  // from 128 up.
  c.push_back({"DX bit 7 to the group", {{0xC0, 0, 0x81, 0x05}}, "0 sysex F0 43 10 09 01 05 F7\n" + marker_at(0), ""});
  // The value 0x34 is sent as two nibbles, the low one first, hence 04 03.
  c.push_back({"FB-01 voice", {{0xC5, 0, 0x12, 0x34}}, "0 sysex F0 43 10 15 12 04 03 F7\n" + marker_at(0), ""});
  c.push_back({"FB-01 system", {{0xC6, 0, 0x12, 0x34}}, "0 sysex F0 43 75 00 10 12 34 F7\n" + marker_at(0), ""});
  c.push_back({"TX81Z system", {{0xCA, 0, 0x12, 0x34}}, "0 sysex F0 43 10 10 7B 12 34 F7\n" + marker_at(0), ""});
  c.push_back({"TX81Z effect", {{0xCB, 0, 0x12, 0x34}}, "0 sysex F0 43 10 10 7C 12 34 F7\n" + marker_at(0), ""});
  // D0 and D1 send nothing by themselves; their bytes are held until D2 sends the message. D1
  // fills the two bytes after 43, D0 the next two, and D2 adds its own pair at the end.
  c.push_back({"D2 with D0 and D1", {{0xD1, 0, 0x11, 0x22}, {0xD0, 0, 0x01, 0x02}, {0xD2, 0, 0x03, 0x04}},
               "0 sysex F0 43 11 22 01 02 03 04 F7\n" + marker_at(0), ""});
  // With no D1 before it, D2 falls back to 10 4C and warns. A missing D0, in the next case, is
  // filled with 00 00 without a warning.
  c.push_back({"D2 without D1", {{0xD0, 0, 0x01, 0x02}, {0xD2, 0, 0x03, 0x04}},
               "0 sysex F0 43 10 4C 01 02 03 04 F7\n" + marker_at(0), "rcp_d2_without_d1"});
  c.push_back({"D2 without D0", {{0xD1, 0, 0x11, 0x22}, {0xD2, 0, 0x03, 0x04}},
               "0 sysex F0 43 11 22 00 00 03 04 F7\n" + marker_at(0), ""});
  // D3 puts 10 4C in the place of the held D1 bytes, even though a D1 came before it. That is its
  // normal form, so no warning is due.
  c.push_back({"D3 ignores D1", {{0xD1, 0, 0x11, 0x22}, {0xD0, 0, 0x01, 0x02}, {0xD3, 1, 0x03, 0x04}},
               "0 sysex F0 43 10 4C 01 02 03 04 F7\n" + marker_at(1), ""});
  // Roland codes: 40 + 00 + 7F + 00 = 0xBF, so the checksum is 0x41.
  c.push_back({"MKS-7", {{0xDC, 0, 0x12, 0x34}}, "0 sysex F0 41 32 00 12 34 F7\n" + marker_at(0), ""});
  // DF sets the two bytes after 41 and DD the first two bytes after the command 12; both wait for
  // DE, which sends the message. The checksum covers the bytes after 12 only.
  c.push_back({"DF DD DE", {{0xDF, 0, 0x11, 0x45}, {0xDD, 0, 0x40, 0x00}, {0xDE, 5, 0x7F, 0x00}},
               "0 sysex F0 41 11 45 12 40 00 7F 00 41 F7\n" + marker_at(5), ""});
  // Without a DF the bytes 10 16 are used and no warning is given. The sum 10 + 00 + 16 + 64 is
  // 0x8A, which leaves 0x0A of 128, so the checksum is 0x80 - 0x0A = 0x76.
  c.push_back({"DE with the MT-32 default", {{0xDD, 0, 0x10, 0x00}, {0xDE, 0, 0x16, 0x64}},
               "0 sysex F0 41 10 16 12 10 00 16 64 76 F7\n" + marker_at(0), ""});
  // There is no default for the bytes DD would have set, so nothing is sent; the step of 2 is
  // kept.
  c.push_back({"DE without DD", {{0xDE, 2, 0x16, 0x64}}, marker_at(2), "rcp_de_without_dd"});
  c.push_back({"DE value 0x80", {{0xDD, 0, 0x10, 0x00}, {0xDE, 0, 0x16, 0x80}}, marker_at(0), "rcp_data_byte_dropped"});
  // Channel changes and tempo.
  c.push_back({"channel change", {{0xE6, 0, 3, 0}}, "0 note ch=2 key=100 vel=1 dur=5\n5 end\n", ""});
  // Song channels count from 1, so the 3 of the case above gives ch=2. A number above 32 changes
  // nothing, and the marker stays on channel 0.
  c.push_back({"channel change above 32", {{0xE6, 0, 33, 0}}, marker_at(0), "rcp_channel_ignored"});
  // Channel 0 silences the rest of the track: the second program change and the marker itself are
  // missing. Time still runs, so the end stands at tick 5, after the marker's step.
  c.push_back({"mute by channel change", {{0xEC, 0, 1, 0}, {0xE6, 0, 0, 0}, {0xEC, 0, 2, 0}},
               "0 program ch=0 1\n5 end\n", ""});
  c.push_back({"tempo rate 0", {{0xE7, 0, 0, 0}}, marker_at(0), "rcp_tempo_ignored"});
  // Tempo changes go to the conductor track, so this track shows only the marker. The second
  // parameter, 9, is what brings the warning; with 0 there the same code gives none.
  c.push_back({"gradual tempo", {{0xE7, 0, 0x20, 9}}, marker_at(0), "rcp_tempo_gradual"});
  // Notes: gate 0 and velocity 0 are rests; a velocity of 0x80 is dropped.
  c.push_back({"gate 0", {{60, 3, 0, 64}}, marker_at(3), ""});
  c.push_back({"velocity 0", {{60, 3, 10, 0}}, marker_at(3), ""});
  c.push_back({"velocity 0x80", {{60, 3, 10, 0x80}}, marker_at(3), "rcp_data_byte_dropped"});
  // The gate of 10 outlasts the step of 4 and the next note has the same key, so the two become
  // one. It keeps the first velocity and ends at tick 4 + 2 = 6; the marker stands after both
  // steps, at 8.
  c.push_back({"tie", {{60, 4, 10, 64}, {60, 4, 2, 90}}, "0 note ch=0 key=60 vel=64 dur=6\n8 note ch=0 key=100 vel=1 dur=5\n13 end\n", ""});
  // The boundary of the rule above: a gate that ends just where the next note starts is no tie, so
  // the key is struck again with its own velocity, 90.
  c.push_back({"gate equal to step", {{60, 4, 4, 64}, {60, 4, 2, 90}},
               "0 note ch=0 key=60 vel=64 dur=4\n4 note ch=0 key=60 vel=90 dur=2\n8 note ch=0 key=100 vel=1 dur=5\n13 end\n", ""});
  // Measure end: nothing, no time.
  c.push_back({"measure end", {{0xFD, 9, 0, 0}}, marker_at(0), ""});
  return c;
}

// Holds no state of its own; it only hands the layout to the test below.
class Codes : public ::testing::TestWithParam<Layout> {};

// Plays every row as a song of its own, so held values such as those of D0 or DD cannot leak from
// one case into the next.
TEST_P(Codes, EachCodeGivesItsMidiEventsAndTakesItsTime) {
  const Layout layout = GetParam();
  for (const CodeCase& k : code_cases()) {
    std::vector<Bytes> events;
    for (const Fields& f : k.events) events.push_back(ev(layout, f[0], f[1], f[2], f[3]));
    events.push_back(ev(layout, kMarker[0], kMarker[1], kMarker[2], kMarker[3]));
    const auto r = play(build(one_track(layout, events)));
    ASSERT_EQ(r.status, 0) << k.name;
    const std::string listing = read_strictly(r.midi);
    // Track 0 is the conductor, so the song's single track is number 1. Several rows share a name,
    // such as "undefined", and the hexadecimal code of the last event tells them apart in a
    // failure.
    EXPECT_EQ(track_of(listing, 1), k.track) << k.name << " " << std::hex << k.events.back()[0];
    if (k.warning.empty()) {
      EXPECT_EQ(warnings_of(r), "") << k.name;
    } else {
      // The count is asserted before the first message is read, since an empty list would make the
      // index below invalid. It also catches a second, unexpected message.
      ASSERT_EQ(r.messages.size(), 1u) << k.name << "\n" << warnings_of(r);
      EXPECT_EQ(r.messages[0].id, k.warning) << k.name;
    }
  }
}

// The suffix depends on a choice between two layouts. Another layout added to Values needs a name
// of its own here, because GoogleTest does not accept two instances with the same name.
INSTANTIATE_TEST_SUITE_P(Layouts, Codes, ::testing::Values(Layout::rcp, Layout::g36),
                         [](const auto& info) { return info.param == Layout::rcp ? std::string("Rcp2") : std::string("G36"); });

// The lines after 98, 99 and F6 carry no time; their data bytes differ per layout.
TEST(CodeLines, TrackExclusiveSubstitutesItsParametersAndChecksum) {
  // 41 10 42 12, the sum reset, 40 00 then p1 p2 (11 22): 0x40 + 0x11 + 0x22 = 0x73, checksum 0x0D.
  // The body has no F7 of its own: the message still ends with one.
  const Layout l = Layout::rcp;
  // In the body, 0x80 and 0x81 are replaced by p1 and p2, 0x83 starts the sum and 0x84 writes the
  // checksum; 0x83 itself leaves no byte in the message. Only the 98 takes time, its step of 5.
  const auto r = play(build(one_track(l, {ev(l, 0x98, 5, 0x11, 0x22), line(l, {0x41, 0x10}), line(l, {0x42, 0x12}),
                                          line(l, {0x83, 0x40}), line(l, {0x00, 0x80}), line(l, {0x81, 0x84}),
                                          ev(l, 100, 5, 5, 1)})));
  EXPECT_EQ(track_of(read_strictly(r.midi), 1), "0 sysex F0 41 10 42 12 40 00 11 22 0D F7\n" + marker_at(5));
  EXPECT_EQ(warnings_of(r), "");
}

TEST(CodeLines, TrackExclusiveOfG36TakesFiveBytesALine) {
  const Layout l = Layout::g36;
  // The same body in lines of five bytes must give the same message as in the 2.x layout. Here the
  // F7 opens a line of its own, and the message still ends with a single F7.
  const auto r = play(build(one_track(l, {ev(l, 0x98, 5, 0x11, 0x22), line(l, {0x41, 0x10, 0x42, 0x12, 0x83}),
                                          line(l, {0x40, 0x00, 0x80, 0x81, 0x84}), line(l, {0xF7}), ev(l, 100, 5, 5, 1)})));
  EXPECT_EQ(track_of(read_strictly(r.midi), 1), "0 sysex F0 41 10 42 12 40 00 11 22 0D F7\n" + marker_at(5));
}

TEST(CodeLines, EmptyOrBadTrackExclusivesSendNothing) {
  const Layout l = Layout::rcp;
  // In turn: a body that ends at once, no body lines at all, a body byte of 0x85, and a p1 of 0x80
  // put in through the body's 0x80. One bad byte discards the whole message.
  struct Case {
    std::vector<Bytes> events;
    std::string warning;
  } cases[] = {
      {{ev(l, 0x98, 0, 0, 0), line(l, {0xF7, 0xF7})}, "rcp_exclusive_empty"},
      {{ev(l, 0x98, 0, 0, 0)}, "rcp_exclusive_empty"},
      {{ev(l, 0x98, 0, 0, 0), line(l, {0x41, 0x85})}, "rcp_data_byte_dropped"},
      {{ev(l, 0x98, 0, 0x80, 0), line(l, {0x41, 0x80})}, "rcp_data_byte_dropped"},
  };
  for (Case& c : cases) {
    c.events.push_back(ev(l, 100, 5, 5, 1));
    const auto r = play(build(one_track(l, c.events)));
    // The marker directly follows the exclusive. Finding it whole at tick 0 shows that reading the
    // body stops at the first event that is not a line of it.
    EXPECT_EQ(track_of(read_strictly(r.midi), 1), marker_at(0));
    ASSERT_EQ(r.messages.size(), 1u) << warnings_of(r);
    EXPECT_EQ(r.messages[0].id, c.warning);
  }
}

TEST(CodeLines, AnExclusiveLongerThanTheLimitIsLeftOut) {
  const Layout l = Layout::g36;
  std::vector<Bytes> events{ev(l, 0x98, 0, 0, 0)};
  // 65536 / 5 is 13107 in whole numbers, so 13108 lines carry 65540 bytes, four more than 64 KiB.
  for (int i = 0; i < 64 * 1024 / 5 + 1; ++i) events.push_back(line(l, {1, 2, 3, 4, 5}));
  events.push_back(ev(l, 100, 5, 5, 1));
  const auto r = play(build(one_track(l, events)));
  // The message is dropped, but its lines are still read past, so the marker after them plays at
  // its normal place.
  EXPECT_EQ(track_of(read_strictly(r.midi), 1), marker_at(0));
  ASSERT_EQ(r.messages.size(), 1u) << warnings_of(r);
  EXPECT_EQ(r.messages[0].id, "rcp_exclusive_too_long");
}

TEST(CodeLines, CommandsAndCommentsTakeTheirLines) {
  const Layout l = Layout::rcp;
  // 99 with two lines takes its own step only; F6 with nine lines is 20 characters, trailing spaces trimmed.
  std::vector<Bytes> events{ev(l, 0x99, 5, 0, 0), line(l, {'R', 'U'}), line(l, {'N', ' '})};
  // The comment's first two characters are the parameters of the F6 itself; the nine lines below
  // bring two more each, 2 + 18 = 20.
  events.push_back(ev(l, 0xF6, 0, 'A', 'B'));
  const char* text = "cdefghijklmnopq   ";
  for (int i = 0; i < 9; ++i) events.push_back(line(l, {text[2 * i], text[2 * i + 1]}));
  events.push_back(ev(l, 100, 5, 5, 1));
  const auto r = play(build(one_track(l, events)));
  // The text stands at tick 5 because of the step of the 99 before it. The command text "RUN" is
  // not written into the track; it is only counted in the warning.
  EXPECT_EQ(track_of(read_strictly(r.midi), 1), "5 text \"ABcdefghijklmnopq\"\n" + marker_at(5));
  ASSERT_EQ(r.messages.size(), 1u) << warnings_of(r);
  EXPECT_EQ(r.messages[0].id, "rcp_not_in_midi");
  EXPECT_EQ(r.messages[0].text_en,
            "Warning! MIDI file: 99: 1 command(s) for the sequencer cannot go into MIDI and were left out. (first: track 1, byte 1458)\n");
}

TEST(CodeLines, G36CommentsTakeFiveCharactersALine) {
  const Layout l = Layout::g36;
  // In this layout all five bytes after the code are characters, including those that hold the
  // step and parameters of other events. They are written over the zeros from ev, and byte 0 keeps
  // the code.
  Bytes first = ev(l, 0xF6, 0, 0, 0);
  const char* t = "Hello";
  for (int i = 0; i < 5; ++i) first[static_cast<std::size_t>(1 + i)] = static_cast<std::uint8_t>(t[i]);
  const auto r = play(build(one_track(l, {first, line(l, {' ', 'G', '3', '6', ' '}), ev(l, 100, 5, 5, 1)})));
  EXPECT_EQ(track_of(read_strictly(r.midi), 1), "0 text \"Hello G36\"\n" + marker_at(0));
}

TEST(CodeKeys, KeyChangesGoToTheConductorWithoutTime) {
  const Layout l = Layout::rcp;
  const auto r = play(build(one_track(l, {ev(l, 60, 10, 5, 64), ev(l, 0xF5, 0x19, 0, 0), ev(l, 100, 5, 5, 1)})));
  const std::string listing = read_strictly(r.midi);
  // The key change comes after the first note's step of 10 and so stands at tick 10 of the
  // conductor track. The song's own track, checked next, must not show it.
  EXPECT_EQ(track_of(listing, 0), "0 timesig 4/4 24 8\n0 keysig C\n0 tempo 500000\n10 keysig Dm\n15 end\n");
  EXPECT_EQ(track_of(listing, 1), "0 note ch=0 key=60 vel=64 dur=5\n10 note ch=0 key=100 vel=1 dur=5\n15 end\n");
}

TEST(CodeEnd, EventsAfterTheFirstEndMarkAreNotPlayed) {
  for (Layout l : {Layout::rcp, Layout::g36}) {
    for (int end : {0xFE, 0xFF}) {
      // The note on key 60 after the mark would appear in the listing, and move the end to 10, if
      // reading went on.
      const auto r = play(build(one_track(l, {ev(l, 100, 5, 5, 1), ev(l, end, 0, 0, 0), ev(l, 60, 5, 5, 64)})));
      EXPECT_EQ(track_of(read_strictly(r.midi), 1), marker_at(0));
    }
  }
}

TEST(CodeSlots, UserExclusiveSlotsOfEachLayout) {
  // 2.x: 24 data bytes after a 24-byte name; G36: 25 after 23.
  for (Layout l : {Layout::rcp, Layout::g36}) {
    Song s = one_track(l, {ev(l, 0x90, 0, 0, 0), ev(l, 0x91, 0, 0x05, 0x06), ev(l, 100, 5, 5, 1)});
    // The sum starts after 0x83: 10 + 00 + 04 + 03 + 04 + 03, five times 02 and 00 make 0x28, so
    // 0x84 becomes 0x80 - 0x28 = 0x58.
    s.slots[0] = {0x41, 0x10, 0x16, 0x12, 0x83, 0x10, 0x00, 0x04, 0x03, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x02, 0x00, 0x84, 0xF7};
    // 0x80 and 0x81 take the 05 and 06 of the event that calls the slot, and 0x82 comes out as 00
    // here. No F7 is stored, yet the message has to end with one.
    s.slots[1] = {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x80, 0x81, 0x82, 0x84};
    const auto r = play(build(s));
    EXPECT_EQ(track_of(read_strictly(r.midi), 1),
              "0 sysex F0 41 10 16 12 10 00 04 03 04 03 02 02 02 02 02 00 58 F7\n"
              // 40 + 00 + 05 + 06 + 00 = 0x4B: checksum 0x35
              "0 sysex F0 41 10 42 12 40 00 05 06 00 35 F7\n" +
                  marker_at(0));
  }
}

TEST(CodeSlots, AG36SlotKeepsItsFirstDataByte) {
  // The data begin at byte 23 of the slot: with a 24/24 split the maker ID would be lost.
  Song s = one_track(Layout::g36, {ev(Layout::g36, 0x90, 0, 0, 0)});
  // No marker follows, and the slot event has a step of 0, so the track ends at tick 0.
  s.slots[0] = {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x00, 0x84};
  const auto r = play(build(s));
  EXPECT_EQ(track_of(read_strictly(r.midi), 1), "0 sysex F0 41 10 42 12 40 00 7F 00 41 F7\n0 end\n");
}

TEST(CodeMute, AMutedTrackSendsOnlyItsTempoChanges) {
  for (Layout l : {Layout::rcp, Layout::g36}) {
    // The events cover a note, a program change, a slot, a Roland message, a track exclusive and a
    // comment, so that each way of sending something is tried under the mute that the last
    // argument, 0xFF, sets.
    Song s = one_track(l,
                       {ev(l, 60, 0, 5, 64), ev(l, 0xEC, 0, 3, 0), ev(l, 0x90, 0, 0, 0), ev(l, 0xDD, 0, 0x10, 0),
                        ev(l, 0xDE, 0, 0x16, 1), ev(l, 0x98, 0, 0, 0), line(l, {0x41}), ev(l, 0xE7, 4, 0x20, 0),
                        ev(l, 0xF6, 0, 'a', 'b'), ev(l, 62, 4, 5, 64)},
                       0xFF);
    s.slots[0] = {0x41, 0x10, 0xF7};
    const auto r = play(build(s));
    const std::string listing = read_strictly(r.midi);
    // A track that sends nothing is not written at all; only the conductor is left.
    EXPECT_EQ(listing.substr(0, listing.find('\n')), "mthd format=1 tracks=1 division=48");
    // A rate of 0x20 is half of 0x40, the unchanged tempo, so 120 BPM becomes 60, or 1000000 us a
    // quarter. The end at 8 is the sum of the two steps of 4: silent events still take their time.
    EXPECT_EQ(track_of(listing, 0), "0 timesig 4/4 24 8\n0 keysig C\n0 tempo 500000\n0 tempo 1000000\n8 end\n");
  }
}

}  // namespace

namespace {

using test::family::Bytes;

TEST(CodeCounts, EachKindAndCodeIsOneLineWithItsCountAndFirstPlace) {
  const Layout l = Layout::rcp;
  // Across both tracks C4 comes five times (three here, two in the track added below), 80 twice
  // and F0 once. Events are four bytes long in this layout, so the first 80 is at 1458 + 4 and the
  // F0 at 1458 + 12.
  Song s = one_track(l, {ev(l, 0xC4, 1, 0, 0), ev(l, 0x80, 1, 0, 0), ev(l, 0xC4, 1, 0, 0), ev(l, 0xF0, 1, 0, 0),
                         ev(l, 0xC4, 1, 0, 0), ev(l, 0x80, 1, 0, 0)});
  s.tracks.push_back(one_track(l, {ev(l, 0xC4, 1, 0, 0), ev(l, 0xC4, 1, 0, 0)}).tracks[0]);
  const auto r = play(build(s));
  // Track 1's events begin at 0x586 + 44 = 1458; track 2's after its 44 + 7 x 4 bytes.
  EXPECT_EQ(warnings_of(r),
            "rcp_undefined_code: Warning! MIDI file: C4 has no meaning; 5 such event(s) kept only their step time. (first: track 1, byte 1458)\n"
            "rcp_undefined_code: Warning! MIDI file: 80 has no meaning; 2 such event(s) kept only their step time. (first: track 1, byte 1462)\n"
            "rcp_timeless_code: Warning! MIDI file: F0 has no meaning; 1 such event(s) were ignored. (first: track 1, byte 1470)\n");
  // Warnings are counted by line, not by event: eight events make three.
  EXPECT_EQ(r.warnings, 3);
  EXPECT_EQ(r.messages[0].kind, sqrp::api::Kind::warning);
  EXPECT_EQ(r.messages[0].track, 1);
  EXPECT_EQ(r.messages[0].text_ja,
            "警告！MIDIファイル：コードC4のイベント5個は意味がないので、ステップだけを残しました。（最初はトラック1、1458バイト目）\n");
}

// Keeps the ids as strings of its own, in the order they arrive, so they can be compared after the
// conversion has returned.
struct Seen : sqrp::api::MessageHandler {
  std::vector<std::string> ids;
  void message(const sqrp::api::Message& m) override { ids.emplace_back(m.id); }
};

TEST(CodeCounts, AHandlerSeesEachMessageAsItIsMade) {
  const Layout l = Layout::rcp;
  Song s = one_track(l, {ev(l, 0xC4, 1, 0, 0), ev(l, 0xE6, 0, 40, 0)});
  s.cm6 = "NONE.CM6";
  const Bytes song = build(s);
  sqrp::api::RcpRequest q;
  q.song = song;
  // With this off the result carries no messages, but its count of warnings must still be right,
  // and the handler must still be called.
  q.keep_messages = false;
  Seen seen;
  const auto r = sqrp::api::rcp_to_midi(q, &seen);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.warnings, 3);
  // The missing control file is reported before anything found in the events.
  EXPECT_EQ(seen.ids, (std::vector<std::string>{"rcp_control_file_missing", "rcp_undefined_code", "rcp_channel_ignored"}));
  EXPECT_EQ(r.midi, play(song).midi);
}

}  // namespace

namespace {

using test::family::Bytes;

TEST(CodeG36, RatesAndChannelsAreSixteenBitValues) {
  const Layout l = Layout::g36;
  // Rate 0x0100 of 120 BPM is 480 BPM (125 000 us); a channel change to 0x0101 is above 32, not 1.
  const auto r = play(build(one_track(l, {ev(l, 0xE7, 0, 0x0100, 0), ev(l, 0xE6, 0, 0x0101, 0), ev(l, 100, 5, 5, 1),
                                          ev(l, 0xEC, 0, 0x0105, 0)})));
  const std::string listing = read_strictly(r.midi);
  // A rate of 0x0100 is four times 0x40, hence 480 BPM. Read as a single byte it would be 0, which
  // is ignored.
  EXPECT_EQ(track_of(listing, 0), "0 timesig 4/4 24 8\n0 keysig C\n0 tempo 500000\n0 tempo 125000\n5 end\n");
  EXPECT_EQ(track_of(listing, 1), "0 note ch=0 key=100 vel=1 dur=5\n5 end\n");
  std::string ids;
  for (const auto& m : r.messages) ids += std::string(m.id) + "\n";
  // The channel the song ends up on would be 0 in either reading, so it is this warning that shows
  // the value was not cut to 1. The second id belongs to program 0x0105, which is dropped rather
  // than sent as 5.
  EXPECT_EQ(ids, "rcp_channel_ignored\nrcp_data_byte_dropped\n");
}

TEST(CodeG36, NoUsableControlFileMeansNoLeadIn) {
  Song named = one_track(Layout::rcp, {ev(Layout::rcp, 60, 48, 40, 100)});
  named.cm6 = "GONE.CM6";
  named.gsd = "GONE.GSD";
  // A hundred equal bytes are no GSD. The CM6 is not handed over at all, so the two names fail for
  // different reasons.
  const Bytes bad_gsd(100, 0x41);
  const auto r = play(build(named), {{sqrp::api::ControlFileSlot::gsd, bad_gsd}});
  Song plain = named;
  plain.cm6 = plain.gsd = "";
  // Compares whole files: an unusable name must not leave an empty control track or a bar of
  // silence behind.
  EXPECT_EQ(r.midi, play(build(plain)).midi);
  EXPECT_EQ(r.messages.size(), 2u);
}

}  // namespace
