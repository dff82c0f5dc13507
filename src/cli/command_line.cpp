#include "cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "host/name_lookup.h"
#include "host/paths.h"
#include "host/terminal.h"
#include "run/batch.h"
#include "run/image_input.h"
#include "run/naming.h"
#include "run/open_failure.h"
#include "run/song_file.h"
#include "run/table_search.h"
#include "sqrp/tables.h"

namespace sqrp {

void show_banner(Report& report) { report.always(msg::kBanner); }

// Never returns: the throw at the end carries the status to sqrp_main, 0 when the usage was asked
// for or no words were given, 2 after a wrong command line.
void show_usage(Report& report, int status) {
  show_banner(report);
  for (const Message& line : msg::kUsage) report.error(line);
  report.error(msg::kUsageDedication);
  throw ExitRequest{status};
}

namespace {

// --help: the banner and the usage text on standard output.
[[noreturn]] void show_help(Report& report) {
  show_banner(report);
  for (const Message& line : msg::kUsage) report.always(line);
  report.always(msg::kUsageDedication);
  report.always(msg::kUsageModern);
  // The formats one line after another, indented 6 columns, within 79.
  report.always(msg::kUsageImages);
  const std::string formats = image_format_list(79 - 6, 79, 6);
  for (std::size_t at = 0; at <= formats.size();) {
    std::size_t end = formats.find('\n', at);
    if (end == std::string::npos) end = formats.size();
    const std::string_view line = std::string_view(formats).substr(at, end - at);
    report.always(msg::kUsageImagesMore, {name(at == 0 ? line : line.substr(std::min<std::size_t>(6, line.size())))});
    at = end + 1;
  }
  throw ExitRequest{0};
}

// substr stops at the end of s, so a word shorter than the prefix compares unequal instead of
// reading past its end.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Words answered before the banner: the language, --version and --help,
// and an output that is standard output itself.
void read_early_words(Session& s, Report& report, const std::vector<std::string>& words) {
  // The word after a bare -f is the rhythm table's name and must not count as a song name. In `-f
  // r.tbl SONG /dev/stdout` r.tbl is passed over, SONG is the first plain word and /dev/stdout the
  // second, which moves the console's output.
  bool pending_name = false;
  int plain = 0;
  for (const std::string& w : words) {
    if (w == "--lang=en") s.console.language = Language::en;
    if (w == "--lang=ja") s.console.language = Language::ja;
    if (w == "--batch") s.options.batch = true;
    const bool option = !w.empty() && w[0] == '-';
    if (option) {
      pending_name = w.size() == 2 && (w[1] == 'f' || w[1] == 'F');
    } else if (pending_name) {
      pending_name = false;
    } else if (++plain == 2 && platform::names_standard_output(w)) {
      // `sqrp SONG /dev/stdout | tool`: the song goes to standard output, so
      // what the console would write there goes to standard error instead.
      s.console.out = s.console.err;
      s.console.out_encoding = s.console.err_encoding;
    }
  }
  // A second loop, so that --version and --help answer in the chosen language and on the chosen
  // stream even when the words that set these come later. Of the two, the one given first is
  // answered.
  for (const std::string& w : words) {
    if (w == "--version") {
      report.always(msg::kVersion);
      throw ExitRequest{0};
    }
    if (w == "--help") show_help(report);
  }
}

// A wrong command line: what is wrong, then the usage text (status 2).
[[noreturn]] void wrong_command_line(Report& report, const Message& why, MsgArgs args = {}) {
  report.error(why, args);
  show_usage(report, 2);
}

bool is_language(std::string_view w) { return w == "en" || w == "ja"; }

// The long options, each with the value it takes after "=" (none for a switch).
struct LongOption {
  std::string_view name, value;
};
constexpr LongOption kLongOptions[] = {{"batch", ""}, {"jobs", "N"}, {"dry-run", ""}, {"log", "FILE"}, {"update", ""},
                                       {"list", ""},  {"smf", ""},   {"lang", "en"},  {"help", ""},    {"version", ""},
                                       {"no-control-files", ""}};

// Edits between two words: insertions, deletions, changes and swaps of
// neighbouring letters, each counting one.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The long option a wrong "--" word most likely meant, written out with the
// word's value (or the value's placeholder); none when no option is near.
// Near is a unique prefix ("--ver"), or, ignoring case, at most two edits
// that leave at least half of the word ("--bacth", "--Smf").
std::optional<std::string> nearest_long_option(std::string_view w) {
  if (w.size() > 64) return std::nullopt;  // far longer than any option: nothing to compare
  const std::string_view body = w.substr(2);
  const std::size_t eq = body.find('=');
  std::string typed(body.substr(0, eq));
  for (char& c : typed)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const LongOption* best = nullptr;
  std::size_t best_distance = 0, prefixed = 0;
  bool tie = false;
  const LongOption* prefix_of = nullptr;
  for (const LongOption& o : kLongOptions) {
    if (!typed.empty() && o.name.substr(0, typed.size()) == typed) {
      prefix_of = &o;
      ++prefixed;
    }
    const std::size_t d = edit_distance(typed, o.name);
    if (!best || d < best_distance) {
      best = &o;
      best_distance = d;
      tie = false;
    } else if (d == best_distance) {
      tie = true;
    }
  }
  const LongOption* meant = nullptr;
  if (prefixed == 1)
    meant = prefix_of;
  else if (!tie && best_distance <= 2 && 2 * best_distance <= typed.size())
    meant = best;
  if (!meant) return std::nullopt;
  std::string out = "--" + std::string(meant->name);
  if (!meant->value.empty())
    out += "=" + (eq == std::string_view::npos || eq + 1 == body.size() ? std::string(meant->value)
                                                                        : std::string(body.substr(eq + 1)));
  return out;
}

// A word that is no option: named, with the option it most likely meant.
[[noreturn]] void unknown_long_option(Report& report, const std::string& w) {
  if (const std::optional<std::string> meant = nearest_long_option(w))
    wrong_command_line(report, msg::kUnknownOptionNear, {name(w), name(*meant)});
  wrong_command_line(report, msg::kUnknownOption, {name(w)});
}

// `next` is the word after `w`, empty when there is none.
void read_long_option(Session& s, Report& report, const std::string& w, std::string_view next) {
  Options& o = s.options;
  if (w == "--batch" || w == "--lang=en" || w == "--lang=ja") return;  // taken before the banner
  if (w == "--log" || w == "--log=") wrong_command_line(report, msg::kLogValue, {name(w)});
  if (w == "--update" || starts_with(w, "--log=")) {
    if (!o.batch) wrong_command_line(report, msg::kNeedsBatch, {name(w)});
    return;  // read by the batch
  }
  if (w == "--dry-run") {
    o.dry_run = true;
  } else if (w == "--smf") {
    o.smf = true;
  } else if (w == "--no-control-files") {
    o.no_control_files = true;
  } else if (w == "--list") {
    o.list = true;
  } else if (w == "--jobs" || starts_with(w, "--jobs=")) {
    const std::string n = w.size() > 7 ? w.substr(7) : std::string();
    unsigned v = 0;
    if (n.empty() || n.size() > 4) wrong_command_line(report, msg::kJobsValue, {name(w)});
    for (char c : n) {
      if (c < '0' || c > '9') wrong_command_line(report, msg::kJobsValue, {name(w)});
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v == 0) wrong_command_line(report, msg::kJobsValue, {name(w)});
    if (!o.batch) wrong_command_line(report, msg::kNeedsBatch, {name(w)});
    o.jobs = v;
  } else if (w == "--lang" && is_language(next)) {
    wrong_command_line(report, msg::kLanguageApart, {name(next), name(next)});
  } else if (w == "--lang" || starts_with(w, "--lang=")) {
    wrong_command_line(report, msg::kLanguageValue, {name(w)});
  } else {
    unknown_long_option(report, w);
  }
}

// Loads one table file into every slot of the range the word names. Each failure reports its
// reason and throws ExitRequest{1}, so a return means that all the slots of the range are filled.
void load_program_option(Session& s, Report& report, const std::string& word) {
  auto parsed = parse_program_word(word);
  if (const auto* bad = std::get_if<ProgramWordError>(&parsed)) {
    report.error(msg::kProgramOption, {name(bad->shown)});
    throw ExitRequest{1};
  }
  const ProgramWord& p = std::get<ProgramWord>(parsed);
  if (p.path.empty()) {
    // "-p1 u220.tbl": the table belongs after "=" in the same word.
    const std::string_view head = std::string_view(word).substr(0, word.find('='));
    report.error(msg::kProgramTableNameMissing, {name(head), name(head)});
    throw ExitRequest{1};
  }
  // The table is searched for and read once for the whole range.
  for (int t = p.first; t <= p.last; ++t) {
    report.show(msg::kProgramTableUse, {num(t), name(p.path)});
    // Tables are numbered from 1 on the command line and slots from 0: table 1 goes to slot 0.
    const auto k = static_cast<std::size_t>(t - 1);
    auto& slot = s.program_maps[k];
    // Only the first turn reads the file; later ones copy its slot. For a range of 2 to 4, slot 1
    // is read and slots 2 and 3 are copied from it.
    if (t > p.first) {
      slot = s.program_maps[static_cast<std::size_t>(p.first - 1)];
      s.program_texts[k] = s.program_texts[static_cast<std::size_t>(p.first - 1)];
      continue;
    }
    auto text = read_data_file(report, p.path, kProgramTableTextLimit, &s.name_lookup);
    if (!text) {
      report.error(msg::kProgramTableOpen, {name(p.path)});
      // A table that is there but cannot be read says why.
      int error = 0;
      // This second read serves only to get the error code. A file that is simply not there
      // (ENOENT) needs no more than the message above.
      if (!platform::read_table_bytes(p.path, 0, s.name_lookup, &error) && error != ENOENT)
        report_open_failure(report, p.path, error);
      throw ExitRequest{1};
    }
    slot = parse_program_map(read_as_text(*text, kProgramTableTextLimit));
    // The text is moved only after it has been parsed, since the move leaves the local copy
    // unusable.
    s.program_texts[k] = std::move(*text);
    if (!slot) {
      report.error(msg::kProgramTableShort);
      throw ExitRequest{1};
    }
  }
}

}  // namespace

void read_command_line(Session& s, Report& report, const std::vector<std::string>& words) {
  Options& o = s.options;
  read_early_words(s, report, words);
  if (words.empty()) show_usage(report, 0);
  show_banner(report);
  s.program_maps = {};
  s.program_texts = {};
  bool pending_name = false, pending_output = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool output_word = std::exchange(pending_output, false);  // the word after a bare -o
    if (starts_with(w, "--")) {
      read_long_option(s, report, w, i + 1 < words.size() ? std::string_view(words[i + 1]) : std::string_view());
    } else if (!w.empty() && w[0] == '-') {
      if (w.size() == 1) wrong_command_line(report, msg::kUnknownOption, {name(w)});
      const unsigned char letter = static_cast<unsigned char>(w[1]);
      if (letter == 'h' || letter == 'H' || letter == '?') show_usage(report, 0);
      if (static_cast<unsigned>(letter - 'B') > 54u) wrong_command_line(report, msg::kUnknownOption, {name(w)});
      switch (letter) {
        case 'b': case 'B': o.skip_fb01 = true; break;
        case 'c': case 'C': o.timebase_for_midifile = true; break;
        case 'd': case 'D':
          o.messages_on = !o.messages_on;
          report.set_messages_on(o.messages_on);
          break;
        case 'f': case 'F':
          if (w.size() > 2) {
            o.rhythm_file_name = w.substr(2);
            o.rhythm_file_given = true;
            pending_name = false;
          } else {
            pending_name = true;
          }
          break;
        case 'm': case 'M': o.skip_mt32 = true; break;
        case 'n': case 'N': break;
        case 'o': case 'O': {
          std::string dir = w.substr(2);
          if (!dir.empty() && !platform::ends_in_separator(dir)) dir += platform::directory_separator();
          o.output_directory = dir;  // empty: the output goes to the current directory
          pending_output = w.size() == 2;
          break;
        }
        case 'p': case 'P': load_program_option(s, report, w); break;
        case 't': case 'T': o.skip_tx = true; break;
        case 'x': case 'X': o.no_user_exclusive = true; break;
        default: wrong_command_line(report, msg::kUnknownOption, {name(w)});
      }
    } else if (pending_name) {
      o.rhythm_file_name = w;
      o.rhythm_file_given = true;
      pending_name = false;
    } else if (output_word && (o.batch || (!w.empty() && (platform::ends_in_separator(w) ||
                                                          platform::path_kind(w) == platform::PathKind::directory)))) {
      // `-o DIR`: in a batch the word always names the output folder, made
      // when missing; in a single run a folder, or a name ending in a
      // separator, is -oDIR, and any other word is a name.
      if (!w.empty()) o.output_directory = platform::ends_in_separator(w) ? w : w + platform::directory_separator();
    } else {
      if (!o.batch && s.names.size() == 2) {
        if (is_language(w)) wrong_command_line(report, msg::kThirdNameLanguage, {name(w), name(w)});
        wrong_command_line(report, msg::kThirdName, {name(w)});
      }
      s.names.push_back(w);
    }
  }
  if (!o.rhythm_file_given) o.rhythm_file_name = "rhythm.tbl";
}

