// Finding a table file: by its name, else along PATH for a plain name.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "host/name_lookup.h"
#include "sqrp/report.h"
#include "run/session.h"

namespace sqrp {

// The bytes of the table `name` (as many as a reading of at most
// `max_chars` characters as text takes), from the current directory or, for a name without a
// directory, from the first directory of PATH that holds it. An empty piece
// of PATH is the current directory.
// `names`, when given, keeps the directory listings for later look-ups.
std::optional<std::string> read_data_file(Report& report, const std::string& name, std::size_t max_chars,
                                          platform::NameLookup* names = nullptr);

// The table installed with the program, or the copy in the sources for a
// program run from its build tree; empty when there is none.
std::string default_rhythm_table_path();
// The bytes of the rhythm table the options name (found as above, or the
// installed table when no -f was given), with the messages of a search that
// found none.
// Without -f, a song inside a disk image (`song_name` IMAGE::PATH) first
// uses a rhythm table (any case) in its own folder of the image, and says so.
std::optional<std::string> load_rhythm_table_text(const Options& options, Report& report,
                                                  platform::NameLookup* names = nullptr,
                                                  const std::string& song_name = {});

}  // namespace sqrp
