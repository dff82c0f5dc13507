// The fuzz targets' seed corpus replayed on every test run: each conversion
// input through the in-process harness (a finished file must be well formed),
// each table text through the table parsers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "support.h"

using namespace test;

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus(const std::string& target) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(SQRP_SOURCE_DIR) / "fuzz" / "corpus" / target))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::span<const std::uint8_t> as_span(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(CorpusReplay, EveryConversionSeedEndsAsARunMay) {
  const auto files = corpus("seq_conversion");
  ASSERT_FALSE(files.empty());
  int converted = 0;
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    const std::string data = read_file(f.string());
    EXPECT_EQ(testkit::check_conversion_input(as_span(data)), "");
    const testkit::FuzzConversion input = testkit::decode_conversion_input(as_span(data));
    const HarnessRun run = convert_in_memory(input.song, input.setup);
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status;
    if (run.status == 0) {
      ++converted;
      EXPECT_EQ(check_structure(run.file), "");
    }
  }
  // The seeds are songs that convert, most of them: a corpus of failures only
  // would replay nothing of the conversion proper.
  EXPECT_GT(converted, static_cast<int>(files.size()) / 2);
}

TEST(CorpusReplay, TheExampleSeedConvertsLikeTheProgram) {
  // The seed "example" is the bundled song with no options and the default
  // table of the kit; the program with the same table writes the same bytes.
  const std::string data = read_file(SQRP_SOURCE_DIR "/fuzz/corpus/seq_conversion/example");
  ASSERT_GT(data.size(), 3u);
  ASSERT_EQ(data.substr(0, 3), std::string(3, '\0'));
  const testkit::FuzzConversion input = testkit::decode_conversion_input(as_span(data));
  const HarnessRun run = convert_in_memory(input.song, input.setup);
  ASSERT_EQ(run.status, 0) << run.err;
  Converted c = convert_song(data.substr(3));
  expect_converted(c);
  EXPECT_EQ(hex(run.file), hex(c.rcp));
}

TEST(CorpusReplay, EveryTableSeedGoesThroughTheParsers) {
  const auto files = corpus("text_tables");
  ASSERT_FALSE(files.empty());
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    const std::string text = read_file(f.string());
    testkit::exercise_table_parsers(text);  // under the sanitizers: no fault
  }
  // The seeds that are whole tables load as such.
  const sqrp::ParsedRhythmTable rhythm =
      sqrp::parse_rhythm_table(as_text_mode(read_file(SQRP_SOURCE_DIR "/fuzz/corpus/text_tables/full-rhythm")));
  EXPECT_EQ(rhythm.bad_line, 0);
  EXPECT_TRUE(sqrp::parse_program_map(read_file(SQRP_SOURCE_DIR "/fuzz/corpus/text_tables/program-128")).has_value());
  EXPECT_FALSE(sqrp::parse_program_map(read_file(SQRP_SOURCE_DIR "/fuzz/corpus/text_tables/program-127")).has_value());
}
