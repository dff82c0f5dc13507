/*
 * Reads a table's text by trying the name as given and then, for a plain name, the directories of
 * PATH in order. The first successful read wins; an unset PATH is reported.
 */
#include "driver/data_file.h"

#include "driver/platform.h"

namespace sqrp {

std::optional<std::string> read_data_file(Report& report, const std::string& name, std::size_t max_chars,
                                          platform::NameLookup* names) {
  auto read = [&](const std::string& path) {
    return names ? platform::read_text_file(path, max_chars, *names) : platform::read_text_file(path, max_chars);
  };
  if (auto text = read(name)) return text;
  for (char c : name)
    if (platform::is_separator(c)) return std::nullopt;  // a name with a directory is not searched for
  auto path = platform::environment("PATH");
  if (!path) {
    report.always(msg::kPathNotSet);
    return std::nullopt;
  }
  const char sep = platform::path_list_separator();
  std::size_t start = 0;
  while (start < path->size()) {
    std::size_t end = path->find(sep, start);
    if (end == std::string::npos) end = path->size();
    const std::string dir = path->substr(start, end - start);
    const std::string candidate = dir.empty() ? name : dir + platform::directory_separator() + name;
    if (auto text = read(candidate)) return text;
    // With ':' as separator, "/a::/b" tries /a, the current directory, then /b. A separator at the
    // very end adds no further piece, because start then equals the size.
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace sqrp
