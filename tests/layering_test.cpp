// The rooms of src/ depend one way only. The command line (cli) stands on
// the runs of songs (run), the runs on the console and the host; these three
// reach the core through the public headers of include/sqrp alone, never a
// core room. Inside the core, api on everything below it, convert on the
// formats (seq, rcp, tables, smf), the formats on report, report on text and
// base. A folder may include its own headers and those of rooms below it,
// and no header includes, through any chain, a header that includes it back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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
      // The core: pure conversion.
      {"base", {}},
      {"text", {"sqrp"}},
      {"report", {"sqrp", "text", "base"}},
      {"seq", {"report", "sqrp", "text", "base"}},
      {"rcp", {"report", "sqrp", "text", "base"}},
      {"tables", {"report", "sqrp", "text", "base"}},
      {"smf", {"rcp", "report", "sqrp", "text", "base"}},
      {"convert", {"seq", "rcp", "tables", "smf", "report", "sqrp", "text", "base"}},
      // Disk images: read-only readers of their bytes.
      {"image", {"sqrp", "base"}},
      {"api", {"convert", "seq", "rcp", "tables", "smf", "image", "report", "sqrp", "text", "base"}},
      {"host", {}},
      // The command line on top of it reaches the core through the public
      // headers (include/sqrp) alone.
      {"console", {"host", "sqrp"}},
      {"run", {"console", "host", "sqrp"}},
      {"cli", {"run", "console", "host", "sqrp"}},
  };
  return rooms;
}

struct Include {
  std::string file, target_room, target;  // target: the header as named, e.g. "run/naming.h"
};

std::vector<Include> project_includes(const std::string& room) {
  std::vector<Include> found;
  const std::regex line(R"re(^\s*#\s*include\s*"(([a-z_]+)/[^"]+)")re");
  const fs::path root = fs::path(SQRP_SOURCE_DIR) / "src" / room;
  // A room's own folders (the host's posix/ and windows/) belong to it.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::string text;
    while (std::getline(in, text)) {
      std::smatch m;
      if (!std::regex_search(text, m, line)) continue;
      // The public header (include/sqrp) is a room of its own below every
      // other: it includes nothing of the project.
      const std::string room_named = m[2];
      found.push_back({entry.path().lexically_relative(root).generic_string(), room_named, m[1]});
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

// The command line's rooms name the core only by its public headers: each
// of them includes some, and none a header of a core room.
TEST(Layering, TheCommandLineReachesTheCoreThroughThePublicHeadersOnly) {
  const std::set<std::string> command_line = {"cli", "run", "console", "host"};
  for (const char* room : {"cli", "run", "console"}) {
    int public_headers = 0;
    for (const Include& inc : project_includes(room)) {
      if (inc.target_room == "sqrp") ++public_headers;
      EXPECT_TRUE(inc.target_room == "sqrp" || command_line.count(inc.target_room))
          << "src/" << room << "/" << inc.file << " includes the core's " << inc.target;
    }
    EXPECT_GT(public_headers, 0) << room;
  }
}

// Every project header and the project headers it includes.
std::map<std::string, std::set<std::string>> include_graph() {
  std::map<std::string, std::set<std::string>> graph;
  for (const auto& [room, below] : allowed()) {
    if (!fs::exists(fs::path(SQRP_SOURCE_DIR) / "src" / room)) continue;
    for (const Include& inc : project_includes(room)) graph[room + "/" + inc.file].insert(inc.target);
  }
  return graph;
}

TEST(Layering, NoHeaderIncludesItselfBackThroughAnyChain) {
  const auto graph = include_graph();
  // Depth-first search for a cycle, from every file.
  std::map<std::string, int> state;  // 1: on the current path, 2: done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& f) {
    state[f] = 1;
    path.push_back(f);
    auto it = graph.find(f);
    if (it != graph.end())
      for (const std::string& t : it->second) {
        const std::string& target = t;
        if (state[target] == 1) {
          std::string cycle;
          for (const std::string& p : path) cycle += p + " -> ";
          ADD_FAILURE() << "include cycle: " << cycle << target;
        } else if (state[target] == 0) {
          visit(target);
        }
      }
    path.pop_back();
    state[f] = 2;
  };
  for (const auto& [file, targets] : graph)
    if (state[file] == 0) visit(file);
  EXPECT_GT(graph.size(), 40u);  // the scan found the project's files at all
}

TEST(Layering, TheCoreNeedsOnlyTheStandardLibraryAndThePublicHeaderOnlyTheCore) {
  const std::regex system_header(R"(^\s*#\s*include\s*<([a-z_/]+)(\.h)?>)");
  const std::set<std::string> core = {"base", "text", "report", "seq", "rcp", "tables", "smf", "convert", "api"};
  for (const std::string& room : core) {
    for (const auto& entry : fs::directory_iterator(fs::path(SQRP_SOURCE_DIR) / "src" / room)) {
      std::ifstream in(entry.path());
      std::string text;
      while (std::getline(in, text)) {
        std::smatch m;
        if (std::regex_search(text, m, system_header)) {
          EXPECT_FALSE(m[2].matched) << entry.path() << " includes a C header: " << text;
        }
      }
    }
  }
  std::ifstream in(fs::path(SQRP_SOURCE_DIR) / "include" / "sqrp" / "sqrp.h");
  std::string text;
  int includes = 0;
  while (std::getline(in, text)) {
    EXPECT_EQ(text.find("#include \""), std::string::npos) << "the public header includes " << text;
    if (text.rfind("#include <", 0) == 0) ++includes;
  }
  EXPECT_GT(includes, 3);
}

// The project's includes of a file: "room/name.h" and <sqrp/name.h>.
std::vector<std::string> project_headers_of(const fs::path& file) {
  const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
  const std::regex angled(R"re(^\s*#\s*include\s*<(sqrp/[^>]+)>)re");
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_search(text, m, quoted) || std::regex_search(text, m, angled)) found.push_back(m[1]);
  }
  return found;
}

TEST(Layering, ThePublicHeadersIncludeOnlyEachOtherAndTheStandardLibrary) {
  const fs::path dir = fs::path(SQRP_SOURCE_DIR) / "include" / "sqrp";
  // The C face needs C headers alone; the version header is made from its .in.
  const std::map<std::string, std::set<std::string>> allowed_includes = {
      {"sqrp.h", {}},
      {"sqrp_c.h", {"sqrp/sqrp_version.h"}},
      {"sqrp_version.h.in", {}},
      // The command line's own needs of the core: messages, their reports,
      // text, the table files, the files of disk images.
      {"messages.h", {}},
      {"report.h", {"sqrp/messages.h", "sqrp/sqrp.h"}},
      {"text.h", {}},
      {"tables.h", {}},
      {"image.h", {"sqrp/messages.h"}},
  };
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const auto it = allowed_includes.find(name);
    ASSERT_NE(it, allowed_includes.end()) << "a public header the install and this test do not know: " << name;
    ++seen;
    for (const std::string& h : project_headers_of(entry.path()))
      EXPECT_TRUE(it->second.count(h)) << name << " includes " << h;
  }
  EXPECT_EQ(seen, static_cast<int>(allowed_includes.size()));
  std::ifstream in(dir / "sqrp_c.h");
  std::string text;
  const std::regex cxx_header(R"(^\s*#\s*include\s*<[a-z_]+>)");
  while (std::getline(in, text)) EXPECT_FALSE(std::regex_search(text, cxx_header)) << "sqrp_c.h: " << text;
}

