// The user's documentation against the program and the CI script: every
// option `sqrp --help` prints is described in README.md and in the manual
// page, the exit statuses the README lists are those of the manual page (and
// cover what the program really returns), and the README's two set-up
// commands are the ones .ci/run runs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kSource = SQRP_SOURCE_DIR;
const std::string kBinary = SQRP_BINARY;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Standard output of the program run by the shell with `words`.
std::string program_output(const std::string& env, const std::string& words) {
  const std::string command = "env -u SQRP_LANG -u SQRP_CONSOLE_ENCODING " + env + " " + quoted(kBinary) + " " +
                              words + " </dev/null 2>/dev/null";
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

int program_status(const std::string& words) {
  const std::string command = quoted(kBinary) + " " + words + " </dev/null >/dev/null 2>&1";
  const int r = std::system(command.c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The options a help text names: "--word" up to "=" or a blank, and "-x" (one
// letter; "-oDIR" and "-p1=u220.tbl" name -o and -p), each at the start of a
// word or after "(".
std::set<std::string> options_in(const std::string& text) {
  std::set<std::string> found;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '-') continue;
    if (i > 0 && !(text[i - 1] == ' ' || text[i - 1] == '\n' || text[i - 1] == '(' || text[i - 1] == '\t')) continue;
    if (text[i + 1] == '-') {
      std::size_t end = i + 2;
      while (end < text.size() && is_word_char(text[end])) ++end;
      if (end > i + 2) found.insert(text.substr(i, end - i));
      i = end;
    } else if ((text[i + 1] >= 'a' && text[i + 1] <= 'z') || (text[i + 1] >= 'A' && text[i + 1] <= 'Z')) {
      found.insert(text.substr(i, 2));
      i += 1;
    }
  }
  return found;
}

std::set<std::string> help_options() {
  // Both languages: each must name every option.
  std::set<std::string> all = options_in(program_output("", "--lang=en --help"));
  for (const std::string& o : options_in(program_output("SQRP_CONSOLE_ENCODING=utf-8", "--help"))) all.insert(o);
  return all;
}

// The README's option tables: rows whose first cell writes the option in code.
bool readme_describes(const std::vector<std::string>& readme, const std::string& option) {
  for (const std::string& line : readme) {
    if (line.empty() || line[0] != '|') continue;
    const std::string first_cell = line.substr(1, line.find('|', 1) - 1);
    for (std::size_t at = first_cell.find("`" + option); at != std::string::npos;
         at = first_cell.find("`" + option, at + 1)) {
      const std::size_t next = at + 1 + option.size();
      if (next >= first_cell.size() || !is_word_char(first_cell[next]) ||
          (option.size() == 2 && first_cell[next] != '-'))
        return true;
    }
  }
  return false;
}

// The lines of a manual page section, from ".SH NAME" to the next ".SH".
std::vector<std::string> man_section(const std::string& name) {
  std::vector<std::string> section;
  bool in = false;
  for (const std::string& line : lines_of(read_text(kSource + "/man/sqrp.1.in"))) {
    if (line.rfind(".SH", 0) == 0) {
      std::string title = line.substr(3);
      title.erase(0, title.find_first_not_of(" \""));
      title.erase(title.find_last_not_of(" \"") + 1);
      in = title == name;
      continue;
    }
    if (in) section.push_back(line);
  }
  return section;
}

// The tags of the .TP paragraphs of a section, as they read: without the font
// macro, quotes and the escaping of "-".
std::vector<std::string> man_tags(const std::vector<std::string>& section) {
  std::vector<std::string> tags;
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] != ".TP") continue;
    std::string tag = section[i + 1];
    if (!tag.empty() && tag[0] == '.') tag.erase(0, tag.find(' ') == std::string::npos ? tag.size() : tag.find(' ') + 1);
    std::string plain;
    for (std::size_t k = 0; k < tag.size(); ++k) {
      if (tag[k] == '"') continue;
      if (tag[k] == '\\' && k + 1 < tag.size() && tag[k + 1] == '-') {
        plain += '-';
        ++k;
        continue;
      }
      plain += tag[k];
    }
    tags.push_back(plain);
  }
  return tags;
}

bool man_describes(const std::vector<std::string>& tags, const std::string& option) {
  for (const std::string& tag : tags)
    for (std::size_t at = 0; (at = tag.find(option, at)) != std::string::npos; ++at) {
      const bool starts_word = at == 0 || tag[at - 1] == ' ';
      const std::size_t next = at + option.size();
      if (starts_word && (next >= tag.size() || !is_word_char(tag[next]) || (option.size() == 2 && tag[next] != '-')))
        return true;
    }
  return false;
}

std::set<int> readme_exit_statuses() {
  std::set<int> statuses;
  bool in = false;
  for (const std::string& line : lines_of(read_text(kSource + "/README.md"))) {
    if (line.rfind("## ", 0) == 0) {
      in = line == "## Exit status";
      continue;
    }
    if (!in || line.rfind("| ", 0) != 0) continue;
    const std::string cell = line.substr(2, line.find(' ', 2) - 2);
    if (!cell.empty() && cell.find_first_not_of("0123456789") == std::string::npos) statuses.insert(std::stoi(cell));
  }
  return statuses;
}

std::set<int> man_exit_statuses() {
  std::set<int> statuses;
  for (const std::string& tag : man_tags(man_section("EXIT STATUS")))
    if (!tag.empty() && tag.find_first_not_of("0123456789") == std::string::npos) statuses.insert(std::stoi(tag));
  return statuses;
}

