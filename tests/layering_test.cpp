// The rooms of src/ depend one way only: driver on convert, convert on the
// formats (seq, rcp, tables, smf), the formats on report, report on base.
// A folder may include its own headers and those of rooms below it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each room and the rooms it may include.
const std::map<std::string, std::set<std::string>>& allowed() {
  static const std::map<std::string, std::set<std::string>> rooms = {
      {"base", {}},
      {"report", {"base"}},
      {"seq", {"report", "base"}},
      {"rcp", {"report", "base"}},
      {"tables", {"report", "base"}},
      {"smf", {"rcp", "report", "base"}},
      {"convert", {"seq", "rcp", "tables", "smf", "report", "base"}},
      {"driver", {"convert", "seq", "rcp", "tables", "smf", "report", "base"}},
      {"image", {"base"}},
  };
  return rooms;
}

struct Include {
  std::string file, target_room;
};

std::vector<Include> project_includes(const std::string& room) {
  std::vector<Include> found;
  const std::regex line(R"(^\s*#\s*include\s*"([a-z_]+)/[^"]+")");
  for (const auto& entry : fs::directory_iterator(fs::path(SQRP_SOURCE_DIR) / "src" / room)) {
    std::ifstream in(entry.path());
    std::string text;
    while (std::getline(in, text)) {
      std::smatch m;
      if (std::regex_search(text, m, line)) found.push_back({entry.path().filename().string(), m[1]});
    }
  }
  return found;
}

TEST(Layering, EveryFolderOfSrcIsARoomWithKnownNeighbours) {
  for (const auto& entry : fs::directory_iterator(fs::path(SQRP_SOURCE_DIR) / "src")) {
    if (entry.is_directory()) {
      EXPECT_TRUE(allowed().count(entry.path().filename().string())) << entry.path();
    }
  }
}

TEST(Layering, IncludesRunOneWayOnly) {
  int checked = 0;
  for (const auto& [room, below] : allowed()) {
    if (!fs::exists(fs::path(SQRP_SOURCE_DIR) / "src" / room)) continue;
    for (const Include& inc : project_includes(room)) {
      ++checked;
      if (inc.target_room == room) continue;
      EXPECT_TRUE(below.count(inc.target_room)) << "src/" << room << "/" << inc.file << " includes " << inc.target_room;
    }
  }
  EXPECT_GT(checked, 20);  // the scan found the project's includes at all
}

TEST(Layering, OnlyThePlatformFileUsesHostHeaders) {
  const std::regex host(R"(^\s*#\s*include\s*<(unistd|fcntl|termios|dirent|iconv|langinfo|poll|pthread|sys/[a-z]+)\.h>)");
  for (const auto& [room, below] : allowed()) {
    const fs::path dir = fs::path(SQRP_SOURCE_DIR) / "src" / room;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename() == "platform_posix.cpp") continue;
      std::ifstream in(entry.path());
      std::string text;
      while (std::getline(in, text)) EXPECT_FALSE(std::regex_search(text, host)) << entry.path() << ": " << text;
    }
  }
}

}  // namespace
