// Disk images through the C interface: the same entries, problems and bytes
// as the C++ interface, the songs of an image converting to the files the
// program's batch writes, and handles and indices it must refuse.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "disk_images.h"
#include "hand_images.h"
#include "sqrp/sqrp.h"
#include "sqrp/sqrp_c.h"
#include "support.h"

using namespace test;
using testkit::hand_file;
using testkit::hand_folder;

namespace {

struct ImageFree {
  void operator()(sqrp_image* i) const { sqrp_image_free(i); }
};
struct RequestFree {
  void operator()(sqrp_request* r) const { sqrp_request_free(r); }
};
struct ConversionFree {
  void operator()(sqrp_conversion* c) const { sqrp_conversion_free(c); }
};
using ImagePtr = std::unique_ptr<sqrp_image, ImageFree>;
using RequestPtr = std::unique_ptr<sqrp_request, RequestFree>;
using ConversionPtr = std::unique_ptr<sqrp_conversion, ConversionFree>;

std::string text(const char* s) { return s ? std::string(s) : std::string("(null)"); }
std::string bytes_text(const unsigned char* p, std::size_t n) {
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

const std::string& example_song() {
  static const std::string s = read_file(SQRP_SOURCE_DIR "/examples/EXAMPLE.SEQ");
  return s;
}
const std::string& example_table() {
  static const std::string s = read_file(SQRP_SOURCE_DIR "/examples/rhythm.tbl");
  return s;
}

// Two songs in folders, an RCP, an empty file, a folder named ".." (a
// problem, never an entry) and one whose chain loops.
std::vector<testkit::HandEntry> song_entries() {
  testkit::HandEntry looped = hand_folder("LOOP", {hand_file("X       TXT", "x")});
  looped.loop = true;
  return {
      hand_folder("MUSIC", {hand_file("OPENING SEQ", example_song()), hand_file("BGM     RCP", "RCM-PC98V2.0(C)")}),
      hand_file("TITLE   SEQ", titled_song("Title").bytes()),
      hand_file("EMPTY   TXT", ""),
      hand_folder("UP", {hand_file("A       SEQ", "a")}, u".."),
      looped,
  };
}
std::vector<std::uint8_t> song_image() { return testkit::make_hand_image(song_entries()); }

}  // namespace

// Each entry of `img` as api::DiskImage gives it: path, stored path, size,
// kind, damage, and the bytes read or the reason they cannot be.
void expect_entries_of(sqrp_image* img, const sqrp::api::DiskImage& disk) {
  const auto& entries = disk.entries();
  ASSERT_EQ(sqrp_image_entry_count(img), entries.size());
  ASSERT_EQ(sqrp_image_problem_count(img), disk.problems().size());
  for (std::size_t i = 0; i < disk.problems().size(); ++i)
    EXPECT_EQ(text(sqrp_image_problem(img, i)), disk.problems()[i]);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].path);
    const sqrp::api::DiskEntry& e = entries[i];
    EXPECT_EQ(text(sqrp_image_entry_path(img, i)), e.path);
    std::size_t n = 99;
    const unsigned char* raw = sqrp_image_entry_path_bytes(img, i, &n);
    EXPECT_EQ(bytes_text(raw, n), e.path_bytes);
    EXPECT_EQ(sqrp_image_entry_size(img, i), e.size);
    EXPECT_EQ(sqrp_image_entry_is_folder(img, i), e.directory ? 1 : 0);
    EXPECT_EQ(sqrp_image_entry_is_song(img, i), e.song ? 1 : 0);
    EXPECT_EQ(sqrp_image_entry_is_rcp_family(img, i), e.rcp_family ? 1 : 0);
    const char* damage = sqrp_image_entry_damage(img, i);
    EXPECT_EQ(damage ? std::string(damage) : std::string(), e.damage);
    const auto bytes = disk.read(i);
    n = 99;
    const unsigned char* got = sqrp_image_read(img, i, &n);
    if (bytes) {
      ASSERT_NE(got, nullptr);  // an empty file too
      EXPECT_EQ(bytes_text(got, n), std::string(bytes->begin(), bytes->end()));
      EXPECT_EQ(sqrp_image_read_error(img), nullptr);
      // A second read gives the same bytes in the same place.
      std::size_t again = 0;
      EXPECT_EQ(sqrp_image_read(img, i, &again), got);
      EXPECT_EQ(again, n);
    } else {
      EXPECT_EQ(got, nullptr);
      EXPECT_EQ(n, 0u);
      std::string reason;
      (void)disk.read(i, &reason);
      EXPECT_EQ(text(sqrp_image_read_error(img)), reason);
    }
  }
}