// A shell command as words, with what CI does differently and on purpose
// taken out: it builds with warnings as errors, keeps the example build in a
// directory of its own, reads no terminal, and sets the parallelism from
// nproc itself. Everything else must agree word for word.
std::string normalised(const std::string& command) {
  std::istringstream in(command);
  std::string out;
  for (std::string w; in >> w;) {
    if (w == "-DSQRP_WERROR=ON" || w == "</dev/null") continue;
    for (std::size_t at; (at = w.find("build-example")) != std::string::npos;) w.replace(at, 13, "build");
    if (w.rfind("-j", 0) == 0) w = "-j";
    out += (out.empty() ? "" : " ") + w;
  }
  return out;
}

}  // namespace

TEST(Docs, HelpNamesTheOptionsItShouldHave) {
  // Guards the reading of the help text itself: if it finds nothing, the
  // checks below would pass on nothing.
  const std::set<std::string> options = help_options();
  for (const char* o : {"-f", "-b", "-m", "-t", "-c", "-o", "-x", "-d", "-p", "--batch", "--jobs", "--dry-run",
                        "--log", "--update", "--list", "--smf", "--lang", "--help", "--version"})
    EXPECT_TRUE(options.count(o)) << o << " is not in sqrp --help";
}

TEST(Docs, ReadmeDescribesEveryOptionOfTheHelp) {
  const auto readme = lines_of(read_text(kSource + "/README.md"));
  ASSERT_FALSE(readme.empty());
  for (const std::string& o : help_options())
    EXPECT_TRUE(readme_describes(readme, o)) << o << " is printed by sqrp --help but has no row in README.md";
}

TEST(Docs, ManualPageDescribesEveryOptionOfTheHelp) {
  const auto tags = man_tags(man_section("OPTIONS"));
  ASSERT_FALSE(tags.empty()) << "no OPTIONS section in man/sqrp.1.in";
  for (const std::string& o : help_options())
    EXPECT_TRUE(man_describes(tags, o)) << o << " is printed by sqrp --help but not described in man/sqrp.1.in";
}

TEST(Docs, ExitStatusesAgreeAndCoverTheProgram) {
  const std::set<int> readme = readme_exit_statuses();
  const std::set<int> man = man_exit_statuses();
  ASSERT_FALSE(readme.empty()) << "no exit status table in README.md";
  for (int s : readme) EXPECT_TRUE(man.count(s)) << "status " << s << " is in README.md but not in the manual page";
  for (int s : man) EXPECT_TRUE(readme.count(s)) << "status " << s << " is in the manual page but not in README.md";
  // What the program returns for a request, a failure and a wrong command line.
  const std::pair<const char*, int> cases[] = {
      {"--help", 0}, {"--version", 0}, {"/nonexistent-sqrp-docs-test/NOSONG", 1}, {"SONG -z", 2}};
  for (const auto& [words, expected] : cases) {
    const int status = program_status(words);
    EXPECT_EQ(status, expected) << "sqrp " << words;
    EXPECT_TRUE(readme.count(status)) << "sqrp " << words << " ends with " << status << ", which README.md does not list";
  }
}

TEST(Docs, ReadmeSetUpCommandsAreWhatCiRuns) {
  std::vector<std::string> readme_commands;
  for (const std::string& line : lines_of(read_text(kSource + "/README.md")))
    if (line.rfind("    cmake -S ", 0) == 0) readme_commands.push_back(line.substr(4));
  ASSERT_GE(readme_commands.size(), 2u) << "README.md shows fewer than two cmake commands";
  EXPECT_NE(readme_commands[0].find("build/sqrp examples/EXAMPLE.SEQ"), std::string::npos)
      << "the first command converts the example song: " << readme_commands[0];
  EXPECT_NE(readme_commands[1].find("ctest "), std::string::npos) << "the second command runs the tests";

  std::set<std::string> ci;
  for (const std::string& line : lines_of(read_text(kSource + "/.ci/run")))
    if (line.rfind("cmake -S ", 0) == 0) ci.insert(normalised(line));
  ASSERT_FALSE(ci.empty()) << "no cmake command in .ci/run";
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(ci.count(normalised(readme_commands[i])))
        << "README command " << i + 1 << " is not what .ci/run runs: " << readme_commands[i];
}

TEST(Docs, TheSequencerIsSpeltAsTheBannerSpellsIt) {
  // The English banner names it "Gei-Tassha"; the manual page and the
  // package description say the same, and no other romanisation appears.
  const std::string banner = program_output("", "--lang=en --help");
  ASSERT_NE(banner.find("Gei-Tassha"), std::string::npos) << banner;
  for (const char* file : {"/man/sqrp.1.in", "/cmake/Packaging.cmake", "/README.md"}) {
    SCOPED_TRACE(file);
    const std::string text = read_text(kSource + file);
    ASSERT_FALSE(text.empty());
    for (const char* other : {"Geitatsusha", "Geitassha", "Gei-tatsusha", "Geitatsu", "Gei-Tatsusha", "Gei Tassha"})
      EXPECT_EQ(text.find(other), std::string::npos) << other;
  }
  EXPECT_NE(read_text(kSource + "/man/sqrp.1.in").find("Gei-Tassha"), std::string::npos);
  EXPECT_NE(read_text(kSource + "/cmake/Packaging.cmake").find("Gei-Tassha"), std::string::npos);
}
