/*
 * Turns raw fuzz bytes into conversion runs and table parses. The first three bytes choose
 * options, tables and limits and the rest is the song; the song is converted in memory, its output
 * is checked, and that output is converted again to a MIDI file with a check of its own. The first
 * fault found comes back as text, and an empty string means none.
 */
#include "fuzz_input.h"

#include <stdexcept>
#include <variant>

#include "rcp_file.h"
#include "smf/smf_writer.h"
#include "smf_check.h"
#include "tables.h"

namespace testkit {

namespace {

struct FixedTables {
  sqrp::RhythmTable full, odd;
  sqrp::ProgramMap reversing;
};

// Built on the first call and kept, so later inputs skip the parsing. If the initialiser throws,
// the static stays unset and the next call runs it again.
const FixedTables& fixed_tables() {
  static const FixedTables tables = [] {
    FixedTables t;
    t.full = default_rhythm_definitions();
    const sqrp::ParsedRhythmTable odd = sqrp::parse_rhythm_table(as_text_mode(odd_rhythm_table()));
    if (odd.bad_line != 0) throw std::logic_error("the odd rhythm table does not parse");
    t.odd = odd.table;
    t.reversing = reversing_program_map();
    return t;
  }();
  return tables;
}

}  // namespace

FuzzConversion decode_conversion_input(std::span<const std::uint8_t> data) {
  std::uint8_t opt[3] = {0, 0, 0};
  // Option bytes the input lacks stay 0: two bytes of input give used = 2 and an empty song.
  const std::size_t used = data.size() < 3 ? data.size() : 3;
  for (std::size_t i = 0; i < used; ++i) opt[i] = data[i];
  FuzzConversion f;
  // A view into `data`, not a copy, so the caller's bytes must outlive the result.
  f.song = std::string_view(reinterpret_cast<const char*>(data.data()) + used, data.size() - used);
  f.setup.input_name = "FUZZ.SEQ";
  sqrp::Options& o = f.setup.options;
  o.skip_fb01 = (opt[0] & 0x01) != 0;
  o.skip_mt32 = (opt[0] & 0x02) != 0;
  o.skip_tx = (opt[0] & 0x04) != 0;
  o.no_user_exclusive = (opt[0] & 0x08) != 0;
  o.timebase_for_midifile = (opt[0] & 0x10) != 0;
  // Inverted against the bits above: a set bit turns the messages off.
  o.messages_on = (opt[0] & 0x20) == 0;
  const FixedTables& tables = fixed_tables();
  f.setup.table = (opt[0] & 0x40) ? tables.odd : tables.full;
  for (std::size_t k = 0; k < 8; ++k)
    if (opt[1] & (1u << k)) f.setup.maps[k] = tables.reversing;
  // 0x27 in this byte gives 256 * 7 = 1792 output bytes and 16 * 2 = 32 events a track. A zero
  // nibble leaves that limit at its default.
  if (opt[2] & 0x0F) f.setup.write_limit = 256ll * (opt[2] & 0x0F);
  if (opt[2] >> 4) o.limits.track_events = 16u * (opt[2] >> 4);
  return f;
}

std::string check_conversion_input(std::span<const std::uint8_t> data) {
  FuzzConversion f = decode_conversion_input(data);
  const HarnessRun run = convert_in_memory(f.song, f.setup);
  // An accepted end; whatever output the run left is not checked.
  if (run.status == 1) return "";
  if (run.status != 0) return "status " + std::to_string(run.status);
  const std::string fault = check_structure(run.file);
  if (!fault.empty()) return "converted file is malformed: " + fault;
  // Every song that converts also makes a well-formed MIDI file.
  const auto smf =
      sqrp::smf::rcp_to_smf({reinterpret_cast<const std::uint8_t*>(run.file.data()), run.file.size()});
  if (!smf) return "no MIDI file made of a converted song";
  const std::string midi_fault = check_smf_structure(smf->bytes);
  if (!midi_fault.empty()) return "MIDI file is malformed: " + midi_fault;
  return "";
}

void exercise_table_parsers(std::string_view text) {
  // The file as a text-mode read gives it to the parsers.
  const std::string lines = as_text_mode(text);
  const std::string_view view = lines;
  (void)sqrp::parse_rhythm_table(view.substr(0, sqrp::kRhythmTableTextLimit));
  (void)sqrp::parse_program_map(view.substr(0, sqrp::kProgramTableTextLimit));
  // At most 16 characters of the first line go in, without "=", so the only "=" is the one before
  // the file name: "1_8" gives "-p1_8=table.tbl".
  std::string word = "-p";
  for (char c : text.substr(0, text.find('\n')).substr(0, 16))
    if (c != '=') word += c;
  word += "=table.tbl";
  (void)sqrp::parse_program_word(word);
}

}  // namespace testkit
