// Which file a name reaches: the absolute name behind links, and whether
// names that differ only in case reach one file, for telling two spellings
// of one file apart.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace sqrp::platform {

// The absolute name of an existing `path` with every link resolved (and,
// where the file system folds case, the case as stored); none when it does
// not exist or cannot be resolved.
std::optional<std::string> real_path(const std::string& path);

// True when the file system holding the existing folder `folder` ("" for
// the working folder) takes names that differ only in case for one file:
// always on Windows; on POSIX as found by looking an entry up in the other
// case (a FAT disk, a case-insensitive ext4 folder, a Mac's disk).
bool folds_case(const std::string& folder);
// `name` as such a file system compares it: letters in one case.
std::string case_folded(std::string_view name);
// True when the names `a` and `b`, whose folder parts are spelt alike,
// name one file: equal, or equal once folded where their folder folds case.
bool one_file_name(const std::string& a, const std::string& b);

}  // namespace sqrp::platform
