#include "driver/data_file.h"

#include "driver/console.h"
#include "driver/messages.h"
#include "driver/run_state.h"

namespace sqrp {

platform::TextFilePtr open_data_file(RunState& st, const std::string& name) {
  if (auto f = platform::open_text_input(name)) return f;
  for (char c : name)
    if (platform::is_separator(c)) return nullptr;  // a name with a directory is not searched for
  auto path = platform::environment("PATH");
  if (!path) {
    print_always(st, msg::kPathNotSet);
    return nullptr;
  }
  const char sep = platform::path_list_separator();
  std::size_t start = 0;
  while (start < path->size()) {
    std::size_t end = path->find(sep, start);
    if (end == std::string::npos) end = path->size();
    std::string candidate = path->substr(start, end - start) + platform::directory_separator() + name;
    if (auto f = platform::open_text_input(candidate)) return f;
    start = end + 1;
  }
  return nullptr;
}

}  // namespace sqrp
