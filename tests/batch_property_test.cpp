// A batch over generated songs: whatever the number of jobs, every output
// equals the song converted alone, and failed songs leave nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "disk_images.h"
#include "harness.h"
#include "support.h"

using namespace test;

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> files_below(const std::string& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_file(e.path().string());
  return files;
}

// Runs `sqrp --batch songs -oout` in `dir` with --jobs=1 and then with each
// of `jobs`: every run must print the same lines, blocks and summary (its
// elapsed time aside), the same errors, and write the same files and log. Returns the files
// of the first run.
std::map<std::string, std::string> same_batch_for_any_jobs(const TempDir& dir, const std::vector<std::string>& jobs) {
  RunOptions o;
  o.cwd = dir.path;
  // Each run writes to the same folder name, so the messages name the same outputs.
  auto run = [&](const std::string& j) {
    const RunResult r = run_sqrp({"--batch", "songs", j, "-oout", "--log=run.log"}, o);
    auto files = files_below(dir / "out");
    // The log is added to by each run: each run's is read and removed. Its
    // first line says when the run began and with which words.
    std::string log = read_file(dir / "run.log");
    EXPECT_EQ(log.rfind("---- ", 0), 0u) << "a header line";
    files["(log)"] = log.substr(log.find('\n') + 1);
    fs::remove(dir / "run.log");
    fs::remove_all(dir / "out");
    return std::make_pair(r, files);
  };
  // Everything but the summary's elapsed time: "（1.23秒）", in Shift-JIS or in the log's UTF-8.
  auto blocks = [](const std::string& out) {
    return std::regex_replace(out, std::regex(sjis("（") + "[0-9.]+" + sjis("秒）") + "|（[0-9.]+秒）"), "(T)");
  };
  const auto [one, one_files] = run("--jobs=1");
  EXPECT_TRUE(one.status == 0 || one.status == 1) << one.err;
  for (const std::string& j : jobs) {
    SCOPED_TRACE(j);
    const auto [many, many_files] = run(j);
    EXPECT_EQ(many.status, one.status);
    EXPECT_TRUE(blocks(many.out) == blocks(one.out)) << "every block in song order, and the summary";
    EXPECT_EQ(many.err, one.err);
    EXPECT_TRUE(blocks(many_files.at("(log)")) == blocks(one_files.at("(log)"))) << "the same log";
    auto without_log = [](std::map<std::string, std::string> files) {
      files.erase("(log)");
      return files;
    };
    EXPECT_EQ(without_log(many_files), without_log(one_files));
  }
  EXPECT_NE(one_files.at("(log)").find("[1/"), std::string::npos) << "a log of the songs";
  auto files = one_files;
  files.erase("(log)");
  return files;
}

TEST(BatchProperty, AnyNumberOfJobsGivesTheFilesOfSongsConvertedAlone) {
  std::mt19937 rng(20261220);
  TempDir dir;
  mkdir((dir / "songs").c_str(), 0755);
  mkdir((dir / "songs/sub").c_str(), 0755);
  std::map<std::string, Bytes> songs;
  for (int i = 0; i < 48; ++i) {
    const std::string name = (i % 3 == 0 ? "sub/" : "") + std::string("S") + std::to_string(i);
    songs[name] = generated_song(rng);
    write_file(dir / ("songs/" + name + ".SEQ"), songs[name]);
  }
  write_file(dir / "rhythm.tbl", default_rhythm_table());
  RunOptions o;
  o.cwd = dir.path;
  const RunResult one = run_sqrp({"--batch", "songs", "-d", "--jobs=1", "-oone", "--smf"}, o);
  const RunResult many = run_sqrp({"--batch", "songs", "-d", "--jobs=8", "-omany", "--smf"}, o);
  ASSERT_TRUE(one.status == 0 || one.status == 1) << one.err;
  EXPECT_EQ(many.status, one.status);
  EXPECT_EQ(many.err, one.err);
  const auto one_files = files_below(dir / "one");
  EXPECT_EQ(files_below(dir / "many"), one_files);

  testkit::HarnessSetup setup;
  setup.table = testkit::default_rhythm_definitions();
  setup.options.messages_on = false;
  int converted = 0;
  for (const auto& [name, bytes] : songs) {
    SCOPED_TRACE(name);
    const testkit::HarnessRun alone = testkit::convert_in_memory(bytes, setup);
    const auto rcp = one_files.find(name + ".RCP");
    ASSERT_EQ(rcp != one_files.end(), alone.status == 0) << "left an output exactly when it converted";
    EXPECT_EQ(one_files.count(name + ".MID"), alone.status == 0 ? 1u : 0u);
    if (alone.status == 0) {
      EXPECT_EQ(rcp->second, alone.file);
      ++converted;
    }
  }
  EXPECT_GT(converted, 20);  // the generator makes mostly songs that convert
  for (const auto& [name, bytes] : one_files) EXPECT_EQ(name.find(".sqrp-"), std::string::npos) << name;
}

