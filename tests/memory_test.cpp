// Running out of memory for rhythm patterns: the loader's message and the
// run sequence's, both on standard error, and the run fails.
#include <gtest/gtest.h>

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
  setup.options.conversion.pattern_memory_limit = 2;
  const testkit::HarnessRun failed = testkit::convert_in_memory(song.bytes(), setup);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, sjis("メモリが足りません。\nリズムパターンの読み込みに失敗しました。\n"));
  EXPECT_EQ(failed.out.find(sjis("メモリ")), std::string::npos);
  // With room for all three the same song converts.
  setup.options.conversion.pattern_memory_limit = 3;
  const testkit::HarnessRun ok = testkit::convert_in_memory(song.bytes(), setup);
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.err, "");
}

}  // namespace
