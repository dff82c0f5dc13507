// The song as data in the result: the header's texts and numbers and a
// summary of each track, read back against the RCP bytes written.
#include <gtest/gtest.h>

#include <string>

#include "seq/seq_records.h"
#include "sqrp/sqrp.h"
#include "support.h"

using namespace test;

namespace {

sqrp::api::Result convert(const std::string& song, sqrp::api::Options o = {}) {
  sqrp::api::Request r;
  r.song = {reinterpret_cast<const std::uint8_t*>(song.data()), song.size()};
  static const std::string table = default_rhythm_table();
  r.rhythm_table = table;
  r.options = o;
  return sqrp::api::convert(r);
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

unsigned byte_at(const std::vector<std::uint8_t>& b, std::size_t at) { return b.at(at); }

}  // namespace

TEST(SongData, HeaderTextsAndNumbersAsTheSongHoldsThem) {
  SeqSong song;
  const std::string title = sjis("テスト曲") + " 1";
  song.set_text(sqrp::SeqHeader::kTitle, title);
  song.set_text(sqrp::SeqHeader::kComment, sjis("一行目"));
  song.set_text(sqrp::SeqHeader::kComment + 2 * sqrp::SeqHeader::kCommentLine, "third line");
  song.set(sqrp::SeqHeader::kTimebase, 96);
  song.set(sqrp::SeqHeader::kTempo, 100);
  song.set(sqrp::SeqHeader::kBeatNumerator, 3);
  song.set(sqrp::SeqHeader::kBeatDenominator, 8);
  song.set(sqrp::SeqHeader::kKeyIndex, 5);
  const sqrp::api::Result r = convert(song.bytes());
  ASSERT_EQ(r.status, 0);
  const sqrp::api::SongInfo& s = r.song;
  ASSERT_TRUE(s.known);
  EXPECT_EQ(s.title, "テスト曲 1");
  EXPECT_EQ(s.title_bytes, bytes(title));
  ASSERT_EQ(s.comment_lines.size(), 9u);
  ASSERT_EQ(s.comment_line_bytes.size(), 9u);
  EXPECT_EQ(s.comment_lines[0], "一行目");
  // The raw line is the song's whole 29-byte field, zero bytes and all.
  std::string first = sjis("一行目");
  first.resize(sqrp::SeqHeader::kCommentLine, '\0');
  EXPECT_EQ(s.comment_line_bytes[0], bytes(first));
  EXPECT_EQ(s.comment_lines[1], "");
  EXPECT_EQ(s.comment_lines[2], "third line");
  // The numbers are those of the RCP header written (offsets 0x1C0-0x1C4):
  // a tempo of 100 at timebase 96 is written as 200 for timebase 48 players.
  EXPECT_EQ(s.timebase, static_cast<int>(byte_at(r.rcp, 0x1C0)));
  EXPECT_EQ(s.tempo, static_cast<int>(byte_at(r.rcp, 0x1C1)));
  EXPECT_EQ(s.tempo, 200);
  EXPECT_EQ(s.beat_numerator, 3);
  EXPECT_EQ(s.beat_denominator, 8);
  EXPECT_EQ(s.key, static_cast<int>(byte_at(r.rcp, 0x1C4)));
  // -c keeps the song's own tempo.
  sqrp::api::Options c;
  c.timebase_for_midifile = true;
  EXPECT_EQ(convert(song.bytes(), c).song.tempo, 100);
}

TEST(SongData, EachTrackWithItsChannelEventsAndWarnings) {
  SeqSong song;
  song.set(SeqSong::track_field(2, sqrp::SeqTrackRecord::kChannel), 0xFF);  // track 3 muted
  song.set(SeqSong::track_field(4, sqrp::SeqTrackRecord::kChannel), 16);
  song.tracks[0] = ev(0x3C, 24, 0, 100) + ev(0x3E, 24, 0, 100);
  // Track 2: a note and two events the converter cannot interpret, each a
  // data warning (the error and the key wait after it).
  song.tracks[1] = ev(0x3C, 24, 0, 100) + ev(0xE7, 0, 1, 2, 3, 4) + ev(0xE7, 0, 1, 2, 3, 4);
  const sqrp::api::Result r = convert(song.bytes());
  ASSERT_EQ(r.status, 0);
  const auto& tracks = r.song.tracks;
  ASSERT_EQ(tracks.size(), 18u);
  // Walk the file's track blocks: each summary is its block's header.
  std::size_t at = 1414;
  int warnings = 0;
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    SCOPED_TRACE("track " + std::to_string(k + 1));
    ASSERT_LE(at + 44, r.rcp.size());
    const std::size_t length = byte_at(r.rcp, at) | byte_at(r.rcp, at + 1) << 8;
    EXPECT_EQ(tracks[k].number, static_cast<int>(k + 1));
    EXPECT_EQ(tracks[k].number, static_cast<int>(byte_at(r.rcp, at + 2)));
    const unsigned channel = byte_at(r.rcp, at + 4);
    EXPECT_EQ(tracks[k].channel, channel == 0xFF ? -1 : static_cast<int>(channel));
    EXPECT_EQ(tracks[k].events, (length - 44) / 4);
    warnings += tracks[k].warnings;
    at += length;
  }
  EXPECT_EQ(at, r.rcp.size());
  EXPECT_EQ(tracks[0].channel, 1);  // the song's channel byte, as the RCP track holds it
  EXPECT_EQ(tracks[2].channel, -1);
  EXPECT_EQ(tracks[4].channel, 16);
  EXPECT_EQ(tracks[0].events, tracks[3].events + 2);  // two notes more than an empty track
  EXPECT_EQ(tracks[1].warnings, 2);
  EXPECT_EQ(warnings, 2);
  EXPECT_EQ(r.warnings, 2);
  for (std::size_t k = 9; k < 18; ++k) EXPECT_EQ(tracks[k].events, 1u) << "an empty track holds its end mark";
}

TEST(SongData, NothingIsKnownOfWhatIsNotASong) {
  const std::string not_a_song(800, 'x');
  const sqrp::api::Result r = convert(not_a_song);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.song.known);
  EXPECT_TRUE(r.song.title.empty());
  EXPECT_TRUE(r.song.comment_lines.empty());
  EXPECT_TRUE(r.song.tracks.empty());
  EXPECT_EQ(r.song.tempo, 0);
}

TEST(SongData, ASongCutInItsTracksKeepsItsHeaderAndTheTracksFinished) {
  SeqSong song;
  song.set_text(sqrp::SeqHeader::kTitle, "Cut");
  song.tracks[0] = ev(0x3C, 24, 0, 100);
  song.tracks[1] = ev(0x3C, 24, 0, 100) + ev(0x3C, 24, 0, 100);
  std::string b = song.bytes();
  // Cut in track 2's events: track 1 was finished, track 2 was not.
  const std::string whole = b;
  b.resize(b.size() - 20);
  const sqrp::api::Result r = convert(b);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.song.known);
  EXPECT_EQ(r.song.title, "Cut");
  ASSERT_FALSE(r.song.tracks.empty());
  EXPECT_LT(r.song.tracks.size(), 18u);
  EXPECT_EQ(r.song.tracks[0].number, 1);
}