TEST(CImage, EntriesProblemsAndBytesAreTheCppInterfaces) {
  const std::vector<std::uint8_t> image = song_image();
  std::string why;
  const auto disk = sqrp::api::DiskImage::open(image, "SONGS.HDM", &why);
  ASSERT_TRUE(disk) << why;
  const ImagePtr img(sqrp_image_open(image.data(), image.size(), "SONGS.HDM"));
  ASSERT_TRUE(img);
  EXPECT_EQ(sqrp_image_error(img.get()), nullptr);
  const auto& entries = disk->entries();
  ASSERT_EQ(sqrp_image_entry_count(img.get()), entries.size());
  ASSERT_GE(entries.size(), 5u);
  expect_entries_of(img.get(), *disk);
  // The paths as the reader lists them; the ".." folder is only a problem.
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < sqrp_image_entry_count(img.get()); ++i)
    paths.push_back(text(sqrp_image_entry_path(img.get(), i)));
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 5),
            (std::vector<std::string>{"MUSIC", "MUSIC/OPENING.SEQ", "MUSIC/BGM.RCP", "TITLE.SEQ", "EMPTY.TXT"}));
  ASSERT_EQ(sqrp_image_problem_count(img.get()), disk->problems().size());
  ASSERT_GE(disk->problems().size(), 1u);
  bool dots = false;
  for (std::size_t i = 0; i < disk->problems().size(); ++i) {
    EXPECT_EQ(text(sqrp_image_problem(img.get(), i)), disk->problems()[i]);
    dots = dots || disk->problems()[i].find("UP: its name is \".\" or \"..\"") != std::string::npos;
  }
  EXPECT_TRUE(dots);
  EXPECT_EQ(sqrp_image_entry_size(img.get(), 4), 0u);
  std::size_t n = 99;
  EXPECT_NE(sqrp_image_read(img.get(), 4, &n), nullptr);
  EXPECT_EQ(n, 0u);
}

// A song whose chain ends before its size is an entry with its damage, and
// reading it gives NULL with the same reason, raw and as D88.
TEST(CImage, ADamagedSongIsAnEntryWhoseReadSaysWhy) {
  if (std::string missing = testkit::missing_fat_tools(); !missing.empty())
    GTEST_SKIP() << "needs " << missing << " (Debian packages dosfstools and mtools) to make the images";
  testkit::SongDisk disk;
  ASSERT_EQ(disk.failure, "");
  testkit::set_fat12_entry(disk.image, disk.format, disk.chain_of("SONG1", "SEQ")[1], 0xFFF);
  for (const bool as_d88 : {false, true}) {
    SCOPED_TRACE(as_d88 ? "D88" : "raw");
    const std::vector<std::uint8_t> image = as_d88 ? testkit::to_d88(disk.image, disk.format) : disk.image;
    const char* name = as_d88 ? "A.D88" : "A.HDM";
    std::string why;
    const auto cpp = sqrp::api::DiskImage::open(image, name, &why);
    ASSERT_TRUE(cpp) << why;
    const ImagePtr img(sqrp_image_open(image.data(), image.size(), name));
    ASSERT_TRUE(img);
    expect_entries_of(img.get(), *cpp);
    std::size_t damaged = 0;
    for (std::size_t i = 0; i < sqrp_image_entry_count(img.get()); ++i) {
      const char* damage = sqrp_image_entry_damage(img.get(), i);
      if (!damage) continue;
      ++damaged;
      EXPECT_EQ(text(sqrp_image_entry_path(img.get(), i)), "MUSIC/SONG1.SEQ");
      EXPECT_EQ(sqrp_image_read(img.get(), i, nullptr), nullptr);
      EXPECT_EQ(text(sqrp_image_read_error(img.get())), damage);
    }
    EXPECT_EQ(damaged, 1u);
  }
}

