// What every host does alike over its own calls: tables read as bytes up to
// a limit, a group of outputs put in place, a song found at a name.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "host/name_lookup.h"
#include "host/output_file.h"
#include "host/paths.h"

namespace sqrp::platform {

std::FILE* open_binary_input(const std::string& path, int* error) {
  NameLookup names;
  return open_binary_input(path, names, error);
}

std::optional<std::string> read_table_bytes(const std::string& path, std::size_t max_chars, NameLookup& names,
                                            int* error) {
  std::FILE* f = open_binary_input(path, names, error);
  if (!f) return std::nullopt;
  // A character takes at most two bytes (CR LF), so this many bytes hold
  // every character a reading as text can take, and a file that never ends
  // (a device) is read no further.
  const std::size_t limit = 2 * max_chars + 1;
  std::string bytes;
  char block[16384];
  while (bytes.size() < limit) {
    const std::size_t n = std::fread(block, 1, std::min(sizeof block, limit - bytes.size()), f);
    if (n == 0) break;
    bytes.append(block, n);
  }
  std::fclose(f);
  return bytes;
}

std::optional<std::string> read_table_bytes(const std::string& path, std::size_t max_chars, int* error) {
  NameLookup names;
  return read_table_bytes(path, max_chars, names, error);
}

bool commit_outputs(std::span<OutputTarget* const> targets) {
  for (OutputTarget* t : targets)
    if (!commit_output(*t)) return false;
  return true;
}

bool is_existing_song(const std::string& path) {
  return path_kind(path) == PathKind::regular && begins_like_a_song(path);
}

}  // namespace sqrp::platform