// The Python module and the examples are users of the library: they reach
// it through the public headers alone, as a program built elsewhere does.
TEST(Layering, TheLibrarysUsersReachOnlyThePublicHeaders) {
  int checked = 0;
  for (const char* folder : {"python", "examples"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(SQRP_SOURCE_DIR) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".c" && ext != ".cpp" && ext != ".h") continue;
      for (const std::string& h : project_headers_of(entry.path())) {
        ++checked;
        EXPECT_EQ(h.rfind("sqrp/", 0), 0u) << entry.path() << " includes " << h;
      }
    }
  }
  EXPECT_GE(checked, 3);
}

TEST(Layering, OnlyTheHostRoomUsesHostHeaders) {
  const std::regex host(R"(^\s*#\s*include\s*<(unistd|fcntl|termios|dirent|iconv|langinfo|poll|pthread|signal|windows|io|conio|shellapi|sys/[a-z]+)\.h>)",
      std::regex::icase);
  for (const auto& [room, below] : allowed()) {
    const fs::path dir = fs::path(SQRP_SOURCE_DIR) / "src" / room;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (room == "host" || !entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      std::string text;
      while (std::getline(in, text)) EXPECT_FALSE(std::regex_search(text, host)) << entry.path() << ": " << text;
    }
  }
}

// The host's headers say what the command line needs from an operating
// system and name none of its types; each system's headers are included only
// by the body written for it.
TEST(Layering, TheHostInterfaceIsFreeOfSystemHeadersAndEachBodyKeepsToItsOwn) {
  const std::regex posix(R"(^\s*#\s*include\s*<(unistd|termios|dirent|langinfo|poll|pthread|signal|malloc|sys/[a-z]+)\.h>)");
  const std::regex windows(R"(^\s*#\s*include\s*<(windows|io|conio|shellapi|winioctl|wchar)\.h>)", std::regex::icase);
  const std::regex any_c_header(R"(^\s*#\s*include\s*<[a-z_/]+\.h>)", std::regex::icase);
  const fs::path host = fs::path(SQRP_SOURCE_DIR) / "src" / "host";
  int interface_headers = 0, bodies = 0;
  for (const auto& entry : fs::recursive_directory_iterator(host)) {
    if (!entry.is_regular_file()) continue;
    const std::string folder = entry.path().parent_path().filename().string();
    const bool top = entry.path().parent_path() == host;
    if (top && entry.path().extension() == ".h") ++interface_headers;
    if (folder == "posix" || folder == "windows") ++bodies;
    std::ifstream in(entry.path());
    std::string text;
    while (std::getline(in, text)) {
      if (top) {
        EXPECT_FALSE(std::regex_search(text, any_c_header)) << entry.path() << ": " << text;
      }
      if (folder != "posix") {
        EXPECT_FALSE(std::regex_search(text, posix)) << entry.path() << ": " << text;
      }
      if (folder != "windows") {
        EXPECT_FALSE(std::regex_search(text, windows)) << entry.path() << ": " << text;
      }
    }
  }
  EXPECT_GE(interface_headers, 7);
  EXPECT_GE(bodies, 14);  // both bodies were found
}

}  // namespace