// Every song the C interface reads from the image converts to the file the
// program's batch writes for it, and one that does not convert has none;
// generated songs beside the example make both kinds.
TEST(CImage, EachSongConvertsToTheFileTheBatchWrites) {
  TempDir dir;
  std::vector<testkit::HandEntry> entries = song_entries();
  std::mt19937 rng(3204);
  std::vector<testkit::HandEntry> generated;
  for (char k = '0'; k < '8'; ++k) generated.push_back(hand_file(std::string("GEN") + k + "    SEQ", generated_song(rng)));
  entries.push_back(hand_folder("GEN", std::move(generated)));
  const std::vector<std::uint8_t> image = testkit::make_hand_image(entries);
  write_file(dir / "SONGS.HDM", std::string(image.begin(), image.end()));
  write_file(dir / "rhythm.tbl", example_table());
  RunOptions o;
  o.cwd = dir.path;
  o.env["SQRP_LANG"] = "en";
  const RunResult r = run_sqrp({"--batch", "SONGS.HDM"}, o);
  // The looping folder, the ".." one and the songs that do not convert are the batch's failures.
  EXPECT_EQ(r.status, 1) << r.out;
  // The generated songs' warnings come first; the image's damage closes the stream.
  const std::string damage =
      "A file of the disk image <SONGS.HDM> is damaged. (LOOP: the chain comes back to cluster 12)\n"
      "A file of the disk image <SONGS.HDM> is damaged. (UP: its name is \".\" or \"..\"; it is left out)\n";
  ASSERT_GE(r.err.size(), damage.size());
  EXPECT_EQ(r.err.substr(r.err.size() - damage.size()), damage) << r.err;

  const ImagePtr img(sqrp_image_open(image.data(), image.size(), "SONGS.HDM"));
  ASSERT_TRUE(img);
  const RequestPtr q(sqrp_request_new());
  ASSERT_TRUE(q);
  ASSERT_EQ(sqrp_request_set_rhythm_table(q.get(), example_table().data(), example_table().size()), SQRP_OK);
  std::vector<std::string> converted;
  int failed = 0;
  for (std::size_t i = 0; i < sqrp_image_entry_count(img.get()); ++i) {
    if (sqrp_image_entry_is_song(img.get(), i) != 1 || sqrp_image_entry_damage(img.get(), i)) continue;
    const std::string path = text(sqrp_image_entry_path(img.get(), i));
    SCOPED_TRACE(path);
    std::size_t n = 0;
    const unsigned char* song = sqrp_image_read(img.get(), i, &n);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(sqrp_request_set_song(q.get(), song, n), SQRP_OK);
    const ConversionPtr c(sqrp_convert_song(q.get()));
    const std::string out = "SONGS/" + path.substr(0, path.size() - 4) + ".RCP";
    if (path.rfind("GEN/", 0) == 0 && sqrp_conversion_status(c.get()) != 0) {
      EXPECT_FALSE(file_exists(dir / out));
      ++failed;
      continue;
    }
    ASSERT_EQ(sqrp_conversion_status(c.get()), 0);
    std::size_t size = 0;
    const unsigned char* rcp = sqrp_conversion_rcp(c.get(), &size);
    ASSERT_TRUE(file_exists(dir / out)) << out << "\n" << r.out << r.err;
    EXPECT_EQ(bytes_text(rcp, size), read_file(dir / out));
    converted.push_back(out);
  }
  ASSERT_GE(converted.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(converted.begin(), converted.begin() + 2),
            (std::vector<std::string>{"SONGS/MUSIC/OPENING.RCP", "SONGS/TITLE.RCP"}));
  EXPECT_GE(failed, 1);
  EXPECT_EQ(converted.size() + static_cast<std::size_t>(failed), 10u);
}

