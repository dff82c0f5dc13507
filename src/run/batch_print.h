// A batch's printing: each song's block on the console and in the log, the
// progress line, and the summary with its list of songs not converted.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "sqrp/messages.h"
#include "run/batch_songs.h"
#include "run/session.h"
#include "run/song_file.h"

namespace sqrp {

// A song's messages, rendered as the console would show them, kept until
// the song's block is printed.
struct Part {
  Stream stream;
  Level level;
  std::string bytes;  // for the console
  std::string log;    // for the log: UTF-8, without colours
};
// Why a song was skipped.
// refused: something met in a tree or an image that is no song to read (a
// link, a FIFO), said in its block; not_song: a file that is neither song
// nor image, only listed in the summary.
// rcp_of_song: an RCP beside the song of the sequencer it was made from,
// only listed in the summary.
enum class Skip { existing_song, claimed, up_to_date, refused, not_song, rcp_of_song };

struct Block {
  std::vector<Part> parts;
  SongResult result = SongResult::failed;
  Skip skip = Skip::existing_song;
  int warnings = 0;
  bool done = false;
};

// The text without its colour sequences ("\x1b[...m").
std::string without_colours(std::string_view text);

class BatchPrinter {
 public:
  // `log`: the --log file, or none.
  BatchPrinter(const Session& s, std::FILE* log);

  // The console for the log's text (UTF-8), or none without a log.
  const Console* log_console() const { return log_ ? &log_console_ : nullptr; }
  std::string log_text(const Message& m, MsgArgs args = {}) const;
  // A message on the console alone.
  void write(Stream stream, const Message& m, MsgArgs args = {});
  // The next song of `total` (or a file that is no song, numbered with
  // none), and what became of it.
  void print_block(long long total, const BatchSong& song, const Block& b);
  // The progress line on a terminal, at most every tenth of a second.
  void show_progress_when_due(std::size_t printed, long long total);
  // The progress line's end, once the batch is over.
  void clear_progress();
  void print_summary(bool interrupted);

  int failed() const { return failed_; }
  // The first error a write to the log met (0: none), and the flush that finds it.
  int log_error() const { return log_error_; }
  void flush_log();
  std::size_t numbered() const { return static_cast<std::size_t>(numbered_); }
  // Songs skipped because their output was an existing song or claimed by
  // an earlier song: what a batch was asked to write and did not.
  int songs_not_written() const { return not_written_; }

 private:
  // A message on standard output and in the log, or in the log only.
  void say(const Message& m, MsgArgs args = {}, bool on_console = true);
  void list_song(const BatchSong& song, const Block& b);
  void show_progress(std::size_t printed, long long total);

  const Session& s_;
  std::FILE* const log_;
  Console log_console_;  // the console's, in UTF-8
  bool progress_;        // standard output is a terminal: a progress line is shown
  int converted_ = 0, with_warnings_ = 0, failed_ = 0, skipped_ = 0, up_to_date_ = 0, not_written_ = 0;
  long long numbered_ = 0;
  int log_error_ = 0;  // songs given their [k/N] line so far
  // The summary's list: the failed songs, then the skipped ones, each with its reason.
  struct Listed {
    std::string song, reason, reason_log;
  };
  std::vector<Listed> failures_, skips_;
  std::vector<std::string> others_;  // files that are neither songs nor images
  std::vector<std::string> rcps_of_songs_;  // why each RCP beside its song was not played (for the log)
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_progress_ = start_;
};

}  // namespace sqrp
