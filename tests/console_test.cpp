// The console layer through the real binary: Shift-JIS bytes by default,
// UTF-8 on a UTF-8 terminal or when forced, song text transcoded and file
// names passed unchanged, and the key wait of the data warnings, on a
// pseudo-terminal and without one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pty_run.h"
#include "support.h"

using namespace test;

namespace {

std::string repeat(const std::string& s, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

// A song whose title and first comment line hold Shift-JIS text, as the
// sequencer stores it.
SeqSong song_with_text() {
  SeqSong song;
  song.set_text(3, sjis("春の曲"));
  song.set_text(365, sjis("コメント"));
  return song;
}

// What the header step shows for that song, in UTF-8: the title and the
// nine comment lines of 29 bytes (zero bytes included), with the colours a
// terminal is given.
std::string header_display_utf8(bool colours = false) {
  if (colours) {
    std::string s = "\x1b[43mタイトル：春の曲\n\x1b[m\x1b[47mコメント：";
    s += "コメント" + std::string(29 - 8, '\0');
    for (int line = 1; line < 9; ++line) s += "\n" + std::string(10, ' ') + std::string(29, '\0');
    return s + "\x1b[m\n";
  }
  std::string s = "タイトル：春の曲\nコメント：";
  s += "コメント" + std::string(29 - 8, '\0');  // "コメント" is 8 bytes in Shift-JIS
  for (int line = 1; line < 9; ++line) s += "\n" + std::string(10, ' ') + std::string(29, '\0');
  return s + "\n";
}

const char* const kDots = ".........\b\b\b\b\b\b\b\b\b";

// A UTF-8 console leaves out the zero bytes of song text.
std::string as_shown_utf8(std::string s) {
  std::erase(s, '\0');
  return s;
}

std::string opening_utf8(const std::string& input, const std::string& output, bool colours = false) {
  return (colours ? coloured_banner_utf8() : banner_utf8()) + "芸達者ファイル名:" + input + "\n" + "ＲＣＭファイル名:" + output + "\n" + "変換開始\n";
}

// The whole standard output of a successful conversion of song_with_text().
std::string success_utf8(bool colours = false) {
  return opening_utf8("SONG.SEQ", "SONG.RCP", colours) + header_display_utf8(colours) + kDots + repeat("｡", 9) +
         "正常終了\n";
}

// A song whose track 1 holds one event of code 0x82, which cannot be
// interpreted: its error line goes to standard error, its 8 bytes to
// standard output, then the program waits for a key; nothing is written for it.
SeqSong song_with_bad_event() {
  SeqSong song = song_with_text();
  song.tracks[0] = ev(0x82, 3, 1, 2, 3, 4, 5, 6);
  return song;
}
const char* const kBadEventDump = "82 03 01 02 03 04 05 06 \n";
std::string bad_event_stdout_utf8(bool colours = false) {
  return opening_utf8("SONG.SEQ", "SONG.RCP", colours) + header_display_utf8(colours) + kDots + "｡" + kBadEventDump +
         repeat("｡", 8) + "正常終了\n";
}
std::string bad_event_stderr_utf8() { return "1トラックの1小節目に解釈不能のデータがあります。\n"; }

// The environment of a child: a locale and a forced encoding, or neither.
Env locale_env(const std::optional<std::string>& locale, const std::optional<std::string>& forced) {
  return {{"LANG", locale}, {"LC_ALL", locale}, {"LC_CTYPE", std::nullopt}, {"SQRP_CONSOLE_ENCODING", forced}};
}

RunResult run_redirected(const SongFolder& w, const std::vector<std::string>& args, const Env& env,
                         const std::string& stdin_path = "/dev/null") {
  RunOptions o;
  o.env = env;
  o.stdin_path = stdin_path;
  return w.run(args, o);
}

}  // namespace

TEST(Console, RedirectedStreamsCarryShiftJisBytesWithoutAUtf8Locale) {
  for (const auto& locale : {std::optional<std::string>("C"), std::optional<std::string>("ja_JP.SJIS"),
                             std::optional<std::string>()}) {
    SCOPED_TRACE(locale.value_or("none"));
    SongFolder w(song_with_text());
    RunResult r = run_redirected(w, {"SONG"}, locale_env(locale, std::nullopt));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, sjis(success_utf8()));
    // The progress marks are the single byte A1; the title is the song's
    // own Shift-JIS bytes (春 8F 74, の 82 CC, 曲 8B C8).
    EXPECT_NE(r.out.find(std::string(kDots) + std::string(9, '\xA1')), std::string::npos);
    EXPECT_NE(r.out.find("\x8F\x74\x82\xCC\x8B\xC8\n"), std::string::npos);

    RunResult missing = run_redirected(w, {"NONE"}, locale_env(locale, std::nullopt));
    EXPECT_EQ(missing.status, 1);
    // "ファイル<NONE.SEQ>が見つかりません。" in code page 932.
    EXPECT_EQ(missing.err,
              "\x83\x74\x83\x40\x83\x43\x83\x8B<NONE.SEQ>\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"
              "\x81\x42\n");
  }
}