TEST(CImage, BytesThatAreNoImageAreAHandleWithItsReason) {
  const std::string junk(3000, 'j');
  std::string why;
  EXPECT_FALSE(sqrp::api::DiskImage::open(
      {reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()}, "J.D88", &why));
  const ImagePtr img(sqrp_image_open(reinterpret_cast<const unsigned char*>(junk.data()), junk.size(), "J.D88"));
  ASSERT_TRUE(img);
  EXPECT_EQ(text(sqrp_image_error(img.get())), why);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(sqrp_image_entry_count(img.get()), 0u);
  EXPECT_EQ(sqrp_image_problem_count(img.get()), 0u);
  std::size_t n = 5;
  EXPECT_EQ(sqrp_image_read(img.get(), 0, &n), nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(text(sqrp_image_read_error(img.get())), why);
  // No bytes at all, with no name.
  const ImagePtr none(sqrp_image_open(nullptr, 0, nullptr));
  ASSERT_TRUE(none);
  EXPECT_NE(sqrp_image_error(none.get()), nullptr);
  // NULL bytes with a size is no image handle.
  EXPECT_EQ(sqrp_image_open(nullptr, 10, "X.HDM"), nullptr);
}

TEST(CImage, NullHandlesAndIndicesOutOfRangeGiveNothing) {
  const std::vector<std::uint8_t> image = song_image();
  const ImagePtr img(sqrp_image_open(image.data(), image.size(), ""));
  ASSERT_TRUE(img);
  const std::size_t past = sqrp_image_entry_count(img.get());
  for (sqrp_image* h : {static_cast<sqrp_image*>(nullptr), img.get()}) {
    const std::size_t i = h ? past : 0;
    SCOPED_TRACE(h ? "index out of range" : "NULL handle");
    std::size_t n = 7;
    EXPECT_EQ(sqrp_image_entry_path(h, i), nullptr);
    EXPECT_EQ(sqrp_image_entry_path_bytes(h, i, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(sqrp_image_entry_path_bytes(h, i, nullptr), nullptr);
    EXPECT_EQ(sqrp_image_entry_size(h, i), 0u);
    EXPECT_EQ(sqrp_image_entry_is_folder(h, i), -1);
    EXPECT_EQ(sqrp_image_entry_is_song(h, i), -1);
    EXPECT_EQ(sqrp_image_entry_is_rcp_family(h, i), -1);
    EXPECT_EQ(sqrp_image_entry_damage(h, i), nullptr);
    EXPECT_EQ(sqrp_image_problem(h, sqrp_image_problem_count(h)), nullptr);
    n = 7;
    EXPECT_EQ(sqrp_image_read(h, i, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(sqrp_image_read(h, i, nullptr), nullptr);
  }
  EXPECT_EQ(text(sqrp_image_read_error(img.get())), "no such entry");
  EXPECT_EQ(sqrp_image_read_error(nullptr), nullptr);
  EXPECT_EQ(sqrp_image_error(nullptr), nullptr);
  EXPECT_EQ(sqrp_image_entry_count(nullptr), 0u);
  EXPECT_EQ(sqrp_image_problem_count(nullptr), 0u);
  // A folder is no file to read.
  std::size_t n = 7;
  EXPECT_EQ(sqrp_image_read(img.get(), 0, &n), nullptr);
  EXPECT_EQ(text(sqrp_image_read_error(img.get())), "a folder");
  sqrp_image_free(nullptr);
}

namespace {

// The program's standard error in a language, UTF-8 and without colours.
std::string program_errors(const TempDir& dir, const std::vector<std::string>& args, const char* language) {
  RunOptions o;
  o.cwd = dir.path;
  o.env = {{"SQRP_CONSOLE_ENCODING", "utf-8"}, {"SQRP_LANG", language}, {"NO_COLOR", "1"}};
  return run_sqrp(args, o).err;
}

}  // namespace

// Each reason of the C face is the message the program itself writes for
// the same image under the same name, in Japanese and in English: an image
// that cannot be read, the problems of a listing, a damaged file's read and
// the read of a folder.
TEST(CImage, ReasonsAreTheProgramsMessagesInBothLanguages) {
  std::vector<testkit::HandEntry> entries = song_entries();
  entries.push_back(hand_file("BAD     SEQ", std::string(3000, 'x')));
  entries.push_back(hand_folder("DIR     SEQ", {}));  // a folder named as a song
  std::vector<std::uint8_t> image = testkit::make_hand_image(entries);
  // BAD.SEQ's chain ends at its first cluster, short of its six.
  const std::size_t root = 19 * 512;
  for (std::size_t at = root; at < root + 224 * 32; at += 32) {
    if (std::string(image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at) + 11) !=
        "BAD     SEQ")
      continue;
    testkit::set_fat12_entry(image, testkit::kFloppy1440k, image[at + 26] | image[at + 27] << 8, 0xFFF);
  }
  const std::string junk(3000, 'j');
  TempDir dir;
  write_file(dir / "SONGS.HDM", std::string(image.begin(), image.end()));
  write_file(dir / "J.D88", junk);
  const ImagePtr img(sqrp_image_open(image.data(), image.size(), "SONGS.HDM"));
  const ImagePtr bad(sqrp_image_open(reinterpret_cast<const unsigned char*>(junk.data()), junk.size(), "J.D88"));
  ASSERT_TRUE(img && bad);
  std::size_t bad_entry = sqrp_image_entry_count(img.get()), folder = bad_entry;
  for (std::size_t i = 0; i < sqrp_image_entry_count(img.get()); ++i) {
    if (text(sqrp_image_entry_path(img.get(), i)) == "BAD.SEQ") bad_entry = i;
    if (text(sqrp_image_entry_path(img.get(), i)) == "DIR.SEQ") folder = i;
  }
  ASSERT_LT(bad_entry, sqrp_image_entry_count(img.get()));
  ASSERT_LT(folder, sqrp_image_entry_count(img.get()));
  ASSERT_NE(sqrp_image_entry_damage(img.get(), bad_entry), nullptr);
  EXPECT_EQ(text(sqrp_image_entry_damage_id(img.get(), bad_entry)), "image_file_damaged");
  EXPECT_EQ(sqrp_image_entry_damage_id(img.get(), folder), nullptr);
  EXPECT_EQ(sqrp_image_entry_damage_text(img.get(), folder, SQRP_JAPANESE), nullptr);
  EXPECT_EQ(text(sqrp_image_error_id(bad.get())), "image_bad_header");
  EXPECT_EQ(sqrp_image_error_id(img.get()), nullptr);
  ASSERT_GE(sqrp_image_problem_count(img.get()), 2u);

  for (const auto& [language, word] : {std::pair{SQRP_JAPANESE, "ja"}, std::pair{SQRP_ENGLISH, "en"}}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(program_errors(dir, {"--list", "J.D88"}, word), text(sqrp_image_error_text(bad.get(), language)));
    std::string problems;
    for (std::size_t i = 0; i < sqrp_image_problem_count(img.get()); ++i) {
      EXPECT_EQ(text(sqrp_image_problem_id(img.get(), i)), "image_file_damaged");
      problems += text(sqrp_image_problem_text(img.get(), i, language));
    }
    EXPECT_EQ(program_errors(dir, {"--list", "SONGS.HDM"}, word), problems);
    // The read of the damaged file says what its entry says, and what the
    // program says when it is asked to convert it.
    EXPECT_EQ(sqrp_image_read(img.get(), bad_entry, nullptr), nullptr);
    EXPECT_EQ(text(sqrp_image_read_error_id(img.get())), "image_file_damaged");
    const std::string read_text = text(sqrp_image_read_error_text(img.get(), language));
    EXPECT_EQ(read_text, text(sqrp_image_entry_damage_text(img.get(), bad_entry, language)));
    EXPECT_NE(program_errors(dir, {"SONGS.HDM::BAD.SEQ"}, word).find(read_text), std::string::npos) << read_text;
    EXPECT_EQ(sqrp_image_read(img.get(), folder, nullptr), nullptr);
    EXPECT_EQ(text(sqrp_image_read_error_id(img.get())), "image_file_not_found");
    const std::string folder_text = text(sqrp_image_read_error_text(img.get(), language));
    EXPECT_NE(program_errors(dir, {"SONGS.HDM::DIR.SEQ"}, word).find(folder_text), std::string::npos) << folder_text;
    // A read that works leaves no reason.
    ASSERT_NE(sqrp_image_read(img.get(), 1, nullptr), nullptr);
    EXPECT_EQ(sqrp_image_read_error_id(img.get()), nullptr);
    EXPECT_EQ(sqrp_image_read_error_text(img.get(), language), nullptr);
  }
  // The texts themselves, as the catalogue words them.
  EXPECT_EQ(text(sqrp_image_error_text(bad.get(), SQRP_JAPANESE)),
            "ディスクイメージ<J.D88>を読めません。(D88のヘッダーが壊れています)\n");
  EXPECT_EQ(text(sqrp_image_read_error_text(img.get(), 7)), "(null)");  // neither language
  sqrp_image_read(img.get(), folder, nullptr);
  EXPECT_EQ(text(sqrp_image_read_error_text(img.get(), SQRP_ENGLISH)),
            "File <DIR.SEQ> is not on the disk image <SONGS.HDM>.\n");
  EXPECT_EQ(sqrp_image_error_text(nullptr, SQRP_ENGLISH), nullptr);
  EXPECT_EQ(sqrp_image_problem_text(img.get(), sqrp_image_problem_count(img.get()), SQRP_ENGLISH), nullptr);
}
