/*
 * Runs the program from the command line to its exit status. sqrp_main builds the report, has the
 * words read into the Session, then either hands over to run_batch or derives the two paths and
 * converts one song. Functions below it end the run early by throwing ExitRequest, which sqrp_main
 * turns into the status. convert_streams joins the options, program maps and rhythm table into one
 * Conversion, loading the table only if the caller passes none.
 */
#include "driver/driver.h"

#include <cstdio>
#include <exception>
#include <new>
#include <variant>

#include "driver/batch.h"
#include "driver/data_file.h"
#include "driver/platform.h"
#include "driver/song_output.h"

namespace sqrp {

void show_banner(Report& report) { report.always(msg::kBanner); }

// Leaves by exception, so callers need no return after it and code behind a failed check can rely
// on the check having passed.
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
  throw ExitRequest{0};
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Words answered before the banner: the language, --version and --help,
// and an output that is standard output itself.
void read_early_words(Session& s, Report& report, const std::vector<std::string>& words) {
  // The name after a separate -f must not count as a plain word. In "-f my.tbl SONG /dev/stdout",
  // my.tbl is skipped, SONG is the first plain word and /dev/stdout the second, the output.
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
  // A second pass, so that the language and the stream change apply wherever they stand:
  // "--version --lang=en" answers in English.
  for (const std::string& w : words) {
    if (w == "--version") {
      report.always(msg::kVersion);
      throw ExitRequest{0};
    }
    if (w == "--help") show_help(report);
  }
}

void read_long_option(Session& s, Report& report, const std::string& w) {
  Options& o = s.options;
  if (w == "--batch" || w == "--lang=en" || w == "--lang=ja") return;  // taken before the banner
  if (w == "--dry-run") {
    o.dry_run = true;
  } else if (w == "--smf") {
    o.smf = true;
  } else if (starts_with(w, "--jobs=")) {
    const std::string n = w.substr(7);
    // At most four digits are read, so the value cannot pass 9999 and v cannot overflow. Empty,
    // non-digit and zero values end in the usage text; "08" gives 8.
    unsigned v = 0;
    if (n.empty() || n.size() > 4) show_usage(report, 2);
    for (char c : n) {
      if (c < '0' || c > '9') show_usage(report, 2);
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v == 0) show_usage(report, 2);
    o.jobs = v;
  } else {
    show_usage(report, 2);
  }
}

// Loads one table into a range of program slots. Numbers count from 1 and slots from 0: for 3 to 5
// the file is read into slot 2, then copied to slots 3 and 4. Each number gets its own message,
// and a bad word, an unreadable file or a table that does not parse ends the run with status 1.
void load_program_option(Session& s, Report& report, const std::string& word) {
  auto parsed = parse_program_word(word);
  if (const auto* bad = std::get_if<ProgramWordError>(&parsed)) {
    report.error(msg::kProgramOption, {name(bad->shown)});
    throw ExitRequest{1};
  }
  const ProgramWord& p = std::get<ProgramWord>(parsed);
  // The table is searched for and read once for the whole range.
  for (int t = p.first; t <= p.last; ++t) {
    report.show(msg::kProgramTableUse, {num(t), name(p.path)});
    auto& slot = s.program_maps[static_cast<std::size_t>(t - 1)];
    if (t > p.first) {
      slot = s.program_maps[static_cast<std::size_t>(p.first - 1)];
      continue;
    }
    auto text = read_data_file(report, p.path, kProgramTableTextLimit, &s.name_lookup);
    if (!text) {
      report.error(msg::kProgramTableOpen, {name(p.path)});
      throw ExitRequest{1};
    }
    slot = parse_program_map(*text);
    if (!slot) {
      report.error(msg::kProgramTableShort);
      throw ExitRequest{1};
    }
  }
}

}  // namespace

// Searches backwards for the last separator. A name without one is returned whole, and a name
// ending in one gives an empty part. The result is a view into the argument, so it must not
// outlive that text.
std::string_view file_name_part(std::string_view name) {
  for (std::size_t i = name.size(); i-- > 0;)
    if (platform::is_separator(name[i])) return name.substr(i + 1);
  return name;
}

// The search starts at the second character, so ".song" has no extension. A dot in a directory
// name does not count.
bool has_extension(std::string_view name) { return file_name_part(name).find('.', 1) != std::string_view::npos; }

// For "dir/a.b.seq" the file-name part is 7 of 11 characters and its first usable dot is at 1, so
// 11 - 7 + 1 = 5 characters remain: "dir/a".
std::string without_extension(std::string_view name) {
  const std::string_view base = file_name_part(name);
  const std::size_t dot = base.find('.', 1);
  if (dot == std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, name.size() - base.size() + dot));
}

