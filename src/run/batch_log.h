// The log of a batch (--log=FILE): opened for appending, each run beginning
// with a line that says when and how it ran; any write refused on the way
// reported when it is closed.
#pragma once

#include <cstdio>
#include <memory>

#include "run/batch.h"
#include "run/batch_tables.h"

namespace sqrp {

struct BatchLog {
  bool opened = true;  // false: refused or not opened, the reason reported
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};  // null without --log
};

BatchLog open_batch_log(const Session& s, Report& report, const BatchSettings& settings, const SongCount& count);

// Flushes and closes the log; false, with the reason reported, when a write
// was refused (`write_error`: the first error the batch met writing it).
bool close_batch_log(BatchLog& log, Report& report, const BatchSettings& settings, int write_error);

}  // namespace sqrp
