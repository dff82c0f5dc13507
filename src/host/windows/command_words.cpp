#include "host/command_words.h"

// windows.h first: shellapi.h needs its types.
#include "host/windows/wide_names.h"

#include <shellapi.h>

namespace sqrp::platform {

// The CRT's narrow words are in the ANSI code page and lose every character
// it lacks: the words are read again from the wide command line.
std::vector<std::string> command_words(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> words;
  if (!wide) {
    if (argc > 1) words.assign(argv + 1, argv + argc);
    return words;
  }
  for (int i = 1; i < count; ++i) words.push_back(narrow(wide[i]));
  LocalFree(wide);
  return words;
}

}  // namespace sqrp::platform
