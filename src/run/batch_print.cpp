/*
 * Reports a batch song by song as each finished Block is handed in, and totals the results for the
 * closing summary. print_block sorts a block into counters and lists, prints its numbered line,
 * messages and verdict, and leaves print_summary to read those totals at the end. Console and log
 * get separate renderings of the same messages: the console has its own encodings and colours and
 * may omit clean songs, while the log is colourless UTF-8. The progress line shares standard
 * output with the blocks, so it is cleared before a block is printed.
 */
#include "run/batch_print.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/terminal.h"
#include "run/naming.h"

namespace sqrp {

// The text without its colour sequences ("\x1b[...m").
std::string without_colours(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) ++end;
      // Only a sequence ending in 'm' is dropped: "\x1b[1;31mred" gives "red". With another
      // ending, or none before the text stops, the escape is copied and the characters after it
      // follow as ordinary text.
      if (end < text.size() && text[end] == 'm') {
        i = end + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

namespace {

// Whether a song's block is shown in full: it failed, was skipped, or
// converted with a warning or an error message.
bool shows_block(const Block& b) {
  // Must come before the next test, which would show every block that was not converted.
  if (b.result == SongResult::skipped && b.skip == Skip::up_to_date) return false;
  if (b.result != SongResult::converted || b.warnings) return true;
  return std::any_of(b.parts.begin(), b.parts.end(), [](const Part& p) { return p.stream == Stream::err; });
}

// The first error message of a block (for the console, or for the log), as
// one line without colours.
std::string first_error(const Block& b, bool log) {
  for (const Part& p : b.parts) {
    const std::string& text = log ? p.log : p.bytes;
    // Chosen by stream, not by level. Without a newline, find gives npos and substr takes the
    // whole text.
    if (p.stream == Stream::err) return without_colours(text.substr(0, text.find('\n')));
  }
  return {};
}

}  // namespace

// Keeps a reference to the session, which must outlive the printer, but a copy of its console, so
// that switching the copy to UTF-8 leaves the real console alone. The elapsed time of the summary
// counts from here.
BatchPrinter::BatchPrinter(const Session& s, std::FILE* log)
    : s_(s), log_(log), log_console_(s.console), progress_(platform::is_terminal(s.console.out)) {
  log_console_.out_encoding = log_console_.err_encoding = Encoding::utf8;
}

void BatchPrinter::write(Stream stream, const Message& m, MsgArgs args) {
  const Console& c = s_.console;
  std::string bytes = render_message(c, stream, m, args);
  std::FILE* f = stream == Stream::out ? c.out : c.err;
  // Standard output is flushed before an error is written, so that the two streams appear in order
  // when they share a terminal.
  if (stream == Stream::err) std::fflush(c.out);
  platform::write_text(f, bytes, (stream == Stream::out ? c.out_encoding : c.err_encoding) == Encoding::utf8);
  if (stream == Stream::err) std::fflush(f);
}

std::string BatchPrinter::log_text(const Message& m, MsgArgs args) const {
  return valid_utf8_text(without_colours(render_message(log_console_, Stream::out, m, args)));
}

void BatchPrinter::flush_log() {
  // Only the first error is kept; a later one does not replace it. EIO stands in when errno gives
  // no reason, since 0 means no error.
  if (log_ && std::fflush(log_) != 0 && log_error_ == 0) log_error_ = errno != 0 ? errno : EIO;
}

void BatchPrinter::say(const Message& m, MsgArgs args, bool on_console) {
  if (on_console) write(Stream::out, m, args);
  if (log_) {
    const std::string text = log_text(m, args);
    std::fwrite(text.data(), 1, text.size(), log_);
  }
}

// Order matters here: files that take no number return before any counter moves, and the song is
// tallied and listed before its lines are printed.
void BatchPrinter::print_block(long long total, const BatchSong& song, const Block& b) {
  // A file that is no song is counted in the summary, and named in the log.
  if (b.result == SongResult::skipped && b.skip == Skip::not_song) {
    others_.push_back(song.input);
    return;
  }
  // So is an RCP beside the song it was made from, counted in one line.
  if (b.result == SongResult::skipped && b.skip == Skip::rcp_of_song) {
    // The message is saved now because this return skips the loop that writes a block's parts to
    // the log.
    rcps_of_songs_.push_back(first_error(b, true));
    return;
  }
  switch (b.result) {
    // The two counts are disjoint: a song converted with warnings is not also in converted_.
    case SongResult::converted: (b.warnings ? with_warnings_ : converted_)++; break;
    case SongResult::failed: ++failed_; break;
    case SongResult::skipped:
      ++skipped_;
      // A comparison adds 0 or 1. Up-to-date and not-written songs are subsets of skipped_, not
      // further totals.
      up_to_date_ += b.skip == Skip::up_to_date;
      not_written_ += b.skip == Skip::existing_song || b.skip == Skip::claimed;
      break;
  }
  list_song(song, b);
  const long long i = numbered_++;
  // A clean song is one line; -d leaves it out. The log has every message.
  const bool full = shows_block(b);
  const bool on_console = full || s_.options.messages_on;
  if (on_console && progress_) write(Stream::out, msg::kBatchClearLine);
  const MsgArg k = num(static_cast<long long>(i + 1)), n = num(total);
  const bool would_write = s_.options.dry_run && b.result == SongResult::converted;
  const bool current = b.result == SongResult::skipped && b.skip == Skip::up_to_date;
  if (current) {
    // Counted in the summary: an archive mostly up to date buries nothing.
    say(msg::kBatchUpToDate, {k, n, name(song.input), name(song.output)}, false);
    std::fflush(s_.console.out);
    flush_log();
    return;
  }
  if (!song.missing.empty() || song.refusal)
    say(msg::kBatchMissingName, {k, n, name(song.missing.empty() ? song.input : song.missing)}, on_console);
  else if (song.rcp_family)
    say(would_write ? msg::kBatchWouldWrite : msg::kBatchSong,
        {k, n, name(song.input), name(midi_name(song.input, song.output))}, on_console);
  else if (s_.options.smf)
    say(would_write ? msg::kBatchWouldWriteWithMidi : msg::kBatchSongWithMidi,
        {k, n, name(song.input), name(song.output), name(midi_name(song.input, song.output))}, on_console);
  else
    say(would_write ? msg::kBatchWouldWrite : msg::kBatchSong, {k, n, name(song.input), name(song.output)}, on_console);
  // The log takes every part. The console takes them only for a block shown in full, and progress
  // messages only when messages are on.
  for (const Part& part : b.parts) {
    if (log_) std::fwrite(part.log.data(), 1, part.log.size(), log_);
    if (!full || (part.level == Level::progress && !s_.options.messages_on)) continue;
    std::FILE* f = part.stream == Stream::out ? s_.console.out : s_.console.err;
    if (part.stream == Stream::err) std::fflush(s_.console.out);
    const Encoding e = part.stream == Stream::out ? s_.console.out_encoding : s_.console.err_encoding;
    // Through the host: a Windows console takes its text as characters.
    platform::write_text(f, part.bytes, e == Encoding::utf8);
    if (part.stream == Stream::err) std::fflush(f);
  }
  // The verdict follows `full`, not `on_console`: a clean song shown because messages are on gets
  // its numbered line but no verdict on the console.
  switch (b.result) {
    case SongResult::converted:
      if (b.warnings)
        say(msg::kBatchConvertedWithWarnings, {num(b.warnings)}, full);
      else
        say(msg::kBatchConverted, {}, full);
      break;
    case SongResult::failed: say(msg::kBatchFailed, {}, full); break;
    case SongResult::skipped: say(msg::kBatchSkipped, {}, full); break;
  }
  std::fflush(s_.console.out);
  flush_log();
}

void BatchPrinter::list_song(const BatchSong& song, const Block& b) {
  if (b.result == SongResult::converted) return;
  const std::string& label = song.missing.empty() ? song.input : song.missing;
  auto listed = [&](const Message& m) {
    return Listed{label, render_message(s_.console, Stream::out, m), log_ ? log_text(m) : std::string()};
  };
  if (b.result == SongResult::failed) {
    Listed l = listed(msg::kBatchReasonNotConverted);
    // The general reason stays when the block holds no error message, so a failed song is never
    // listed with an empty one.
    if (std::string reason = first_error(b, false); !reason.empty()) {
      l.reason = std::move(reason);
      l.reason_log = first_error(b, true);
    }
    failures_.push_back(std::move(l));
  } else if (b.skip == Skip::refused) {
    // Its reason is its message.
    Listed l = listed(msg::kBatchReasonNotConverted);
    l.reason = first_error(b, false);
    l.reason_log = first_error(b, true);
    skips_.push_back(std::move(l));
  } else if (b.skip != Skip::up_to_date) {
    // Only claimed and existing_song arrive here; print_block has already returned for not_song
    // and rcp_of_song.
    skips_.push_back(listed(b.skip == Skip::claimed ? msg::kBatchReasonClaimed : msg::kBatchReasonExistingSong));
  }
}

void BatchPrinter::print_summary(bool interrupted) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
  say(msg::kBatchSummary, {num(converted_), num(with_warnings_), num(failed_), num(skipped_), name(elapsed)});
  for (const auto& [list, m] : {std::pair{&failures_, &msg::kBatchListFailed}, std::pair{&skips_, &msg::kBatchListSkipped}})
    for (const Listed& l : *list) {
      // Not say(), because the reason differs between console and log, each having been taken from
      // its own rendering.
      write(Stream::out, *m, {name(l.song), name(l.reason)});
      if (log_) {
        const std::string text = log_text(*m, {name(l.song), name(l.reason_log)});
        std::fwrite(text.data(), 1, text.size(), log_);
      }
    }
  if (up_to_date_ > 0) say(msg::kBatchUpToDateCount, {num(up_to_date_)});
  if (!rcps_of_songs_.empty()) {
    say(msg::kBatchRcpsOfSongs, {num(static_cast<long long>(rcps_of_songs_.size()))});
    if (log_)
      for (const std::string& why : rcps_of_songs_) {
        // Written as it is: the text came from a part's log rendering, already UTF-8 without
        // colours.
        const std::string text = "  " + why + "\n";
        std::fwrite(text.data(), 1, text.size(), log_);
      }
  }
  if (!others_.empty()) {
    say(msg::kBatchOtherFiles, {num(static_cast<long long>(others_.size()))});
    if (log_)
      for (const std::string& other : others_) {
        const std::string text = log_text(msg::kBatchListOther, {name(other)});
        std::fwrite(text.data(), 1, text.size(), log_);
      }
  }
  if (s_.options.dry_run) say(msg::kBatchNothingWritten);
  if (interrupted) say(msg::kBatchInterrupted);
  std::fflush(s_.console.out);
  flush_log();
}

void BatchPrinter::show_progress(std::size_t printed, long long total) {
  if (!progress_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char rate[32];
  // The average since the start, not the current speed: 30 songs after 2 seconds show 15. The test
  // avoids dividing by zero.
  std::snprintf(rate, sizeof rate, "%.0f", seconds > 0 ? static_cast<double>(printed) / seconds : 0.0);
  write(Stream::out, msg::kBatchProgress,
        {num(static_cast<long long>(printed)), num(total), num(failed_), name(rate)});
  std::fflush(s_.console.out);
}

void BatchPrinter::show_progress_when_due(std::size_t printed, long long total) {
  if (!progress_) return;
  const auto now = std::chrono::steady_clock::now();
  // A call that comes too early is dropped, not postponed. last_progress_ begins at start_, so
  // nothing shows in the first 100 ms.
  if (now - last_progress_ < std::chrono::milliseconds(100)) return;
  last_progress_ = now;
  show_progress(printed, total);
}

void BatchPrinter::clear_progress() {
  if (progress_) write(Stream::out, msg::kBatchClearLine);
}

}  // namespace sqrp
