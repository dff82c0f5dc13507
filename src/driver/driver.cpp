#include "driver/driver.h"

#include <cstdio>
#include <new>

#include "convert/melody_track.h"
#include "convert/partial_exclusive.h"
#include "convert/rhythm_track.h"
#include "driver/console.h"
#include "driver/messages.h"
#include "driver/platform.h"
#include "driver/run_state.h"
#include "rcp/rcp_writer.h"
#include "rcp/song_header.h"
#include "seq/rhythm_patterns.h"
#include "tables/program_map.h"
#include "tables/rhythm_table.h"

namespace sqrp {

void show_banner(RunState& st) { print_always(st, msg::kBanner); }

void show_usage(RunState& st) {
  show_banner(st);
  for (const char* line : msg::kUsage) report_error(st, line);
  report_error(st, msg::kUsageDedication);
  throw ExitRequest{0};
}

void add_default_extension(std::string& name, const char* extension) {
  if (name.find('.') == std::string::npos) name += extension;
}

void strip_directory(std::string& name) {
  for (std::size_t i = name.size(); i-- > 0;)
    if (platform::is_separator(name[i])) {
      name.erase(0, i + 1);
      return;
    }
}

void read_command_line(RunState& st, const std::vector<std::string>& words) {
  Options& o = st.options;
  if (words.empty()) show_usage(st);
  show_banner(st);
  clear_program_map_flags(st);
  bool pending_name = false, name_given = false;
  int positional = 0;
  for (const std::string& w : words) {
    if (!w.empty() && w[0] == '-') {
      unsigned char letter = w.size() > 1 ? static_cast<unsigned char>(w[1]) : 0;
      if (static_cast<unsigned>(letter - 'B') > 54u) show_usage(st);
      switch (letter) {
        case 'b': case 'B': o.skip_fb01 = 1; break;
        case 'c': case 'C': o.timebase_for_midifile = 1; break;
        case 'd': case 'D': o.messages_on = o.messages_on ? 0 : 1; break;
        case 'f': case 'F': pending_name = true; break;
        case 'm': case 'M': o.skip_mt32 = 1; break;
        case 'n': case 'N': break;
        case 'o': case 'O': {
          std::string dir = w.substr(2);
          if (!dir.empty() && !platform::is_separator(dir.back())) dir += platform::directory_separator();
          o.output_directory = dir;  // empty: the output goes to the current directory
          break;
        }
        case 'p': case 'P': parse_program_option(st, w); break;
        case 't': case 'T': o.skip_tx = 1; break;
        case 'x': case 'X': o.no_user_exclusive = 1; break;
        default: show_usage(st);
      }
    } else if (pending_name) {
      o.rhythm_file_name = w;
      name_given = true;
      pending_name = false;
    } else if (positional == 0) {
      st.input_path = w;
      ++positional;
    } else if (positional == 1) {
      st.output_name = w;
      ++positional;
    } else {
      show_usage(st);
    }
  }
  if (!name_given) o.rhythm_file_name = "rhythm.tbl";
  if (positional == 1) st.output_name = st.input_path.substr(0, st.input_path.find('.'));
  add_default_extension(st.input_path, ".SEQ");
  add_default_extension(st.output_name, ".RCP");
  if (o.output_directory) {
    strip_directory(st.output_name);
    st.output_path = *o.output_directory + st.output_name;
    o.output_directory.reset();
  } else {
    st.output_path = st.output_name;
  }
}

void open_song_files(RunState& st) {
  st.input_file = platform::open_binary_input(st.input_path);
  if (!st.input_file) {
    report_error(st, msg::kFileNotFound, {name(st.input_path)});
    throw ExitRequest{1};
  }
  platform::OpenOutputResult r = platform::OpenOutputResult::same_as_input;
  if (st.output_path != st.input_path)
    r = platform::open_output(st.output_path, st.input_file, st.output_target, st.output_file.stream);
  if (r != platform::OpenOutputResult::opened) {
    report_error(st, r == platform::OpenOutputResult::same_as_input ? msg::kSameFile : msg::kFileNotFound,
                 {name(st.output_path)});
    close_and_release(st);
    throw ExitRequest{1};
  }
  // Events are small records; a large buffer keeps system calls few.
  std::setvbuf(st.output_file.stream, nullptr, _IOFBF, 1 << 16);
}

int run_conversion(RunState& st) {
  show_message(st, msg::kConversionStart);
  if (load_rhythm_table(st) != 0) return 1;
  if (convert_song_header(st) != 0) return 1;
  show_message(st, msg::kProgressDots);
  show_message(st, msg::kProgressMark);
  if (load_rhythm_patterns(st) != 0) {
    report_error(st, msg::kPatternLoadFailed);
    return 1;
  }
  init_partial_templates(st);
  try {
    for (int track = 1; track <= 8; ++track) {
      if (convert_melody_track(st, track) != 0) return 1;
      show_message(st, msg::kProgressMark);
    }
    if (build_rhythm_track(st) != 0) return 1;
    for (int track = 10; track <= 18; ++track)
      if (write_empty_track(st, track) != 0) return 1;
  } catch (const ConversionAbort&) {
    return 1;
  }
  show_message(st, msg::kFinished);
  return 0;
}

int convert_open_files(RunState& st) {
  reset_rhythm_table(st);
  try {
    if (run_conversion(st) != 0) return 1;
  } catch (const std::bad_alloc&) {
    print_always(st, msg::kOutOfMemory);
    return 1;
  }
  return choose_rhythm_definitions(st);
}

bool close_and_release(RunState& st) {
  if (st.input_file) std::fclose(st.input_file);
  st.input_file = nullptr;
  st.input_buffer = InputBuffer{};
  bool complete = true;
  if (std::FILE* out = st.output_file.stream) {
    complete = !std::ferror(out);
    complete = std::fclose(out) == 0 && complete;
  }
  st.output_file = OutputFile{};
  st.pattern_store.clear();
  st.pattern_count = 0;
  clear_program_map_flags(st);
  return complete;
}

int sqrp_main(RunState& st, const std::vector<std::string>& words) {
  try {
    read_command_line(st, words);
    show_message(st, msg::kInputName, {name(st.input_path)});
    show_message(st, msg::kOutputName, {name(st.output_path)});
    open_song_files(st);
    bool failed = convert_open_files(st) != 0;
    // Data still buffered when the file is closed can fail to reach the disk.
    if (!close_and_release(st) && !failed) {
      report_write_failure(st);
      failed = true;
    }
    if (failed) {
      platform::discard_output(st.output_target);
      return 1;
    }
    if (!platform::commit_output(st.output_target)) {
      report_write_failure(st);
      return 1;
    }
    return 0;
  } catch (const ExitRequest& e) {
    return e.status;
  }
}

}  // namespace sqrp