// The console follows the locale, terminal or not: its character set gives
// the encoding, its messages the language; SQRP_LANG and
// SQRP_CONSOLE_ENCODING come first. Colours go only to a terminal.
TEST(Console, LanguageAndEncodingFollowTheLocale) {
  struct Case {
    const char* what;
    Env env;
    bool utf8, english;
  };
  auto env = [](std::optional<std::string> lc_all, std::optional<std::string> lang,
                std::optional<std::string> sqrp_lang = std::nullopt) {
    return Env{{"LC_ALL", lc_all}, {"LANG", lang}, {"SQRP_LANG", sqrp_lang}};
  };
  const std::vector<Case> cases = {
      {"no locale", env(std::nullopt, std::nullopt), false, false},
      {"C.UTF-8: Japanese, in UTF-8", env(std::nullopt, "C.UTF-8"), true, false},
      {"an English UTF-8 locale", env(std::nullopt, "en_US.UTF-8"), true, true},
      {"a Japanese UTF-8 locale", env(std::nullopt, "ja_JP.UTF-8"), true, false},
      {"LC_ALL before LANG", env("de_DE.UTF-8", "ja_JP.UTF-8"), true, true},
      {"POSIX", env(std::nullopt, "POSIX"), false, false},
      {"an English locale without UTF-8", env(std::nullopt, "en_US.ISO-8859-1"), false, true},
      {"SQRP_LANG in any case before the locale", env(std::nullopt, "ja_JP.UTF-8", "EN"), true, true},
      {"SQRP_LANG=ja before an English locale", env(std::nullopt, "en_GB.UTF-8", "ja"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SongFolder w(song_with_text());
    RunResult r = run_redirected(w, {"NONE"}, c.env);
    EXPECT_EQ(r.status, 1);
    const std::string text = c.english ? "File <NONE.SEQ> not found.\n" : "ファイル<NONE.SEQ>が見つかりません。\n";
    EXPECT_EQ(r.err, c.utf8 ? text : sjis(text));
    // The song's own Shift-JIS title in the console's encoding, in either language.
    RunResult ok = run_redirected(w, {"SONG"}, c.env);
    ASSERT_EQ(ok.status, 0);
    const std::string title = c.utf8 ? std::string("春の曲") : sjis("春の曲");
    EXPECT_NE(ok.out.find(title + "\n"), std::string::npos);
    EXPECT_EQ(ok.out.find('\x1b'), std::string::npos) << "no colours into a file";
  }
  // An unknown SQRP_LANG says so once and keeps Japanese.
  SongFolder w(song_with_text());
  RunResult r = run_redirected(w, {"NONE"}, env(std::nullopt, std::nullopt, "fr"));
  EXPECT_EQ(r.err, "sqrp: SQRP_LANG=fr is not known (en or ja); messages are in Japanese\n" +
                       sjis("ファイル<NONE.SEQ>が見つかりません。\n"));
}

TEST(Console, NoColorTakesTheColoursOffATerminal) {
  SongFolder w(song_with_text());
  for (const bool no_colour : {false, true}) {
    SCOPED_TRACE(no_colour ? "NO_COLOR=1" : "colours");
    Env env = locale_env("C", std::nullopt);
    env["NO_COLOR"] = no_colour ? std::optional<std::string>("1") : std::nullopt;
    PtyRun run({w.dir.path, {"SONG"}, env});
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.status(), 0) << run.err();
    EXPECT_EQ(run.terminal(), sjis(success_utf8(!no_colour)));
  }
}

TEST(Console, FullWidthHyphenIs817C) {
  // A channel byte of 17 makes the header FM-Towns data; its notice holds
  // "－" and always goes to standard output, also under -d.
  SeqSong song;
  song.set(104, 17);
  SongFolder w(song);
  RunResult r = run_redirected(w, {"SONG", "-d"}, locale_env("C", std::nullopt));
  EXPECT_EQ(r.status, 0) << r.err;
  // ＦＭ－Ｔｏｗｎｓ: 82 65, 82 6C, 81 7C, 82 73, 82 8F, 82 97, 82 8E, 82 93.
  const std::string towns = "\x82\x65\x82\x6C\x81\x7C\x82\x73\x82\x8F\x82\x97\x82\x8E\x82\x93";
  EXPECT_EQ(r.out, sjis(banner_utf8()) + towns + sjis("のデータです。\n今のところサポートされていません。\n"));
}

TEST(Console, ForcedEncodingWinsOverTheStream) {
  SongFolder w(song_with_text());
  for (const char* forced : {"utf-8", "sjis"}) {
    SCOPED_TRACE(forced);
    bool utf8 = std::string(forced) == "utf-8";
    RunResult r = run_redirected(w, {"SONG"}, locale_env("C", std::string(forced)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, utf8 ? as_shown_utf8(success_utf8()) : sjis(success_utf8()));
    RunResult missing = run_redirected(w, {"NONE"}, locale_env("C", std::string(forced)));
    std::string msg = "ファイル<NONE.SEQ>が見つかりません。\n";
    EXPECT_EQ(missing.err, utf8 ? msg : sjis(msg));
  }
}

TEST(Console, FileNamesPassUnchangedInEitherEncoding) {
  SKIP_ON_WINDOWS_BINARY("Windows names are UTF-16, not bytes in any encoding");
  // A name in UTF-8 bytes (曲 = E6 9B B2) and one in Shift-JIS bytes (8B C8):
  // neither is converted, while the song's title is.
  for (const std::string& base : {std::string("\xE6\x9B\xB2"), std::string("\x8B\xC8")}) {
    for (bool utf8 : {false, true}) {
      SCOPED_TRACE(hex(base) + (utf8 ? " utf-8" : " sjis"));
      SongFolder w(song_with_text());
      write_file(w.dir / (base + ".SEQ"), song_with_text().bytes());
      RunResult r = run_redirected(w, {base}, locale_env("C", std::string(utf8 ? "utf-8" : "sjis")));
      ASSERT_EQ(r.status, 0) << r.err;
      auto enc = [&](const std::string& s) { return utf8 ? as_shown_utf8(s) : sjis(s); };
      std::string want = enc(banner_utf8() + "芸達者ファイル名:") + base + ".SEQ\n" + enc("ＲＣＭファイル名:") + base +
                         ".RCP\n" + enc("変換開始\n" + header_display_utf8() + kDots + repeat("｡", 9) + "正常終了\n");
      EXPECT_EQ(r.out, want);
      EXPECT_TRUE(file_exists(w.dir / (base + ".RCP")));
    }
  }
}

TEST(Console, Utf8TerminalShowsUtf8AndTranscodesSongText) {
  SongFolder w(song_with_text());
  PtyRun run({w.dir.path, {"SONG"}, locale_env("C.UTF-8", std::nullopt)});
  ASSERT_TRUE(run.wait_for_exit()) << "the conversion did not finish";
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_EQ(run.terminal(), as_shown_utf8(success_utf8(true)));
  EXPECT_EQ(run.err(), "");
}

TEST(Console, TerminalWithoutUtf8LocaleOrForcedSjisGetsShiftJis) {
  struct Case {
    std::optional<std::string> locale, forced;
  };
  for (const Case& c : {Case{"C", std::nullopt}, Case{"C.UTF-8", std::string("sjis")}}) {
    SCOPED_TRACE(*c.locale + " " + c.forced.value_or("-"));
    SongFolder w(song_with_text());
    PtyRun run({w.dir.path, {"SONG"}, locale_env(c.locale, c.forced)});
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.status(), 0) << run.err();
    EXPECT_EQ(run.terminal(), sjis(success_utf8(true)));
  }
}

TEST(Console, KeyWaitOnATerminalTakesOneKeyWithoutEcho) {
  // With -d the hex dump vanishes, but the error line and the wait remain.
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "-d" : "messages on");
    SongFolder w(song_with_bad_event());
    std::vector<std::string> args = {"SONG"};
    if (quiet) args.push_back("-d");
    PtyRun run({w.dir.path, args, locale_env("C.UTF-8", std::nullopt)});
    // The program is waiting once it has switched echo off.
    ASSERT_TRUE(run.wait_for([&] { return !run.echo_on(); })) << "echo was never switched off";
    ASSERT_TRUE(run.running()) << "the program did not wait for a key";
    if (!quiet) {
      // The dump shows no prompt: the key wait writes it to the terminal.
      EXPECT_EQ(run.terminal(), as_shown_utf8(opening_utf8("SONG.SEQ", "SONG.RCP", true) + header_display_utf8(true)) + kDots + "｡" +
                               kBadEventDump + "何かキーを押して下さい。\n");
    }
    // No line break: a single key ends the wait.
    run.type("k");
    ASSERT_TRUE(run.wait_for_exit()) << "the key did not end the wait";
    EXPECT_EQ(run.status(), 0);
    // The key is not echoed; standard error, not a terminal, follows the
    // UTF-8 locale too, without colours. Under -d the terminal still shows
    // the prompt.
    EXPECT_EQ(run.terminal(), quiet ? coloured_banner_utf8() + "何かキーを押して下さい。\n"
                               : as_shown_utf8(opening_utf8("SONG.SEQ", "SONG.RCP", true) + header_display_utf8(true)) + kDots +
                                     "｡" + kBadEventDump + "何かキーを押して下さい。\n" + repeat("｡", 8) + "正常終了\n");
    EXPECT_EQ(run.err(), bad_event_stderr_utf8());
    EXPECT_TRUE(run.echo_on()) << "the terminal is left without echo";
    Bytes rcp = read_file(w.dir / "SONG.RCP");
    ASSERT_EQ(check_structure(rcp), "");
    EXPECT_EQ(parse_rcp(rcp).tracks[0].events.size(), 1u) << "nothing is written for the event";
  }
}

