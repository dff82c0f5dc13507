// Names that differ only in case are one file where the file system folds
// case (Windows, a FAT disk, a case-insensitive ext4 folder): the batch's
// claims, the RCP file and its MIDI file, and the host's probe that tells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/file_identity.h"
#include "run/batch_songs.h"
#include "run/session.h"
#include "support.h"

namespace {

using namespace test;

bool folds(const std::string&) { return true; }
bool keeps_case(const std::string&) { return false; }

// The claims of two songs whose outputs differ only in case, in a batch of
// one name (only the folders on the way down are kept) and of several.
TEST(CaseFolding, OutputsDifferingOnlyInCaseAreOneClaimWhereTheFolderFoldsCase) {
  TempDir dir;
  const sqrp::BatchSong upper(dir / "A.SEQ", dir / "A.RCP", ""), lower(dir / "a.seq", dir / "a.RCP", "");
  const sqrp::BatchSong other(dir / "B.SEQ", dir / "B.RCP", "");
  struct Case {
    std::vector<std::string> names;
    sqrp::Claims::FoldsCase answer;
    bool second_is_new;
  } cases[] = {
      {{"songs"}, folds, false},
      {{"songs"}, keeps_case, true},
      {{"songs", "more"}, folds, false},
      {{"songs", "more"}, keeps_case, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.size());
    sqrp::Session s;
    s.names = c.names;
    sqrp::Claims claims(s, c.answer);
    EXPECT_TRUE(claims.claim(upper));
    EXPECT_EQ(claims.claim(lower), c.second_is_new);
    EXPECT_TRUE(claims.claim(other)) << "a name of its own stays free";
    EXPECT_FALSE(claims.claim(upper)) << "the same spelling twice is one claim anywhere";
  }
}

TEST(CaseFolding, FoldedNamesCompareLetterByLetterInOneCase) {
  EXPECT_EQ(sqrp::platform::case_folded("dir/Song.RCP"), sqrp::platform::case_folded("DIR/song.rcp"));
  EXPECT_NE(sqrp::platform::case_folded("song1.RCP"), sqrp::platform::case_folded("song2.RCP"));
  EXPECT_TRUE(sqrp::platform::one_file_name("x.MID", "x.MID"));
  EXPECT_FALSE(sqrp::platform::one_file_name("x.MID", "y.MID"));
}

// The probe answers for the folder it is asked about, as a file made in one
// case and looked for in the other says, and leaves nothing behind.
TEST(CaseFolding, TheProbeSaysWhetherAFolderFoldsCase) {
  for (bool with_entry : {false, true}) {
    SCOPED_TRACE(with_entry);
    TempDir dir;
    if (with_entry) write_file(dir / "Song.SEQ", "SEQ");
    const bool folds = sqrp::platform::folds_case(dir.path);
    EXPECT_EQ(sqrp::platform::folds_case(dir.path + "/"), folds);
    EXPECT_EQ(dir.entries(), with_entry ? std::vector<std::string>{"Song.SEQ"} : std::vector<std::string>{});
    write_file(dir / "oracle", "");
    EXPECT_EQ(folds, file_exists(dir / "ORACLE"));
    EXPECT_EQ(sqrp::platform::one_file_name(dir / "x.mid", dir / "x.MID"), folds);
  }
  EXPECT_FALSE(sqrp::platform::folds_case("/no/such/folder"));
}

// An RCP output x.mid with --smf: its MIDI file x.MID is the same file
// where the folder folds case, and nothing is written; elsewhere they are
// two files.
TEST(CaseFolding, AnRcpNamedLikeItsMidiFileInAnotherCaseIsRefusedWhereCaseFolds) {
  SongFolder root;
  const RunResult r = root.run({"SONG", "out.mid", "--smf", "-d"});
  if (windows_binary() || sqrp::platform::folds_case(root.path())) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, sjis("ファイル<out.MID>はRCMファイルとMIDIファイルの両方の名前になるので書き込めません。\n"));
    EXPECT_EQ(root.entries(), (std::vector<std::string>{"SONG.SEQ", "rhythm.tbl"}));
  } else {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, sjis("警告！ファイル<out.mid>はMIDIファイルの名前ですが、RCMファイルを書きます。\n"));
    EXPECT_EQ(root.entries(), (std::vector<std::string>{"SONG.SEQ", "out.MID", "out.mid", "rhythm.tbl"}));
    EXPECT_EQ(read_file(root / "out.mid").substr(0, 4), "RCM-");
    EXPECT_EQ(read_file(root / "out.MID").substr(0, 4), "MThd");
  }
}

}  // namespace
