// A song that ends inside one of its melody tracks: a single run and a batch
// say in which track and at which byte, in both languages, through the real
// binary.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support.h"

using namespace test;

namespace {

// The layout of the songs below: the 697-byte header, the pattern section
// of its end record alone (6 bytes), then the tracks, 8 bytes an event.
constexpr std::size_t kTracksBegin = 697 + 6;

struct Cut {
  const char* what;
  SeqSong song;
  std::size_t length;  // the bytes kept
  int track;           // the track the song ends in
  std::size_t at;      // where the event that is cut begins
  int marks;           // progress marks shown: the header's and one per finished track
};

std::vector<Cut> cuts() {
  std::vector<Cut> c;
  {
    // Two notes and the end event in track 1; the second note keeps 3 of its bytes.
    SeqSong s;
    s.tracks[0] = ev(60, 24, 20, 90) + ev(62, 24, 20, 90);
    c.push_back({"inside an event of track 1", s, kTracksBegin + 8 + 3, 1, kTracksBegin + 8, 1});
  }
  {
    // Tracks 1 and 2 are their end events alone; track 3 has a note and loses
    // its end event whole: the song ends where an event would begin.
    SeqSong s;
    s.tracks[2] = ev(64, 24, 20, 90);
    c.push_back({"at an event boundary in track 3", s, kTracksBegin + 16 + 8, 3, kTracksBegin + 24, 3});
  }
  {
    // A partial-reserve call and two of its values in track 2: the run's
    // look-ahead reads past them into the end of the file.
    SeqSong s;
    s.tracks[1] = ev(0xB3, 0, 0x10, 0x00, 0x04, 1) + ev(0xB4, 1, 0, 0, 0, 2) + ev(0xB4, 1, 0, 0, 0, 3);
    c.push_back({"inside a partial-reserve run of track 2", s, kTracksBegin + 8 + 24 + 5, 2, kTracksBegin + 32, 2});
  }
  {
    // The end event of track 8 is one byte short.
    SeqSong s;
    c.push_back({"in the end event of track 8", s, kTracksBegin + 64 - 1, 8, kTracksBegin + 56, 8});
  }
  return c;
}

std::string header_display_en() {
  std::string s = "Title: \nComment: " + std::string(29, '\0');
  for (int line = 1; line < 9; ++line) s += "\n" + std::string(10, ' ') + std::string(29, '\0');
  return s + "\n";
}

const std::string kEnglishBanner = "SQRP  Gei-Tassha -> RCM Ver2.3 file converter " SQRP_VERSION_TEXT "\n";

}  // namespace

TEST(CutShortSong, ASingleRunSaysWhereTheSongEnds) {
  for (const Cut& c : cuts()) {
    SCOPED_TRACE(c.what);
    const Bytes song = c.song.bytes().substr(0, c.length);
    ASSERT_GT(c.song.bytes().size(), c.length);
    for (bool english : {false, true}) {
      SCOPED_TRACE(english ? "en" : "ja");
      RunOptions o;
      o.env["SQRP_LANG"] = english ? "en" : "ja";
      SongFolder f(song);
      const RunResult r = f.run({"SONG", "/dev/null"}, o);
      EXPECT_EQ(r.status, 1);
      const std::string track = std::to_string(c.track), at = std::to_string(c.at), size = std::to_string(c.length);
      if (english) {
        EXPECT_EQ(r.out, kEnglishBanner + "Song file:SONG.SEQ\nRCM file:/dev/null\nConverting\n" + header_display_en() +
                             ".........\b\b\b\b\b\b\b\b\b" + std::string(static_cast<std::size_t>(c.marks), '#'));
        EXPECT_EQ(r.err, "The song ends inside track " + track + ", at byte " + at + " of " + size + ".\n");
      } else {
        std::string marks;
        for (int k = 0; k < c.marks; ++k) marks += "｡";
        EXPECT_EQ(r.out,
                  sjis(banner_utf8() + "芸達者ファイル名:SONG.SEQ\nＲＣＭファイル名:/dev/null\n変換開始\n" +
                       "タイトル：\nコメント：" + header_display_en().substr(std::string("Title: \nComment: ").size()) +
                       ".........\b\b\b\b\b\b\b\b\b" + marks));
        EXPECT_EQ(r.err, sjis("曲がトラック" + track + "の途中で終わっています。（" + at + "バイト目まで、全" + size +
                              "バイト）\n"));
      }
      EXPECT_EQ(f.entries(), (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl"}));
    }
  }
}

TEST(CutShortSong, TheBatchSummaryGivesTheSameReason) {
  const Cut c = cuts()[1];  // ends in track 3
  const std::string track = std::to_string(c.track), at = std::to_string(c.at), size = std::to_string(c.length);
  for (bool english : {false, true}) {
    SCOPED_TRACE(english ? "en" : "ja");
    TempDir dir;
    write_file(dir / "rhythm.tbl", default_rhythm_table());
    put_file(dir / "songs/A.SEQ", titled_song("A").bytes());
    put_file(dir / "songs/TRUNC.SEQ", c.song.bytes().substr(0, c.length));
    RunOptions o;
    o.cwd = dir.path;
    o.env["SQRP_LANG"] = english ? "en" : "ja";
    o.env["SQRP_CONSOLE_ENCODING"] = "utf-8";
    const RunResult r = run_sqrp({"--batch", "songs", "-d"}, o);
    EXPECT_EQ(r.status, 1);
    const std::string out = std::regex_replace(r.out, std::regex("\\([0-9.]+ s\\)|（[0-9.]+秒）"), "(T)");
    if (english) {
      const std::string why = "The song ends inside track " + track + ", at byte " + at + " of " + size + ".";
      EXPECT_EQ(out, kEnglishBanner + "[2/2] songs/TRUNC.SEQ -> songs/TRUNC.RCP\n  not converted.\n" +
                         "1 converted, 0 converted with warnings, 1 failed, 0 skipped (T)\n" +
                         "  failed: songs/TRUNC.SEQ: " + why + "\n");
      EXPECT_EQ(r.err, why + "\n");
    } else {
      const std::string why =
          "曲がトラック" + track + "の途中で終わっています。（" + at + "バイト目まで、全" + size + "バイト）";
      EXPECT_EQ(out, banner_utf8() + "[2/2] songs/TRUNC.SEQ → songs/TRUNC.RCP\n  変換できませんでした。\n" +
                         "変換 1曲、警告ありで変換 0曲、失敗 1曲、スキップ 0曲(T)\n" + "  失敗：songs/TRUNC.SEQ：" +
                         why + "\n");
      EXPECT_EQ(r.err, why + "\n");
    }
    EXPECT_TRUE(file_exists(dir / "songs/A.RCP"));
    EXPECT_FALSE(file_exists(dir / "songs/TRUNC.RCP"));
  }
}
