// Running out of memory for rhythm patterns: the loader's message and the
// run sequence's, both on standard error, and the run fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "harness.h"
#include "support.h"

using namespace test;

namespace {

TEST(PatternMemory, NoMemoryForAPatternGivesBothMessagesOnStandardError) {
  SeqSong song;
  Pattern p;
  PatternStep s;
  s.levels[0] = 4;
  s.step = 12;
  p.steps = {s};
  song.patterns = {p, p, p};
  song.sequence = {{1, 60}};
  testkit::HarnessSetup setup;
  setup.table = sqrp::empty_rhythm_table();
  // Memory for two patterns, not for the third.
  setup.options.limits.rhythm_patterns = 2;
  const testkit::HarnessRun failed = testkit::convert_in_memory(song.bytes(), setup);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, sjis("メモリが足りません。\nリズムパターンの読み込みに失敗しました。\n"));
  EXPECT_EQ(failed.out.find(sjis("メモリ")), std::string::npos);
  // With room for all three the same song converts.
  setup.options.limits.rhythm_patterns = 3;
  const testkit::HarnessRun ok = testkit::convert_in_memory(song.bytes(), setup);
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.err, "");
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SQRP_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SQRP_TEST_SANITIZED 1
#endif
#endif

// With too little address space the program still ends with a status and a
// message, never with a signal ("terminate called ..." is an abort).
TEST(AddressSpace, EveryLimitEndsInAStatusAndAMessage) {
  SKIP_ON_WINDOWS_BINARY("an address space limit (RLIMIT_AS) is POSIX, and wine needs more");
#ifdef SQRP_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limits leave";
#else
  TempDir dir;
  SeqSong song;
  song.tracks[0] = ev(60, 12, 6, 100) + ev(0x82, 0);
  mkdir((dir / "songs").c_str(), 0755);
  for (const char* name : {"A.SEQ", "B.SEQ", "C.SEQ"}) write_file(dir / (std::string("songs/") + name), song.bytes());
  write_file(dir / "rhythm.tbl", default_rhythm_table());
  // Large enough that its MIDI file is rendered on helper threads, which
  // may not start for want of room for their stacks.
  SeqSong big;
  for (std::size_t t = 0; t < 8; ++t)
    for (int i = 0; i < 5000; ++i) big.tracks[t] += ev(static_cast<std::uint8_t>(40 + i % 40), 2, 1, 100);
  mkdir((dir / "big").c_str(), 0755);
  write_file(dir / "big/BIG.SEQ", big.bytes());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"songs/A.SEQ", "OUT.RCP", "--smf"},
        std::vector<std::string>{"big/BIG.SEQ", "BIG.RCP", "--smf"},
        std::vector<std::string>{"--batch", "songs", "--jobs=8", "--dry-run"}}) {
    // Below a few MiB the C library's own start-up cannot map the program.
    for (long long mib = 2; mib <= 48; ++mib) {
      SCOPED_TRACE(args[0] + " with " + std::to_string(mib) + " MiB");
      RunOptions o;
      o.cwd = dir.path;
      o.memory_limit = mib << 20;
      // Too little for the C library to start the program at all (it then
      // cannot even say its version): nothing of the program's own ran.
      if (run_sqrp({"--version"}, o).status != 0) continue;
      const RunResult r = run_sqrp(args, o);
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
      if (r.status == 1) {
        EXPECT_FALSE(r.out.empty() && r.err.empty()) << "a failure without a message";
      }
    }
  }
#endif
}

}  // namespace