// Songs spread over folders, one of them met twice in byte order (its
// files sort around a subfolder), with every message on: the order in which
// workers take songs never shows in what is printed or written.
TEST(BatchProperty, SongsTakenFolderByFolderPrintInSongOrder) {
  std::mt19937 rng(1220);
  TempDir dir;
  for (const char* d : {"songs", "songs/a", "songs/a/b", "songs/d", "songs/e", "songs/e/f"})
    mkdir((dir / d).c_str(), 0755);
  const std::vector<std::pair<std::string, int>> folders = {
      {"a/A", 5}, {"a/b/B", 4}, {"a/c", 4}, {"d/D", 9}, {"e/f/F", 7}, {"G", 3}};
  for (const auto& [prefix, count] : folders)
    for (int i = 0; i < count; ++i) write_file(dir / ("songs/" + prefix + std::to_string(i) + ".SEQ"), generated_song(rng));
  write_file(dir / "rhythm.tbl", default_rhythm_table());
  EXPECT_GT(same_batch_for_any_jobs(dir, {"--jobs=3", "--jobs=8"}).size(), 20u);
}

// More songs than the workers may run ahead of the oldest unprinted one:
// the window moves along folder after folder, and what is printed and
// written is still that of one song at a time.
TEST(BatchProperty, ManyMoreSongsThanTheWindowHolds) {
  std::mt19937 rng(606);
  TempDir dir;
  std::vector<Bytes> pool;
  for (int k = 0; k < 8; ++k) pool.push_back(generated_song(rng));
  for (const char* d : {"songs", "songs/a", "songs/b", "songs/b/c", "songs/d"}) mkdir((dir / d).c_str(), 0755);
  const std::vector<std::pair<std::string, int>> folders = {{"a/", 200}, {"b/", 150}, {"b/c/", 180}, {"d/", 90}, {"", 30}};
  int n = 0;
  for (const auto& [folder, count] : folders)
    for (int i = 0; i < count; ++i, ++n)
      write_file(dir / ("songs/" + folder + "s" + std::to_string(i) + ".SEQ"), pool[static_cast<std::size_t>(n) % pool.size()]);
  write_file(dir / "rhythm.tbl", default_rhythm_table());
  // Two jobs run at most 512 songs ahead; most of the 650 songs convert.
  EXPECT_GT(same_batch_for_any_jobs(dir, {"--jobs=2"}).size(), 400u);
}

