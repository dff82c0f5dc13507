// A new output made without a name (O_TMPFILE) and linked under its name
// when committed: nothing is visible in the folder until then, nothing is
// left when it is discarded, and a file that takes the name meanwhile is
// treated as one that was there: a song is kept, anything else replaced.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "support.h"

using namespace test;
namespace platform = sqrp::platform;
using platform::OpenOutputResult;

namespace {

const std::string kBytes = "RCM-" + std::string(3000, 'r') + "end";

// Whether the folder of `dir` can hold unnamed files at all; the named road
// is tested everywhere else.
bool unnamed_files_supported(const std::string& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Opens `path` as the converter does and writes kBytes, the beginning
// rewritten last; the stream is closed, the target left for commit.
void open_and_write(const std::string& path, platform::OutputTarget& target, bool known_new = false) {
  std::FILE* f = nullptr;
  ASSERT_EQ(platform::open_output(path, nullptr, target, f, nullptr, known_new), OpenOutputResult::opened);
  std::fwrite("XXXX", 1, 4, f);
  std::fwrite(kBytes.data() + 4, 1, kBytes.size() - 4, f);
  std::fflush(f);
  ASSERT_TRUE(platform::write_at(f, 0, reinterpret_cast<const std::uint8_t*>(kBytes.data()), 4));
  std::fclose(f);
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST(UnnamedOutput, NothingIsInTheFolderUntilTheFileIsLinkedWhole) {
  TempDir d;
  if (!unnamed_files_supported(d.path)) GTEST_SKIP() << "no O_TMPFILE here";
  const mode_t mask = umask(027);
  {
    platform::OutputTarget target;
    open_and_write(d / "NEW.RCP", target);
    // No temporary name: a signal now has nothing to remove.
    EXPECT_EQ(d.entries(), std::vector<std::string>{});
    EXPECT_TRUE(target.temp_path.empty());
    int error = 0;
    EXPECT_TRUE(platform::commit_output(target, &error)) << error;
  }
  umask(mask);
  EXPECT_EQ(d.entries(), std::vector<std::string>{"NEW.RCP"});
  EXPECT_EQ(read_file(d / "NEW.RCP"), kBytes);
  EXPECT_EQ(mode_of(d / "NEW.RCP"), 0640u) << "what creating it by name under the mask gives";
}

TEST(UnnamedOutput, ADiscardedOrDroppedOutputLeavesNothing) {
  TempDir d;
  if (!unnamed_files_supported(d.path)) GTEST_SKIP() << "no O_TMPFILE here";
  {
    platform::OutputTarget target;
    open_and_write(d / "A.RCP", target);
    platform::discard_output(target);
    EXPECT_EQ(d.entries(), std::vector<std::string>{});
  }
  {
    platform::OutputTarget target;
    open_and_write(d / "B.RCP", target);
    platform::OutputTarget moved = std::move(target);
  }
  EXPECT_EQ(d.entries(), std::vector<std::string>{});
}

TEST(UnnamedOutput, ANameTakenMeanwhileIsTreatedAsAFileThatWasThere) {
  struct Case {
    const char* what;
    std::string there;   // put at the name after the output was opened
    bool committed;      // a song is never replaced; anything else is
  };
  const std::vector<Case> cases = {
      {"a song", "SEQ" + std::string(500, 's'), false},
      {"an older output", "RCM-old", true},
      {"an empty file", "", true},
      {"two bytes of a song's mark", "SE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    if (!unnamed_files_supported(d.path)) GTEST_SKIP() << "no O_TMPFILE here";
    platform::OutputTarget target;
    open_and_write(d / "OUT.RCP", target);
    write_file(d / "OUT.RCP", c.there);
    int error = 0;
    EXPECT_EQ(platform::commit_output(target, &error), c.committed);
    EXPECT_EQ(read_file(d / "OUT.RCP"), c.committed ? kBytes : c.there);
    if (!c.committed) {
      EXPECT_EQ(error, EEXIST);
    }
    EXPECT_EQ(d.entries(), std::vector<std::string>{"OUT.RCP"}) << "no temporary file stays";
  }
}

TEST(UnnamedOutput, AFolderMovedBeforeTheLinkReceivesTheFile) {
  TempDir d;
  if (!unnamed_files_supported(d.path)) GTEST_SKIP() << "no O_TMPFILE here";
  ASSERT_EQ(mkdir((d / "first").c_str(), 0755), 0);
  platform::OutputTarget target;
  open_and_write(d / "first/OUT.RCP", target);
  ASSERT_EQ(rename((d / "first").c_str(), (d / "second").c_str()), 0);
  ASSERT_TRUE(platform::commit_output(target));
  EXPECT_EQ(list_directory(d / "second"), std::vector<std::string>{"OUT.RCP"});
  EXPECT_EQ(read_file(d / "second/OUT.RCP"), kBytes);
  EXPECT_EQ(d.entries(), std::vector<std::string>{"second"});
}

// A name the caller says is free (a batch's listing of the folder held no
// such entry) is not looked up; when it was taken all the same, putting the
// file in place finds what is there: a song is kept, a file replaced whole,
// a link replaced itself and never followed, a folder left as it is.
TEST(UnnamedOutput, ANameSaidToBeFreeButTakenIsTreatedAsAFileThatWasThere) {
  struct Case {
    const char* what;
    std::string there;  // a file's bytes put at the name before the output is opened
    bool link;          // a symbolic link to elsewhere/TARGET (which holds `there`) instead
    bool folder;        // a folder instead
    bool committed;
  };
  const std::vector<Case> cases = {
      {"nothing", "", false, false, true},
      {"a song", "SEQ" + std::string(500, 's'), false, false, false},
      {"an older output", "RCM-old", false, false, true},
      {"a link to a song", "SEQ" + std::string(500, 's'), true, false, false},
      {"a link to another file", "precious", true, false, true},
      {"a folder", "", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    if (!unnamed_files_supported(d.path)) GTEST_SKIP() << "no O_TMPFILE here";
    ASSERT_EQ(mkdir((d / "out").c_str(), 0755), 0);
    put_file(d / "elsewhere/TARGET", c.there);
    const bool nothing = std::string(c.what) == "nothing";
    if (c.link) {
      ASSERT_EQ(symlink("../elsewhere/TARGET", (d / "out/OUT.RCP").c_str()), 0);
    } else if (c.folder) {
      ASSERT_EQ(mkdir((d / "out/OUT.RCP").c_str(), 0755), 0);
    } else if (!nothing) {
      write_file(d / "out/OUT.RCP", c.there);
    }
    platform::OutputTarget target;
    open_and_write(d / "out/OUT.RCP", target, true);
    int error = 0;
    EXPECT_EQ(platform::commit_output(target, &error), c.committed) << error;
    EXPECT_EQ(list_directory(d / "out"), std::vector<std::string>{"OUT.RCP"}) << "no temporary file stays";
    // What a link named is never written through.
    EXPECT_EQ(read_file(d / "elsewhere/TARGET"), c.there);
    struct stat st;
    ASSERT_EQ(lstat((d / "out/OUT.RCP").c_str(), &st), 0);
    if (c.committed) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(read_file(d / "out/OUT.RCP"), kBytes);
    } else {
      EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
      EXPECT_EQ(S_ISDIR(st.st_mode), c.folder);
      if (!c.folder) {
        EXPECT_EQ(read_file(d / "out/OUT.RCP"), c.there);
      }
    }
  }
}
