// The image reader through the public interface: entries with host-safe
// paths and what they are, problems as text, an entry's bytes on request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hand_images.h"
#include "sqrp/sqrp.h"

using testkit::hand_file;
using testkit::hand_folder;

TEST(DiskImageApi, EntriesProblemsAndBytesOfAnImage) {
  const std::string song = "SEQ and some bytes", rcp = "RCM-PC98V2.0(C)COME ON MUSIC";
  // Short names are padded to eight columns plus three for the extension, so "BGM     RCP" is
  // listed as BGM.RCP. The last argument is a long name, which takes the short one's place in the
  // path.
  const std::vector<std::uint8_t> image = testkit::make_hand_image({
      hand_folder("MUSIC", {hand_file("OPENING SEQ", song), hand_file("BGM     RCP", rcp)}),
      hand_folder("UP", {hand_file("A       SEQ", song)}, u".."),
      hand_file("SONG~1  SEQ", song, u"Long name.seq"),
  });
  std::string why;
  const auto disk = sqrp::api::DiskImage::open(image, "X.HDM", &why);
  ASSERT_TRUE(disk) << why;
  std::vector<std::string> paths;
  for (const auto& e : disk->entries()) paths.push_back(e.path + (e.directory ? "/" : ""));
  // UP is left out because its long name is "..", and the song inside it goes with it, so no path
  // can climb out of the target folder.
  EXPECT_EQ(paths, (std::vector<std::string>{"MUSIC/", "MUSIC/OPENING.SEQ", "MUSIC/BGM.RCP", "Long name.seq"}));
  const auto& e = disk->entries();
  EXPECT_TRUE(e[1].song && !e[1].rcp_family && e[1].size == song.size());
  EXPECT_TRUE(e[2].rcp_family && !e[2].song);
  EXPECT_TRUE(e[3].song);
  // The short name stays available here even when the path uses the long one.
  EXPECT_EQ(e[3].path_bytes, "SONG~1.SEQ");
  // The refused folder counts once; its file adds no second problem.
  ASSERT_EQ(disk->problems().size(), 1u);
  EXPECT_NE(disk->problems()[0].find("UP: its name is \".\" or \"..\""), std::string::npos) << disk->problems()[0];
  // The argument is an index into entries(): 1 is MUSIC/OPENING.SEQ, 0 the folder MUSIC.
  const auto bytes = disk->read(1);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), song);
  EXPECT_FALSE(disk->read(0, &why));
  EXPECT_EQ(why, "a folder");
  EXPECT_FALSE(disk->read(99, &why));
}

TEST(DiskImageApi, BytesThatAreNoImageSayWhy) {
  const std::vector<std::uint8_t> junk(3000, 'j');
  std::string why;
  EXPECT_FALSE(sqrp::api::DiskImage::open(junk, "J.D88", &why));
  EXPECT_FALSE(why.empty());
  // Empty input with an empty name must fail as an ordinary result too.
  EXPECT_FALSE(sqrp::api::DiskImage::open({}, "", &why));
}