// One flat folder of a few hundred songs, converted side by side. Some
// pairs of names differ only after the first dot: they give one output, and
// the first of them in byte order ("s025.B.SEQ" before "s025.SEQ") claims it.
// Some pairs differ only in case and give two outputs. Whatever the jobs,
// what is printed and written is that of one song at a time.
TEST(BatchProperty, OneFlatFolderOfSongsSideBySide) {
  std::mt19937 rng(2000);
  TempDir dir;
  mkdir((dir / "songs").c_str(), 0755);
  testkit::HarnessSetup setup;
  setup.table = testkit::default_rhythm_definitions();
  setup.options.messages_on = false;
  // Songs that convert, each to a file of its own.
  std::vector<std::pair<Bytes, std::string>> pool;
  while (pool.size() < 6) {
    Bytes song = generated_song(rng);
    const testkit::HarnessRun alone = testkit::convert_in_memory(song, setup);
    if (alone.status != 0 || std::any_of(pool.begin(), pool.end(), [&](const auto& p) { return p.second == alone.file; }))
      continue;
    pool.emplace_back(std::move(song), alone.file);
  }
  // Now and then a song that may not convert.
  auto any_song = [&](int i) { return i % 7 == 3 ? generated_song(rng) : pool[static_cast<std::size_t>(i) % pool.size()].first; };
  std::map<std::string, std::string> claimed;  // output -> the file of the song that claims it
  std::vector<std::string> cased;
  for (int i = 0; i < 300; ++i) {
    char base[8];
    std::snprintf(base, sizeof base, "s%03d", i);
    if (i % 25 == 0) {
      write_file(dir / ("songs/" + std::string(base) + ".B.SEQ"), pool[0].first);
      write_file(dir / ("songs/" + std::string(base) + ".SEQ"), pool[1].first);
      claimed[std::string(base) + ".RCP"] = pool[0].second;
      continue;
    }
    write_file(dir / ("songs/" + std::string(base) + ".SEQ"), any_song(i));
    if (i % 40 == 7) {
      std::string upper = base;
      upper[0] = 'S';
      write_file(dir / ("songs/" + upper + ".SEQ"), pool[2].first);
      cased.push_back(upper + ".RCP");
    }
  }
  write_file(dir / "rhythm.tbl", default_rhythm_table());
  const auto files = same_batch_for_any_jobs(dir, {"--jobs=4", "--jobs=8", "--jobs=15"});
  EXPECT_GT(files.size(), 200u);
  ASSERT_EQ(claimed.size(), 12u);
  for (const auto& [output, bytes] : claimed) {
    SCOPED_TRACE(output);
    ASSERT_EQ(files.count(output), 1u);
    EXPECT_TRUE(files.at(output) == bytes) << "the song that claimed the output wrote it";
  }
  ASSERT_EQ(cased.size(), 8u);
  for (const std::string& output : cased) {
    SCOPED_TRACE(output);
    ASSERT_EQ(files.count(output), 1u);
    EXPECT_TRUE(files.at(output) == pool[2].second);
  }
}

// A disk image D.HDM and a folder D beside it both write into D/ of the
// output: their songs of one name are not claims of each other, and the
// folder's song, later in song order, leaves its file whatever the jobs.
TEST(BatchProperty, AnImageAndAFolderOfOneNameLeaveTheLaterSongsFile) {
  if (std::string missing = testkit::missing_fat_tools(); !missing.empty()) GTEST_SKIP() << "needs " << missing;
  std::mt19937 rng(88);
  TempDir dir;
  testkit::HarnessSetup setup;
  setup.table = testkit::default_rhythm_definitions();
  setup.options.messages_on = false;
  std::vector<std::pair<Bytes, std::string>> pool;
  while (pool.size() < 2) {
    Bytes song = generated_song(rng);
    const testkit::HarnessRun alone = testkit::convert_in_memory(song, setup);
    if (alone.status == 0 && (pool.empty() || pool[0].second != alone.file)) pool.emplace_back(std::move(song), alone.file);
  }
  mkdir((dir / "songs").c_str(), 0755);
  mkdir((dir / "songs/D").c_str(), 0755);
  const std::string in_image(pool[0].first.begin(), pool[0].first.end());
  ASSERT_EQ(testkit::make_fat_image(dir / "songs/D.HDM", testkit::kPc98_2hd, {}, {{"X.SEQ", in_image}}), "");
  write_file(dir / "songs/D/X.SEQ", pool[1].first);
  for (int i = 0; i < 40; ++i) write_file(dir / ("songs/D/Y" + std::to_string(i) + ".SEQ"), pool[0].first);
  write_file(dir / "rhythm.tbl", default_rhythm_table());
  const auto files = same_batch_for_any_jobs(dir, {"--jobs=2", "--jobs=8"});
  ASSERT_EQ(files.count("D/X.RCP"), 1u);
  EXPECT_TRUE(files.at("D/X.RCP") == pool[1].second) << "the folder's song, converted after the image's";
  EXPECT_EQ(files.size(), 41u);
}

}  // namespace