void strip_directory(std::string& name) { name = std::string(file_name_part(name)); }

void read_command_line(Session& s, Report& report, const std::vector<std::string>& words) {
  Options& o = s.options;
  read_early_words(s, report, words);
  // Comes before the banner below, because show_usage prints the banner itself.
  if (words.empty()) show_usage(report, 0);
  show_banner(report);
  s.program_maps = {};
  bool pending_name = false;
  for (const std::string& w : words) {
    if (starts_with(w, "--")) {
      read_long_option(s, report, w);
    } else if (!w.empty() && w[0] == '-') {
      if (w.size() == 1) show_usage(report, 2);
      const unsigned char letter = static_cast<unsigned char>(w[1]);
      // Help letters are tested before the range check: '?' lies below 'B' and would otherwise be
      // refused with status 2 instead of 0.
      if (letter == 'h' || letter == 'H' || letter == '?') show_usage(report, 0);
      // One unsigned comparison checks both ends. 'B' gives 0 and 'x' gives 54, while 'A' gives
      // -1, which wraps to a huge value and is refused. Letters inside the range without a case
      // reach the default.
      if (static_cast<unsigned>(letter - 'B') > 54u) show_usage(report, 2);
      switch (letter) {
        case 'b': case 'B': o.conversion.skip_fb01 = true; break;
        case 'c': case 'C': o.conversion.timebase_for_midifile = true; break;
        case 'd': case 'D':
          // A toggle, so a second -d undoes the first. The report is told at once, which means the
          // setting affects messages from the words that follow.
          o.messages_on = !o.messages_on;
          report.set_messages_on(o.messages_on);
          break;
        case 'f': case 'F':
          // The table name may be attached, as in "-fmy.tbl", or be a later plain word, for which
          // pending_name waits.
          if (w.size() > 2) {
            o.rhythm_file_name = w.substr(2);
            o.rhythm_file_given = true;
            pending_name = false;
          } else {
            pending_name = true;
          }
          break;
        case 'm': case 'M': o.conversion.skip_mt32 = true; break;
        case 'n': case 'N': break;
        case 'o': case 'O': {
          std::string dir = w.substr(2);
          if (!dir.empty() && !platform::is_separator(dir.back())) dir += platform::directory_separator();
          o.output_directory = dir;  // empty: the output goes to the current directory
          break;
        }
        case 'p': case 'P': load_program_option(s, report, w); break;
        case 't': case 'T': o.conversion.skip_tx = true; break;
        case 'x': case 'X': o.conversion.no_user_exclusive = true; break;
        default: show_usage(report, 2);
      }
    } else if (pending_name) {
      o.rhythm_file_name = w;
      o.rhythm_file_given = true;
      pending_name = false;
    } else {
      // A single-song run takes an input and an output name, so a third plain word is an error. A
      // batch run has no such limit; its flag was already set by read_early_words, even if --batch
      // stands last.
      if (!o.batch && s.names.size() == 2) show_usage(report, 2);
      s.names.push_back(w);
    }
  }
  if (!o.rhythm_file_given) o.rhythm_file_name = "rhythm.tbl";
}

// Fills in what the names leave out. "songs/tune" alone reads songs/tune.SEQ and writes
// songs/tune.RCP; with an existing folder "out" as second name, the output becomes out/tune.RCP.
void derive_song_names(Session& s) {
  const std::string first = s.names.empty() ? std::string() : s.names[0];
  s.input_path = has_extension(first) ? first : first + ".SEQ";
  std::string output = without_extension(first) + ".RCP";
  if (s.names.size() > 1) {
    const std::string& given = s.names[1];
    const platform::PathKind kind = given.empty() ? platform::PathKind::missing : platform::path_kind(given);
    // Tested before the extension is considered, since adding ".RCP" to a device name would create
    // a different, ordinary file.
    if (kind == platform::PathKind::other || platform::names_standard_output(given)) {
      // A device, FIFO or socket, or standard output even when the shell sent
      // it to a file, is written as it is named.
      output = given;
    } else if (kind == platform::PathKind::directory || (!given.empty() && platform::is_separator(given.back()))) {
      std::string dir = given;
      if (!platform::is_separator(dir.back())) dir += platform::directory_separator();
      output = dir + std::string(file_name_part(output));
    } else {
      output = has_extension(given) ? given : given + ".RCP";
    }
  }
  // -o replaces the output's directory instead of adding to it: "songs/tune.RCP" with "-orcp"
  // becomes rcp/tune.RCP. The separator was already added when the option was read.
  if (s.options.output_directory) {
    strip_directory(output);
    s.output_path = *s.options.output_directory + output;
  } else {
    s.output_path = output;
  }
}