namespace {

// The console's sink, or none when even that cannot be had.
std::optional<ReportSink> make_console_sink(Console& console) noexcept {
  try {
    return console_sink(console);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

int sqrp_main(Session& s, const std::vector<std::string>& words) {
  std::optional<ReportSink> sink = make_console_sink(s.console);
  if (!sink) {
    // Not even the messages can be shown: the one line that needs no memory.
    static const char text[] = "sqrp: out of memory\n";
    std::fwrite(text, 1, sizeof text - 1, s.console.err);
    return 1;
  }
  Report report(std::move(*sink));
  try {
    read_command_line(s, report, words);
    if (s.options.batch) {
      if (s.names.empty()) {
        report.error(msg::kBatchNoNames);
        show_usage(report, 2);
      }
      return run_batch(s, report, read_batch_settings(words));
    }
    // Options alone name no song.
    if (s.names.empty()) wrong_command_line(report, msg::kNoSongName);
    if (s.options.list) {
      int status = 0;
      for (const std::string& image : s.names) status |= list_image_file(image, report);
      return status;
    }
    derive_song_names(s);
    // A song of the RCP family becomes a MIDI file alone.
    if (!split_image_path(s.input_path) && is_rcp_family_file(s.input_path, &s.name_lookup)) {
      report.show(msg::kRcpInputName, {name(s.input_path)});
      if (s.options.smf) report.show(msg::kMidiName, {name(midi_name(s.input_path, s.output_path))});
    } else {
      report.show(msg::kInputName, {name(s.input_path)});
      report.show(msg::kOutputName, {name(s.output_path)});
      if (s.options.smf) report.show(msg::kMidiName, {name(midi_name(s.input_path, s.output_path))});
    }
    SongJob job{s.input_path, s.output_path};
    return convert_song_file(s, job, report, nullptr, &s.name_lookup) == SongResult::converted ? 0 : 1;
  } catch (const ExitRequest& e) {
    return e.status;
  } catch (const std::bad_alloc&) {
    report.always(msg::kOutOfMemory);
    return 1;
  } catch (const std::exception& e) {
    report.error(msg::kInternalError, {name(e.what())});
    return 1;
  }
}

}  // namespace sqrp
