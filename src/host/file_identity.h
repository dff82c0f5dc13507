// Which file a name reaches: the absolute name behind links, for telling
// two spellings of one file apart.
#pragma once
#include <optional>
#include <string>

namespace sqrp::platform {

// The absolute name of an existing `path` with every link resolved (and,
// where the file system folds case, the case as stored); none when it does
// not exist or cannot be resolved.
std::optional<std::string> real_path(const std::string& path);

}  // namespace sqrp::platform