std::string default_rhythm_table_path() {
  // An installed program finds the table in ../share/sqrp beside its bin
  // directory, wherever the prefix was moved to.
  if (auto exe = platform::executable_path()) {
    // From /opt/x/bin/sqrp this leaves /opt/x/bin/, then /opt/x/bin without its last separator.
    // The trimming matters, because otherwise the file-name part would be empty and never equal
    // "bin". The prefix is then /opt/x/.
    std::string dir(exe->substr(0, exe->size() - file_name_part(*exe).size()));
    while (!dir.empty() && platform::is_separator(dir.back())) dir.pop_back();
    const std::string prefix(dir.substr(0, dir.size() - file_name_part(dir).size()));
    const std::string installed = prefix + "share/sqrp/rhythm.tbl";
    if (file_name_part(dir) == "bin" && platform::path_kind(installed) == platform::PathKind::regular) return installed;
  }
#ifdef SQRP_BUILD_TREE_TABLE
  // A program run from its build tree uses the copy in the sources.
  if (platform::path_kind(SQRP_BUILD_TREE_TABLE) == platform::PathKind::regular) return SQRP_BUILD_TREE_TABLE;
#endif
  return "";
}

// Returns nothing after reporting the reason, so callers need no message of their own. A table
// named with -f is never replaced by the installed one, which would convert the song with a table
// the user did not ask for.
std::optional<RhythmTable> load_rhythm_table(const Options& options, Report& report, platform::NameLookup* names) {
  const std::string& table_name = options.rhythm_file_name;
  auto text = read_data_file(report, table_name, kRhythmTableTextLimit, names);
  if (!text && !options.rhythm_file_given) {
    // Without -f, the table installed with the program stands in.
    const std::string fallback = default_rhythm_table_path();
    // The assignment inside the condition is intended: text is filled from the fallback, and the
    // message appears only if that read worked.
    if (!fallback.empty() && (text = platform::read_text_file(fallback, kRhythmTableTextLimit)))
      report.show(msg::kRhythmTableDefault, {name(fallback)});
    if (!text) {
      report.error(msg::kRhythmTableOpen);
      report.error(msg::kRhythmTableLookedForDefault,
                   {name(table_name), name(fallback.empty() ? std::string("share/sqrp/rhythm.tbl") : fallback)});
      return std::nullopt;
    }
  }
  // Only a table named with -f can still be missing here; the default case has returned above.
  if (!text) {
    report.error(msg::kRhythmTableOpen);
    // A name with a directory is looked for there only.
    const bool plain = file_name_part(table_name).size() == table_name.size();
    report.error(plain ? msg::kRhythmTableLookedFor : msg::kRhythmTableNotAt, {name(table_name)});
    return std::nullopt;
  }
  ParsedRhythmTable parsed = parse_rhythm_table(*text);
  // Zero means that no line was bad; any other value is the line number shown to the user.
  if (parsed.bad_line != 0) {
    report.error(msg::kRhythmTableSyntax, {num(parsed.bad_line)});
    return std::nullopt;
  }
  return parsed.table;
}

bool convert_streams(const Options& options, const ProgramMaps& maps, SeqReader& in, RcpWriter& out, Report& report,
                     const std::string& input_name, const RhythmTable* table, platform::NameLookup* names) {
  report.show(msg::kConversionStart);
  // Declared outside the branch because table points into it until convert_song has finished.
  std::optional<RhythmTable> loaded;
  if (!table) {
    loaded = load_rhythm_table(options, report, names);
    if (!loaded) return false;
    table = &*loaded;
  }
  Conversion c(options.conversion, *table, maps, in, out, report, input_name);
  return convert_song(c);
}

int sqrp_main(Session& s, const std::vector<std::string>& words) {
  // Built before the try block, so the handlers can still report through it.
  Report report(console_sink(s.console));
  try {
    read_command_line(s, report, words);
    if (s.options.batch) return run_batch(s, report);
    // Needs the names that read_command_line collected, and sets the two paths used below. A batch
    // run has returned before this and does not go through it.
    derive_song_names(s);
    report.show(msg::kInputName, {name(s.input_path)});
    report.show(msg::kOutputName, {name(s.output_path)});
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
