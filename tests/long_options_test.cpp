// Exit statuses of the command line, the long options, and English messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

using namespace test;

namespace {

// The usage text as UTF-8: the sixteen lines and the dedication.
std::string usage_utf8() {
  return "   usage : SQRP 芸達者ﾌｧｲﾙ{.SEQ} ｛RCMﾌｧｲﾙ{.RCP}｝{ｵﾌﾟｼｮﾝ･ﾊﾟﾗﾒｰﾀ}\n"
         "                                                          拡張子は省略可能\n"
         "   ｵﾌﾟｼｮﾝ･ﾊﾟﾗﾒｰﾀ:\n"
         "     -f ﾘｽﾞﾑ定義ファイル名   ﾘｽﾞﾑ定義ﾌｧｲﾙは省略するとRHYTHM.TBLです。\n"
         "     -b FB01のﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n"
         "     -m MT32のﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n"
         "     -t TXのﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n"
         "     -c ﾀｲﾑﾍﾞｰｽが48以外の曲を更にCVS等でMIDIFILEに変換する場合に指定。\n"
         "     -o RCMファイルの出力先を指定します。\n"
         "     -x ユーザーイクスクルーシブを使用しない。(ver2.1以前用)\n"
         "     -d メッセージを表示しない。\n"
         "     -p(n1{_n2})=path　ﾌﾟﾛｸﾞﾗﾑ･ﾅﾝﾊﾞｰを別の音源用に変更する。\n"
         "          例）\n"
         "           -p1=u220.tbl     .............ﾄﾗｯｸ１をU220.TBLによって変換する。\n"
         "           -p1_6=m1.tbl -p7_8=k4.tbl ...ﾄﾗｯｸ1から6をM1.TBLで、ﾄﾗｯｸ7から8は\n"
         "           　　　　　　　　　　　　　　　K4.TBLによって変換する。\n"
         "\n\n\t\t\tPC-98の曲を今も鳴らし続けるすべての人へ\n";
}

TEST(LongOptions, WrongCommandLinesExitTwoAndRequestedUsageExitsZero) {
  struct Case {
    std::vector<std::string> args;
    int status;
    int banners;      // on stdout: one at the start, one above the usage text
    std::string why;  // the line above the usage text, UTF-8
  };
  const std::string no_option = " というオプションはありません。\n";
  const std::string jobs = "：--jobs には1から9999までの数を指定して下さい。\n";
  const std::string language = "：言語は --lang=en か --lang=ja で指定して下さい。\n";
  const std::vector<Case> cases = {
      {{}, 0, 1, ""},
      {{"-h"}, 0, 2, ""},
      {{"-H"}, 0, 2, ""},
      {{"-?"}, 0, 2, ""},
      {{"SONG", "-z"}, 2, 2, "-z" + no_option},
      {{"-1"}, 2, 2, "-1" + no_option},
      {{"-"}, 2, 2, "-" + no_option},
      {{"A", "B", "C"}, 2, 2, "C は3つ目の名前です。名前は曲と出力の2つまでです。\n"},
      {{"A", "B", "en"}, 2, 2, "en は3つ目の名前です。--lang=en のことですか？\n"},
      {{"A", "--lang", "ja", "B"}, 2, 2, "--lang の後の ja は名前になります。--lang=ja のことですか？\n"},
      {{"A", "--lang"}, 2, 2, "--lang" + language},
      {{"--lang=fr", "A"}, 2, 2, "--lang=fr" + language},
      {{"SONG", "--no-such-option"}, 2, 2, "--no-such-option" + no_option},
      {{"--smf", "SONG", "--Smf"}, 2, 2, "--Smf というオプションはありません。--smf のことですか？\n"},
      {{"SONG", "--jobs=0"}, 2, 2, "--jobs=0" + jobs},
      {{"SONG", "--jobs=x"}, 2, 2, "--jobs=x" + jobs},
      {{"SONG", "--jobs=10000"}, 2, 2, "--jobs=10000" + jobs},
      {{"SONG", "--jobs="}, 2, 2, "--jobs=" + jobs},
      {{"SONG", "--jobs", "4"}, 2, 2, "--jobs" + jobs},
      {{"--batch"}, 2, 2, "--batch には変換する曲かフォルダの名前を指定して下さい。\n"},
      {{"--batch", "--jobs=2", "-d"}, 2, 2, "--batch には変換する曲かフォルダの名前を指定して下さい。\n"},
      {{"--smf"}, 2, 2, "変換する曲の名前がありません。\n"},
      {{"--dry-run", "-d"}, 2, 2, "変換する曲の名前がありません。\n"},
      // A wrong word is named where it stands, before a table that follows
      // is looked for.
      {{"--frob", "-p1=missing.tbl", "SONG"}, 2, 2, "--frob" + no_option},
      // Nor is it the table name that -f waits for, or a name.
      {{"-f", "--frob", "SONG"}, 2, 2, "--frob" + no_option},
      {{"SONG", "--"}, 2, 2, "--" + no_option},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    TempDir dir;
    RunOptions o;
    o.cwd = dir.path;
    RunResult r = run_sqrp(c.args, o);
    EXPECT_EQ(r.status, c.status);
    std::string banners;
    for (int i = 0; i < c.banners; ++i) banners += banner_utf8();
    EXPECT_EQ(r.out, sjis(banners));
    EXPECT_EQ(r.err, sjis(c.why + usage_utf8()));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
  }
}

TEST(LongOptions, WrongCommandLinesSayWhyInEnglish) {
  RunOptions en;
  en.env["SQRP_LANG"] = "en";
  const std::string usage_head = "   usage : SQRP song{.SEQ} [RCM-file{.RCP}] {options}\n";
  struct Case {
    std::vector<std::string> args;
    std::string why;
  };
  for (const Case& c : {Case{{"-q"}, "There is no option -q.\n"},
                        Case{{"A", "B", "C"}, "'C' is a third name; give at most a song and an output.\n"},
                        Case{{"A", "B", "en"}, "'en' is a third name; did you mean --lang=en?\n"},
                        Case{{"A", "--lang", "en"}, "'en' after --lang is a name; did you mean --lang=en?\n"},
                        Case{{"A", "--jobs=abc"}, "--jobs=abc: --jobs takes a number from 1 to 9999.\n"},
                        Case{{"-d"}, "The name of the song to convert is missing.\n"}}) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    en.cwd = dir.path;
    RunResult r = run_sqrp(c.args, en);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, c.why.size() + usage_head.size()), c.why + usage_head);
  }
}

