#include "run/batch_log.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/clock.h"
#include "host/log_file.h"
#include "host/name_lookup.h"
#include "host/paths.h"
#include "run/batch_print.h"
#include "sqrp/messages.h"
#include "sqrp/report.h"

namespace sqrp {

BatchSettings read_batch_settings(const std::vector<std::string>& words) {
  BatchSettings b;
  for (const std::string& w : words) {
    b.command_line += (b.command_line.empty() ? "" : " ") + w;
    if (w.rfind("--log=", 0) == 0) b.log_path = w.substr(6);
    if (w == "--update") b.update = true;
    if (w.size() > 1 && w[0] == '-' && (w[1] == 'p' || w[1] == 'P')) b.program_words.push_back(w);
  }
  return b;
}

BatchLog open_batch_log(const Session& s, Report& report, const BatchSettings& settings, const SongCount& count) {
  BatchLog log;
  if (settings.log_path.empty()) return log;
  log.opened = false;
  const std::string& path = settings.log_path;
  if (log_refused(s, settings, count)) {
    report.error(msg::kBatchLogRefused, {name(path)});
    return log;
  }
  // Planted by another user in a shared folder: not followed.
  if (platform::is_untrusted_link(path)) {
    report.error(msg::kUntrustedLink, {name(path)});
    return log;
  }
  // Each run adds to the log, beginning with a line that says when and how it ran.
  log.file.reset(platform::open_for_append(path));
  if (!log.file) {
    report.error(msg::kBatchLogOpen, {name(path)});
    return log;
  }
  std::FILE* f = log.file.get();
  char when[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (platform::local_time(now, local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  const std::string header = valid_utf8_text(without_colours(
      render_message(true, msg::kLogHeader.en, {name(when), name(SQRP_VERSION), name(settings.command_line)})));
  // A log whose last line has no end gets one first.
  if (std::fseek(f, -1, SEEK_END) == 0) {
    const int last = std::fgetc(f);
    std::fseek(f, 0, SEEK_END);  // from reading to writing
    if (last != '\n' && last != EOF) std::fputc('\n', f);
  }
  std::fwrite(header.data(), 1, header.size(), f);
  log.opened = true;
  return log;
}

bool close_batch_log(BatchLog& log, Report& report, const BatchSettings& settings, int write_error) {
  if (!log.file) return true;
  // A write refused on the way (a full disk) is found here at the latest.
  errno = 0;
  const bool flushed = std::fflush(log.file.get()) == 0;
  const int flush_error = write_error != 0 ? write_error : errno;
  const bool clean = !std::ferror(log.file.get()) && flushed && write_error == 0;
  const bool closed = std::fclose(log.file.release()) == 0;
  if (clean && closed) return true;
  const int error = flush_error != 0 ? flush_error : errno != 0 ? errno : EIO;
  report.error(msg::kLogWriteFailed, {name(settings.log_path), name(platform::error_text(error))});
  return false;
}

}  // namespace sqrp
