#include "host/file_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace sqrp::platform {

std::optional<std::string> real_path(const std::string& path) {
  char* r = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string out(r);
  std::free(r);
  return out;
}

namespace {

char swapped_case(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// Whether `name` in `dir` and its case-swapped spelling are one file: true
// or false when that can be told, none when `name` is gone or has no letter.
std::optional<bool> one_file_both_cases(const std::string& dir, const std::string& name) {
  std::string other = name;
  for (char& c : other) c = swapped_case(c);
  if (other == name) return std::nullopt;
  struct stat a, b;
  if (lstat((dir + "/" + name).c_str(), &a) != 0) return std::nullopt;
  if (lstat((dir + "/" + other).c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool folds_case(const std::string& folder) {
  std::string dir = folder.empty() ? "." : folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (DIR* d = opendir(dir.c_str())) {
    std::optional<bool> found;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if ((found = one_file_both_cases(dir, name))) break;
    }
    closedir(d);
    if (found) return *found;
  }
  // No entry with a letter to ask about: a probe of its own, removed at once.
  const std::string probe = ".sqrp-case-" + std::to_string(getpid());
  const int fd = open((dir + "/" + probe).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  const std::optional<bool> folds = one_file_both_cases(dir, probe);
  unlink((dir + "/" + probe).c_str());
  return folds.value_or(false);
}

std::string case_folded(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace sqrp::platform