TEST(LongOptions, HelpAndVersionWriteToStandardOutput) {
  RunResult help = run_sqrp({"--help"});
  EXPECT_EQ(help.status, 0);
  const std::string modern = "   --batch 名前...  ﾌｫﾙﾀﾞ内の曲をすべて変換 (--jobs=N, --dry-run,\n"
                             "                    --log=ﾌｧｲﾙ, --update)\n"
                             "                    ﾘﾝｸ・FIFO・壊れた部分は変換せず、一覧に理由を表示\n"
                             "   --smf MIDIﾌｧｲﾙも書く (RCP曲 .RCP .R36 .G36 はMIDIだけ; --no-control-files)\n"
                             "   --list ｲﾒｰｼﾞ ﾃﾞｨｽｸｲﾒｰｼﾞの中を表示\n"
                             "   ｲﾒｰｼﾞ::ﾊﾟｽ ﾃﾞｨｽｸｲﾒｰｼﾞの中の曲 (曲やﾌｫﾙﾀﾞの名前として)\n"
                             "   --lang=en|ja  --help  --version\n"
                             // The formats of the image reader's table, wrapped within 79 columns.
                             "   読めるﾃﾞｨｽｸｲﾒｰｼﾞ:\n"
                             "      raw (.hdm .img .ima .flp .vfd .dsk .fdd .tfd .xdf .2hd .dup),\n"
                             "      D88 (.d88 .d98 .88d), FDI (.fdi), NFD (.nfd), DIM (.dim), HDI (.hdi),\n"
                             "      NHD (.nhd)\n";
  EXPECT_EQ(help.out, sjis(banner_utf8() + usage_utf8() + modern));
  EXPECT_EQ(help.err, "");
  RunResult version = run_sqrp({"SONG", "--version", "-z"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "sqrp " SQRP_VERSION_TEXT "\n");
  EXPECT_EQ(version.err, "");
}

TEST(LongOptions, EnglishMessagesForUsageMissingFileWarningAndSuccess) {
  const std::string banner = "SQRP  Gei-Tassha -> RCM Ver2.3 file converter " SQRP_VERSION_TEXT "\n";
  RunOptions en;
  en.env["SQRP_LANG"] = "en";
  // Usage: English whatever the console encoding (here Shift-JIS, not a terminal).
  RunResult usage = run_sqrp({"-z"}, en);
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, banner + banner);
  EXPECT_EQ(usage.err.substr(0, usage.err.find("options}\n") + 9),
            "There is no option -z.\n   usage : SQRP song{.SEQ} [RCM-file{.RCP}] {options}\n");
  EXPECT_EQ(usage.err.find("\x81"), std::string::npos);  // no Shift-JIS byte anywhere
  // A missing song.
  TempDir dir;
  en.cwd = dir.path;
  RunResult missing = run_sqrp({"NONE"}, en);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, banner + "Song file:NONE.SEQ\nRCM file:NONE.RCP\n");
  EXPECT_EQ(missing.err, "File <NONE.SEQ> not found.\n");
  // A data warning and a success, chosen by --lang=en over SQRP_LANG.
  SeqSong song;
  song.tracks[0] = ev(0x82, 0, 1, 2, 3, 4, 5, 6);
  RunOptions ja_env;
  ja_env.env["SQRP_LANG"] = "ja";
  Converted c = convert_song(song, {"--lang=en", "-d"}, {}, ja_env);
  expect_converted(c);
  EXPECT_EQ(c.run.out, banner);
  EXPECT_EQ(c.run.err, "Track 1, measure 1 holds data that cannot be interpreted.\n");
  Converted ok = convert_song(SeqSong{}, {}, {}, en);
  expect_converted(ok);
  // The empty song's comment is zero bytes, shown as they are in a code page
  // 932 stream (the title ends at its first zero byte).
  std::string comment = "Comment: " + std::string(29, '\0');
  for (int line = 1; line < 9; ++line) comment += "\n" + std::string(10, ' ') + std::string(29, '\0');
  // The progress marks are drawn over the dots: visible, not dots over dots.
  EXPECT_EQ(ok.run.out, banner + "Song file:SONG.SEQ\nRCM file:SONG.RCP\nConverting\nTitle: \n" + comment +
                            "\n.........\b\b\b\b\b\b\b\b\b#########Done\n");
}

}  // namespace
