/*
 * Turns a host error number into one error message: related numbers share a message, and a number
 * without a case of its own falls to the default, which adds the host's text.
 */
#include "run/open_failure.h"

#include <cerrno>

#include "host/name_lookup.h"

namespace sqrp {

void report_open_failure(Report& report, const std::string& path, int error) {
  switch (error) {
    case ENOENT: report.error(msg::kFileNotFound, {name(path)}); return;
    case EACCES:
    case EPERM: report.error(msg::kFilePermissionDenied, {name(path)}); return;
    case EISDIR: report.error(msg::kFileIsFolder, {name(path)}); return;
    case platform::kNotRegularFile: report.error(msg::kNotRegularFile, {name(path)}); return;
    case EMFILE:
    case ENFILE: report.error(msg::kFileTooManyOpen, {name(path)}); return;
    default: {
      // Only this branch needs the host's text, so it is fetched here.
      const std::string why = platform::error_text(error);
      report.error(msg::kFileOpenFailed, {name(path), name(why)});
    }
  }
}

}  // namespace sqrp
