// Melody tracks: each input event and the output it yields, velocities, the
// TX warnings, uninterpretable data, program maps, track headers, the limit
// of a track block and running out of event memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "convert/melody_track.h"
#include "cli/command_line.h"
#include "support.h"

using namespace test;

namespace {

// Named before the first Roland event of every track that has one.
const std::array<std::uint8_t, 4> kRolandDevice = e4(0xDF, 0x00, 0x10, 0x16);


const Events kEnd = {e4(0xFE, 0xFE, 0xFE, 0xFE)};

// The events of a track (1-18) of a finished file, end mark included.
Events track_events(const Bytes& rcp, int track) {
  RcpFile f = parse_rcp(rcp);
  return f.tracks.at(static_cast<std::size_t>(track - 1)).events;
}

const std::string kDots = ".........\b\b\b\b\b\b\b\b\b";
const std::string kMark = "\xA1";  // the half-width full stop of the progress display

// What the run printed on standard output after the progress dots.
std::string after_dots(const std::string& out) {
  std::size_t p = out.find(kDots);
  return p == std::string::npos ? "<no progress dots>" : out.substr(p + kDots.size());
}

std::string marks(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kMark;
  return s;
}

std::string finished() { return sjis("正常終了\n"); }

// ---- The conversion table, one input event at a time ----

struct EventCase {
  const char* what;
  std::vector<std::string> options;
  Bytes input;     // the events of track 1
  Events output;   // track 1 without its end mark
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.what; }

class MelodyEventTable : public ::testing::TestWithParam<EventCase> {};

TEST_P(MelodyEventTable, ConvertsAsTheTableSays) {
  const EventCase& tc = GetParam();
  SCOPED_TRACE(tc.what);
  SeqSong song;
  song.tracks[0] = tc.input;
  Converted c = convert_song(song, tc.options);
  expect_converted(c);
  EXPECT_EQ(c.run.err, "");
  EXPECT_EQ(dump(track_events(c.rcp, 1)), dump(tc.output + kEnd));
  // length = 44 + 4 x (events + end mark), the distance to track 2.
  RcpFile f = parse_rcp(c.rcp);
  EXPECT_EQ(f.tracks[1].offset - f.tracks[0].offset, 44 + 4 * (tc.output.size() + 1));
  for (int t = 2; t <= 8; ++t) EXPECT_EQ(dump(track_events(c.rcp, t)), dump(kEnd)) << "track " << t;
}

// Notes keep their key and gate; gates are chosen so that the gate pass leaves
// them alone (gate above step with nothing after the note but the end mark, or
// gate below step). Velocity byte 100 gives 126, 50 gives 63.
const EventCase kEventCases[] = {
    {"note, bytes 4-7 ignored", {}, ev(60, 10, 20, 100, 7, 8, 9, 10), {e4(60, 10, 20, 126)}},
    {"note of key 0 with velocity 0", {}, ev(0, 48, 5, 0), {e4(0, 48, 5, 0)}},
    {"note of key 127", {}, ev(0x7F, 0x30, 0x18, 50), {e4(0x7F, 0x30, 0x18, 63)}},
    {"measure end drops its step", {}, ev(0x80, 5, 1, 2, 3, 4), {e4(0xFD, 0, 0, 0)}},
    {"0x81 vanishes with its step", {}, ev(0x81, 5, 1, 2, 3, 4), {}},
    {"repeat start drops its step", {}, ev(0x90, 5, 1, 2, 3, 4), {e4(0xF9, 0, 0, 0)}},
    {"repeat end keeps the count", {}, ev(0x91, 3, 1, 2, 3, 4), {e4(0xF8, 3, 0, 0)}},
    {"program change, byte 3 always 0", {}, ev(0xA0, 2, 40, 9, 8, 7), {e4(0xEC, 2, 40, 0)}},
    {"program byte 200 unmapped", {}, ev(0xA0, 0, 200, 0), {e4(0xEC, 0, 200, 0)}},
    {"control change", {}, ev(0xA1, 4, 7, 100, 1, 2), {e4(0xEB, 4, 7, 100)}},
    {"channel after-touch", {}, ev(0xA2, 4, 90, 80), {e4(0xEA, 4, 90, 0)}},
    {"key after-touch", {}, ev(0xA3, 4, 60, 80, 1), {e4(0xED, 4, 60, 80)}},
    {"pitch bend", {}, ev(0xA4, 4, 0x00, 0x40, 1), {e4(0xEE, 4, 0x00, 0x40)}},
    {"FB01 0xB0", {}, ev(0xB0, 6, 1, 2, 3, 4), {e4(0xC5, 6, 3, 4)}},
    {"FB01 0xB1", {}, ev(0xB1, 6, 1, 2, 3, 4), {e4(0xC6, 6, 3, 4)}},
    {"-b: 0xB0 becomes a rest", {"-b"}, ev(0xB0, 7, 1, 2, 3, 4), {e4(0, 7, 0, 0)}},
    {"-b: 0xB1 becomes a rest", {"-B"}, ev(0xB1, 7, 1, 2, 3, 4), {e4(0, 7, 0, 0)}},
    {"-b: 0xB0 with step 0 vanishes", {"-b"}, ev(0xB0, 0, 1, 2, 3, 4), {}},
    {"-b: 0xB1 with step 0 vanishes", {"-b"}, ev(0xB1, 0, 1, 2, 3, 4), {}},
    {"-m does not touch FB01", {"-m"}, ev(0xB0, 6, 1, 2, 3, 4), {e4(0xC5, 6, 3, 4)}},
    {"-t: TX becomes a rest", {"-t"}, ev(0xB2, 9, 4, 2, 3, 4), {e4(0, 9, 0, 0)}},
    {"-t: unsupported TX with step 0 vanishes silently", {"-T"}, ev(0xB2, 0, 3, 0, 3, 4), {}},
    {"-b does not touch TX", {"-b"}, ev(0xB2, 9, 4, 2, 3, 4), {e4(0xC7, 9, 3, 4)}},
    {"MT-32 address that is no partial reserve", {}, ev(0xB3, 3, 0x10, 0x00, 0x16, 100),
     {kRolandDevice, e4(0xDD, 0, 0x10, 0x00), e4(0xDE, 3, 0x16, 100)}},
    {"partial reserve cut short by the end event", {}, ev(0xB3, 3, 0x10, 0x00, 0x04, 50),
     {kRolandDevice, e4(0xDD, 0, 0x10, 0x00), e4(0xDE, 3, 0x04, 50)}},
    {"-x: partial reserve as Roland events", {"-x"},
     ev(0xB3, 0, 0x10, 0x00, 0x04, 1) + ev(0xB4, 1, 0, 0, 0, 2) + ev(0xB4, 2, 9, 9, 9, 3),
     {kRolandDevice, e4(0xDD, 0, 0x10, 0x00), e4(0xDE, 0, 0x04, 1), e4(0xDE, 1, 0x05, 2), e4(0xDE, 2, 0x06, 3)}},
    {"0xB3 then 0xB4 continues the address", {},
     ev(0xB3, 0, 0x10, 0x00, 0x16, 100) + ev(0xB4, 2, 0, 0, 0, 80),
     {kRolandDevice, e4(0xDD, 0, 0x10, 0x00), e4(0xDE, 0, 0x16, 100), e4(0xDE, 2, 0x17, 80)}},
    {"0xB4 address wraps past 0xFF", {},
     ev(0xB3, 0, 0x10, 0x00, 0xFF, 1) + ev(0xB4, 1, 0, 0, 0, 2),
     {kRolandDevice, e4(0xDD, 0, 0x10, 0x00), e4(0xDE, 0, 0xFF, 1), e4(0xDE, 1, 0x00, 2)}},
    // The address counter starts at 0 in every track, so the first 0xB4 gets 1.
    {"0xB4 before any 0xB3", {}, ev(0xB4, 4, 7, 7, 7, 66), {kRolandDevice, e4(0xDE, 4, 0x01, 66)}},
    {"-m: 0xB3 becomes a rest", {"-m"}, ev(0xB3, 5, 0x10, 0x00, 0x04, 1), {e4(0, 5, 0, 0)}},
    {"-m: 0xB4 becomes a rest", {"-M"}, ev(0xB4, 5, 0, 0, 0, 1), {e4(0, 5, 0, 0)}},
    {"-m: 0xB3 with step 0 vanishes", {"-m"}, ev(0xB3, 0, 0x10, 0x00, 0x16, 1), {}},
    {"MIDI channel change", {}, ev(0xC0, 2, 5, 6, 7), {e4(0xE6, 2, 5, 0)}},
    {"tempo change", {}, ev(0xC1, 2, 120, 64, 7), {e4(0xE7, 2, 120, 64)}},
    {"0xC2 vanishes with its step", {}, ev(0xC2, 5, 1, 2, 3, 4), {}},
    {"0xFD with b3 1 and step 0", {}, ev(0xFD, 0, 0, 1), {}},
    {"0xFD with b3 2 and step 5", {}, ev(0xFD, 5, 0, 2), {e4(0, 5, 0, 0)}},
    {"0xFD with b3 3 and step 9", {}, ev(0xFD, 9, 7, 3, 7, 7), {e4(0, 9, 0, 0)}},
    {"switches do not touch control changes", {"-b", "-t", "-m", "-x"}, ev(0xA1, 4, 7, 100),
     {e4(0xEB, 4, 7, 100)}},
};

INSTANTIATE_TEST_SUITE_P(Events, MelodyEventTable, ::testing::ValuesIn(kEventCases),
                         [](const ::testing::TestParamInfo<EventCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(MelodyTrack, EndEventWithNonzeroBytesGivesThePlainEndMark) {
  SeqSong song;
  // Track 1 ends with this event; the end event the builder adds ends track 2,
  // and so on, so the sequence section starts with FF 00 from track 8's end.
  song.tracks[0] = ev(60, 10, 20, 100) + ev(0xFF, 1, 2, 3, 4, 5, 6, 7);
  Converted c = convert_song(song);
  expect_converted(c);
  EXPECT_EQ(dump(track_events(c.rcp, 1)), dump(Events{e4(60, 10, 20, 126)} + kEnd));
}

TEST(MelodyTrack, NoteVelocitySamplesEndToEnd) {
  // 1.27 in single precision times (byte & 0x7F), truncated, at most 127.
  const std::pair<std::uint8_t, std::uint8_t> samples[] = {
      {0, 0},     {1, 1},     {4, 5},       {50, 63},   {99, 125},  {100, 126},
      {101, 127}, {127, 127}, {0x80, 0},    {0x81, 1},  {0xE4, 126}, {0xFF, 127},
  };
  SeqSong song;
  Events want;
  for (auto [in, out] : samples) {
    song.tracks[3] += ev(61, 10, 5, in);  // gate below step: the gate pass leaves it
    want.push_back(e4(61, 10, 5, out));
  }
  Converted c = convert_song(song);
  expect_converted(c);
  EXPECT_EQ(dump(track_events(c.rcp, 4)), dump(want + kEnd));
}

TEST(MelodyTrack, NoteVelocityForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    // 1.27f is exactly 2663383 / 2^21; the product is truncated.
    const int v = b & 0x7F;
    const int exact = static_cast<int>((2663383LL * v) >> 21);
    const int want = exact > 127 ? 127 : exact;
    EXPECT_EQ(sqrp::note_velocity(static_cast<std::uint8_t>(b)), want) << "byte " << b;
  }
  EXPECT_EQ(sqrp::note_velocity(100), 126);  // not 127, as a single-precision product would give
}

TEST(MelodyTrack, SupportedTxParameterChanges) {
  const std::uint8_t table[][3] = {{0, 0, 0xC1}, {1, 0, 0xC2}, {2, 0, 0xC0}, {4, 0, 0xC9},
                                   {4, 1, 0xC3}, {4, 2, 0xC7}, {4, 3, 0xC8}, {6, 0, 0xCD},
                                   {6, 1, 0xCE}, {6, 2, 0xCF}, {6, 3, 0xCC}};
  SeqSong song;
  Events want;
  std::uint8_t i = 0;
  for (const auto& row : table) {
    ++i;
    song.tracks[0] += ev(0xB2, i, row[0], row[1], static_cast<std::uint8_t>(0x10 + i), static_cast<std::uint8_t>(0x20 + i));
    want.push_back(e4(row[2], i, static_cast<std::uint8_t>(0x10 + i), static_cast<std::uint8_t>(0x20 + i)));
  }
  Converted c = convert_song(song);
  expect_converted(c);
  EXPECT_EQ(c.run.err, "");
  EXPECT_EQ(dump(track_events(c.rcp, 1)), dump(want + kEnd));
}

// Unsupported pairs, on track 2: each prints the warning on stderr, its four
// bytes and the prompt on stdout, waits for a key, and yields rest or nothing.
SeqSong unsupported_tx_song(Events& want, std::string& dumps, int& count) {
  const std::uint8_t pairs[][2] = {{3, 0}, {5, 0}, {7, 0}, {0xFF, 0}, {0, 1},  {1, 2},
                                   {2, 3}, {4, 4}, {6, 4}, {6, 0xFF}, {4, 0x80}};
  SeqSong song;
  std::uint8_t step = 0;
  count = 0;
  for (const auto& p : pairs) {
    song.tracks[1] += ev(0xB2, step, p[0], p[1], 0xAB, 0x0C, 0x11, 0x22);
    if (step != 0) want.push_back(e4(0, step, 0, 0));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02x %02x ab 0c\n", p[0], p[1]);
    dumps += buf + sjis("何かキーを押して下さい。\n");
    step = step == 0 ? 3 : 0;
    ++count;
  }
  return song;
}

TEST(MelodyWarnings, UnsupportedTxWarnsWaitsAndLeavesRestOrNothing) {
  Events want;
  std::string dumps;
  int count = 0;
  SeqSong song = unsupported_tx_song(want, dumps, count);
  Converted c = convert_song(song);  // stdin is /dev/null: each key wait returns at once
  expect_converted(c);
  std::string err;
  for (int i = 0; i < count; ++i) err += sjis("サポートされない[TX PARA]が指定されているので無視します。\n");
  EXPECT_EQ(c.run.err, err);
  // Header mark, track 1, then the warnings inside track 2, then tracks 2-8.
  EXPECT_EQ(after_dots(c.run.out), marks(2) + dumps + marks(7) + finished());
  EXPECT_EQ(dump(track_events(c.rcp, 2)), dump(want + kEnd));
}

TEST(MelodyWarnings, WithMessagesOffOnlyTheErrorLinesRemain) {
  Events want;
  std::string dumps;
  int count = 0;
  SeqSong song = unsupported_tx_song(want, dumps, count);
  // One warning after another, each naming its own measure and track.
  song.tracks[2] = ev(0x82, 1, 2, 3, 4, 5, 6, 7) + ev(0x80, 1) + ev(0x82, 1, 2, 3, 4, 5, 6, 7);
  song.tracks[3] = ev(0x82, 1, 2, 3, 4, 5, 6, 7);
  Converted c = convert_song(song, {"-d"});
  expect_converted(c);
  std::string err;
  for (int i = 0; i < count; ++i) err += sjis("サポートされない[TX PARA]が指定されているので無視します。\n");
  err += sjis("3トラックの1小節目に解釈不能のデータがあります。\n");
  err += sjis("3トラックの2小節目に解釈不能のデータがあります。\n");
  err += sjis("4トラックの1小節目に解釈不能のデータがあります。\n");
  EXPECT_EQ(c.run.err, err);
  EXPECT_EQ(c.run.out, sjis(banner_utf8()));
  EXPECT_EQ(dump(track_events(c.rcp, 2)), dump(want + kEnd));
}

TEST(MelodyWarnings, UninterpretableEventsAreReportedWithTrackMeasureAndDump) {
  std::vector<std::uint8_t> codes;
  for (int c = 0x82; c <= 0x8F; ++c) codes.push_back(static_cast<std::uint8_t>(c));
  for (int c = 0x92; c <= 0x9F; ++c) codes.push_back(static_cast<std::uint8_t>(c));
  for (int c = 0xA5; c <= 0xAF; ++c) codes.push_back(static_cast<std::uint8_t>(c));
  for (int c = 0xB5; c <= 0xBF; ++c) codes.push_back(static_cast<std::uint8_t>(c));
  for (int c = 0xC3; c <= 0xFC; ++c) codes.push_back(static_cast<std::uint8_t>(c));
  codes.push_back(0xFE);
  SeqSong song;
  std::string err, out;
  Events want;
  // Before the first measure end: measure 1.
  song.tracks[2] += ev(0xFD, 7, 0, 0, 1, 2, 3, 4);
  err += sjis("3トラックの1小節目に解釈不能のデータがあります。\n");
  out += "fd 07 00 00 01 02 03 04 \n";
  // Two measure ends: measure 3 from here on.
  song.tracks[2] += ev(0x80, 1) + ev(0x80, 2);
  want = {e4(0xFD, 0, 0, 0), e4(0xFD, 0, 0, 0)};
  int i = 0;
  for (std::uint8_t code : codes) {
    // Nonzero steps: an uninterpretable event leaves no rest either.
    const std::uint8_t step = static_cast<std::uint8_t>(1 + i % 200);
    song.tracks[2] += ev(code, step, 0xA0, 4, 5, 6, 0xC7, static_cast<std::uint8_t>(i));
    err += sjis("3トラックの3小節目に解釈不能のデータがあります。\n");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02x %02x a0 04 05 06 c7 %02x \n", code, step, i);
    out += buf;
    ++i;
  }
  // 0xFD with a b3 other than 1 to 3.
  for (std::uint8_t b3 : {0, 4, 0xFF}) {
    song.tracks[2] += ev(0xFD, 5, 0, b3);
    err += sjis("3トラックの3小節目に解釈不能のデータがあります。\n");
    char buf[64];
    std::snprintf(buf, sizeof buf, "fd 05 00 %02x 00 00 00 00 \n", b3);
    out += buf;
  }
  Converted c = convert_song(song);
  expect_converted(c);
  EXPECT_EQ(c.run.err, err);
  EXPECT_EQ(after_dots(c.run.out), marks(3) + out + marks(6) + finished());
  EXPECT_EQ(dump(track_events(c.rcp, 3)), dump(want + kEnd));
}

// Standard input is a pipe that holds `keys` bytes and stays open: each key
// wait takes one byte, and a wait with no byte left blocks.
RunResult run_with_keys(const SeqSong& song, int keys, double timeout) {
  TempDir fifo_dir;
  const std::string fifo = fifo_dir / "keys";
  if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  int fd = open(fifo.c_str(), O_RDWR);  // keeps a writer, so reads block instead of ending
  if (fd < 0) throw std::runtime_error("cannot open the fifo");
  std::string bytes(static_cast<std::size_t>(keys), 'k');
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("write");
  RunOptions o;
  o.stdin_path = fifo;
  o.timeout_seconds = timeout;
  Converted c = convert_song(song, {"-d"}, {}, o);
  close(fd);
  return c.run;
}

TEST(MelodyWarnings, EachWarningWaitsForExactlyOneKey) {
  SeqSong song;
  song.tracks[0] = ev(0x82, 0) + ev(60, 10, 5, 100) + ev(0xB2, 0, 3, 0);
  song.tracks[5] = ev(0xFD, 1, 0, 9);
  // Three warnings: three bytes let the conversion finish ...
  RunResult enough = run_with_keys(song, 3, 20);
  EXPECT_EQ(enough.status, 0) << enough.err;
  // ... two leave it waiting for the third key until it is killed. (A program
  // that did not wait could only make this pass wrongly, never fail wrongly.)
  RunResult short_one = run_with_keys(song, 2, 1.5);
  EXPECT_EQ(short_one.status, -SIGKILL);
}

TEST(MelodyTrack, ProgramChangesGoThroughTheTrackMap) {
  // Line 1 holds 0 (stored as 255); line i holds ((i - 1) * 5 mod 128) + 1, so
  // entry e is e * 5 mod 128 for e >= 1.
  std::string table = "0\n";
  for (int i = 2; i <= 128; ++i) table += std::to_string(((i - 1) * 5) % 128 + 1) + "\n";
  const std::uint8_t programs[] = {0, 1, 100, 127, 128, 200, 255};
  const std::uint8_t mapped[] = {255, 5, 116, 123, 128, 200, 255};  // 128 and up keep their byte
  SeqSong song;
  Events want_mapped, want_plain;
  for (std::size_t i = 0; i < std::size(programs); ++i) {
    const Bytes e = ev(0xA0, static_cast<std::uint8_t>(i), programs[i], 77);
    song.tracks[0] += e;
    song.tracks[3] += e;
    song.tracks[4] += e;
    want_mapped.push_back(e4(0xEC, static_cast<std::uint8_t>(i), mapped[i], 0));
    want_plain.push_back(e4(0xEC, static_cast<std::uint8_t>(i), programs[i], 0));
  }
  Converted c = convert_song(song, {"-p1=map.tbl", "-p5=map.tbl"}, {{"map.tbl", table}});
  expect_converted(c);
  EXPECT_EQ(c.run.err, "");
  EXPECT_EQ(dump(track_events(c.rcp, 1)), dump(want_mapped + kEnd));
  EXPECT_EQ(dump(track_events(c.rcp, 4)), dump(want_plain + kEnd));
  EXPECT_EQ(dump(track_events(c.rcp, 5)), dump(want_mapped + kEnd));
}

// The 44-byte header of a melody track as the layout prescribes.
Bytes melody_header(std::uint16_t length, int track, std::uint8_t channel, const std::string& comment36) {
  Bytes h;
  h += static_cast<char>(length & 0xFF);
  h += static_cast<char>(length >> 8);
  h += static_cast<char>(track);
  h += '\0';  // rhythm flag
  h += static_cast<char>(channel);
  h += Bytes(3, '\0');  // key offset, step offset, mode
  h += comment36;
  return h;
}

TEST(MelodyTrack, HeaderTakesChannelNameAndCommentOfItsRecord) {
  SeqSong song;
  const std::size_t rec = 104 + 29 * 1;  // track 2
  song.set(rec, 0xFF);
  song.header.replace(rec + 1, 8, Bytes("Pi\0no\0\0Z", 8));
  song.header.replace(rec + 9, 12, Bytes("Lead\0\0line\x83\x73", 12));
  song.tracks[1] = ev(60, 10, 5, 100);
  Converted c = convert_song(song);
  expect_converted(c);
  RcpFile f = parse_rcp(c.rcp);
  // A zero byte leaves a space and later bytes still count; 28-35 are spaces.
  const std::string comment = std::string("Pi no  Z") + "Lead  line\x83\x73" + std::string(8, ' ') + std::string(8, ' ');
  ASSERT_EQ(comment.size(), 36u);
  EXPECT_EQ(hex(f.tracks[1].header), hex(melody_header(52, 2, 0xFF, comment)));
  // Track 1: channel 1 from the default song, an all-zero record text.
  EXPECT_EQ(hex(f.tracks[0].header), hex(melody_header(48, 1, 1, std::string(36, ' '))));
}

TEST(MelodyTrack, FmTownsHeaderTakesTheMovedRecords) {
  SeqSong song;
  song.set(104, 17);  // a channel above 16: FM-Towns data
  song.set(440, 3);
  song.set_text(441, "TOWNS1");
  song.set_text(449, "abc");
  song.set(469, 0xFF);
  song.set_text(470, "T2");
  song.set_text(478, "xy");  // comment byte 0 of track 2
  Converted c = convert_song(song);
  expect_converted(c);
  RcpFile f = parse_rcp(c.rcp);
  EXPECT_EQ(hex(f.tracks[0].header), hex(melody_header(48, 1, 3, "TOWNS1  abc" + std::string(25, ' '))));
  EXPECT_EQ(hex(f.tracks[1].header), hex(melody_header(48, 2, 0xFF, "T2      xy" + std::string(26, ' '))));
}

// ---- The 65,532-byte limit of a track block ----

Bytes notes(int n) {
  Bytes b;
  b.reserve(static_cast<std::size_t>(n) * 8);
  for (int i = 0; i < n; ++i) b += ev(static_cast<std::uint8_t>(40 + i % 30), 2, 1, 64);
  return b;
}

std::string too_long(int track) {
  return sjis(std::to_string(track) + "トラックのデータが多すぎて変換できません。（65532バイトを超えました）\n");
}

TEST(MelodyTrackLimit, SixteenThousand371EventsFillTheBlockExactly) {
  SeqSong song;
  song.tracks[4] = notes(16371);
  // 16,368 events and a 0xB3 that falls back to the device event and two
  // Roland events: 16,371 again.
  song.tracks[6] = notes(16368) + ev(0xB3, 1, 0x10, 0x00, 0x16, 5);
  Converted c = convert_song(song);
  expect_converted(c);
  EXPECT_EQ(c.run.err, "");
  RcpFile f = parse_rcp(c.rcp);
  EXPECT_EQ(hex(f.tracks[4].header.substr(0, 2)), "FC FF");  // 44 + 4 x 16,372 = 65,532
  EXPECT_EQ(hex(f.tracks[6].header.substr(0, 2)), "FC FF");
  ASSERT_EQ(f.tracks[4].events.size(), 16372u);
  EXPECT_EQ(dump({f.tracks[4].events[16370]}), dump({e4(static_cast<std::uint8_t>(40 + 16370 % 30), 2, 1, 81)}));  // velocity 64 gives 81
}

TEST(MelodyTrackLimit, OneEventMoreFailsNamingTheTrack) {
  SeqSong song;
  song.tracks[4] = notes(16372);
  Converted c = convert_song(song);
  expect_failed(c);
  EXPECT_EQ(c.run.err, too_long(5));
  EXPECT_EQ(c.run.out.find(finished()), std::string::npos);
}

TEST(MelodyTrackLimit, TheSecondEventOfAPairCanPassTheLimit) {
  SeqSong song;
  song.tracks[1] = notes(16370) + ev(0xB3, 1, 0x10, 0x00, 0x16, 5);
  Converted c = convert_song(song);
  expect_failed(c);
  EXPECT_EQ(c.run.err, too_long(2));
}

TEST(MelodyTrackLimit, FailsAsSoonAsTheLimitIsPassed) {
  SeqSong song;
  // Events after the limit are not converted: the uninterpretable one later in
  // the track is never reported, and track 8 is never reached.
  song.tracks[7] = notes(16380) + ev(0x82, 0);
  Converted c = convert_song(song);
  expect_failed(c);
  EXPECT_EQ(c.run.err, too_long(8));
}

// ---- Running out of event memory, in-process ----

std::string slurp(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

struct InProcess {
  int status;
  std::string out, err;
  bool output_left;
};

// The whole program in-process on files, with the number of event nodes a
// track may hold limited.
InProcess run_in_process(const SeqSong& song, std::size_t node_limit, bool quiet = false) {
  SongFolder dir(song);
  sqrp::Session session;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  session.console.out = out;
  session.console.err = err;
  session.console.key_wait = false;
  session.options.limits.track_events = node_limit;
  InProcess r;
  std::vector<std::string> words = {dir / "SONG.SEQ", dir / "SONG.RCP", "-f", dir / "rhythm.tbl"};
  if (quiet) words.insert(words.begin(), "-d");
  r.status = sqrp::sqrp_main(session, words);
  r.out = slurp(out);
  r.err = slurp(err);
  std::fclose(out);
  std::fclose(err);
  r.output_left = file_exists(dir / "SONG.RCP");
  return r;
}

TEST(MelodyOutOfMemory, ATrackThatNeedsOneNodeTooManyFails) {
  SeqSong song;
  song.tracks[0] = ev(60, 10, 5, 100) + ev(0x80) + ev(62, 10, 5, 100);  // 3 events and the end mark
  // Room for exactly the 4 nodes: the song converts.
  InProcess fits = run_in_process(song, 4);
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_TRUE(fits.output_left);
  // One node fewer: the message on stdout, no mark for track 1, nothing after.
  InProcess fails = run_in_process(song, 3);
  EXPECT_EQ(fails.status, 1);
  EXPECT_EQ(fails.err, "");
  EXPECT_EQ(after_dots(fails.out), kMark + sjis("メモリが足りません。\n"));
  EXPECT_FALSE(fails.output_left);
}

TEST(MelodyOutOfMemory, ShownEvenWithMessagesOff) {
  SeqSong song;
  song.tracks[2] = ev(60, 10, 5, 100);
  // Tracks 1 and 2 need only their end marks; track 3 needs one node more.
  InProcess r = run_in_process(song, 1, true);
  EXPECT_EQ(r.status, 1);
  // In-process, the console is a terminal's: with colours.
  EXPECT_EQ(r.out, sjis(coloured_banner_utf8()) + sjis("メモリが足りません。\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(r.output_left);
}

TEST(MelodyWriteFailure, AFailedEventWriteIsReportedOnceAndFailsTheTrack) {
  SKIP_ON_WINDOWS_BINARY("a file size limit (RLIMIT_FSIZE) is POSIX");
  SeqSong song;
  for (int i = 0; i < 50; ++i) song.tracks[0] += ev(60, 10, 5, 100);
  // The header (1414) and track 1's header (44) fit; the events do not.
  HarnessSetup setup;
  setup.table = default_rhythm_definitions();
  setup.write_limit = 1414 + 44 + 20;
  HarnessRun r = convert_in_memory(song.bytes(), setup);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, sjis("ファイルに書き込めません（警告）。\n"));
  // Nothing was written after the refused write, and track 1 never finished.
  EXPECT_EQ(r.file.size(), 1414u + 44 + 20);
  EXPECT_EQ(after_dots(r.out), kMark);
  // The program on a disk with the same room leaves no output behind.
  SongFolder dir(song);
  RunOptions o;
  o.file_size_limit = 1414 + 44 + 20;
  RunResult whole = dir.run({"SONG"}, o);
  EXPECT_EQ(whole.status, 1);
  EXPECT_EQ(whole.err, sjis("ファイルに書き込めません（警告）。\n"));
  EXPECT_FALSE(file_exists(dir / "SONG.RCP"));
}

}  // namespace