TEST(Console, KeyWaitWithoutTerminalNeverWaits) {
  // Standard input from /dev/null, and standard input closed as the test
  // helper closes it; the bound of run_sqrp (20 s) would kill a waiting run.
  for (const std::string& in : {std::string("/dev/null"), std::string()}) {
    SCOPED_TRACE(in.empty() ? "closed" : in);
    SongFolder w(song_with_bad_event());
    RunResult r = run_redirected(w, {"SONG"}, locale_env("C", std::nullopt), in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, sjis(bad_event_stdout_utf8()));
    EXPECT_EQ(r.err, sjis(bad_event_stderr_utf8()));
    EXPECT_EQ(check_structure(read_file(w.dir / "SONG.RCP")), "");
  }
}

namespace {

// Runs sqrp with file descriptor 0 really closed (not reopened on anything),
// standard output and error in files. Returns the exit status.
int run_with_stdin_closed(const SongFolder& w, const std::vector<std::string>& args, std::string& out,
                          std::string& err) {
  TempDir io;
  std::string out_path = io / "out", err_path = io / "err";
  std::vector<std::string> words = {SQRP_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(w.dir.path.c_str()) != 0) _exit(127);
    unsetenv("SQRP_CONSOLE_ENCODING");
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    close(o);
    close(e);
    close(0);
    std::vector<char*> argv;
    for (auto& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  out = read_file(out_path);
  err = read_file(err_path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace

TEST(Console, KeyWaitWithStandardInputClosedLeavesTheSongAlone) {
  // With descriptor 0 closed, the next file opened can take that number. The
  // key wait must not take its byte from the song: the song is longer than
  // one read buffer, so a byte taken from it would shift every later event.
  SeqSong song = song_with_bad_event();
  for (int i = 0; i < 700; ++i) song.tracks[0] += ev(0x3C, static_cast<std::uint8_t>(i % 50 + 1), 10, 100);
  SongFolder reference(song), closed(song);
  RunResult ref = run_redirected(reference, {"SONG"}, locale_env("C", std::nullopt));
  ASSERT_EQ(ref.status, 0) << ref.err;
  ASSERT_GT(song.bytes().size(), 4096u);

  std::string out, err;
  int status = run_with_stdin_closed(closed, {"SONG"}, out, err);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, sjis(bad_event_stderr_utf8()));
  EXPECT_EQ(out, ref.out);
  ASSERT_TRUE(file_exists(closed.dir / "SONG.RCP"));
  EXPECT_EQ(read_file(closed.dir / "SONG.RCP"), read_file(reference.dir / "SONG.RCP"));
}

// Both streams through one open file (2>&1 into a file or a pipe) share one
// buffer; what lands must be what lands when each message is written on its
// own through two descriptors of the file (>>f 2>>f), in the same order.
TEST(Console, OneOpenFileForBothStreamsKeepsTheOrderOfMessages) {
  SeqSong song = song_with_text();
  for (int k = 0; k < 3; ++k) song.tracks[k] = ev(0x3C, 24, 0, 100) + ev(0xE7, 0, k) + ev(0x80) + ev(0xE7, 1, k);
  SongFolder d(song);
  auto shell = [&](const std::string& redirect, const std::string& file) {
    const std::string cmd = "cd '" + d.path() + "' && rm -f " + file + " SONG.RCP && " + SQRP_BINARY +
                            " SONG </dev/null " + redirect;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return read_file(d / file);
  };
  const std::string apart = shell(">>apart.txt 2>>apart.txt", "apart.txt");
  // The messages of standard error come between those of standard output.
  ASSERT_NE(apart.find(sjis("解釈不能")), std::string::npos);
  ASSERT_LT(apart.find(sjis("解釈不能")), apart.find(sjis("正常終了")));
  EXPECT_EQ(shell(">one.txt 2>&1", "one.txt"), apart);
  EXPECT_EQ(shell("2>&1 | cat >piped.txt", "piped.txt"), apart);
}

// Faults on several tracks in two files: each fault's line on standard
// error, its bytes on standard output, the two streams' messages taking
// turns; in either language and encoding, every line its own.
TEST(Console, FaultsAndTheirBytesTakingTurnsOnTwoStreamsShowEachTheirOwn) {
  SeqSong song = song_with_text();
  song.tracks[0] = ev(0x3C, 24, 0, 100) + ev(0xE7, 1, 2, 3, 4, 5) + ev(0x80) + ev(0xE7, 0, 0xFF, 0x10);
  song.tracks[2] = ev(0xE7, 0xAB, 0xCD) + ev(0x3C, 24, 0, 100);
  SongFolder d(song);
  const std::vector<std::string> bytes = {"e7 01 02 03 04 05 00 00 \n", "e7 00 ff 10 00 00 00 00 \n",
                                          "e7 ab cd 00 00 00 00 00 \n"};
  struct Case {
    const char* lang;
    const char* encoding;
    std::vector<std::string> faults;
  };
  const std::vector<Case> cases = {
      {"en", "utf-8",
       {"Track 1, measure 1 holds data that cannot be interpreted.\n",
        "Track 1, measure 2 holds data that cannot be interpreted.\n",
        "Track 3, measure 1 holds data that cannot be interpreted.\n"}},
      {"ja", "sjis",
       {sjis("1トラックの1小節目に解釈不能のデータがあります。\n"), sjis("1トラックの2小節目に解釈不能のデータがあります。\n"),
        sjis("3トラックの1小節目に解釈不能のデータがあります。\n")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    RunOptions o;
    o.env = {{"SQRP_LANG", c.lang}, {"SQRP_CONSOLE_ENCODING", c.encoding}};
    const RunResult r = d.run({"SONG"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.faults[0] + c.faults[1] + c.faults[2]);
    std::size_t at = 0;
    for (const std::string& line : bytes) {
      const std::size_t found = r.out.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << r.out;
      at = found + line.size();
    }
  }
}
