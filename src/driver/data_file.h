// Finding a table file: by its name, else along PATH for a plain name.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "driver/platform.h"
#include "report/report.h"

namespace sqrp {

// The text of the table `name` (line breaks read as LF, at most `max_chars`
// characters), from the current directory or, for a name without a
// directory, from the first directory of PATH that holds it. An empty piece
// of PATH is the current directory.
// `names`, when given, keeps the directory listings for later look-ups.
std::optional<std::string> read_data_file(Report& report, const std::string& name, std::size_t max_chars,
                                          platform::NameLookup* names = nullptr);

}  // namespace sqrp
