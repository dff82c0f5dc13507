#include "rcp/song_header.h"

#include <cstring>
#include <string_view>

#include "driver/console.h"
#include "driver/messages.h"
#include "driver/run_state.h"
#include "rcp/rcp_writer.h"
#include "seq/seq_reader.h"

namespace sqrp {

std::uint8_t output_key(std::uint8_t key_index) { return key_index < key_table.size() ? key_table[key_index] : 0; }

int output_tempo(std::uint8_t timebase, std::uint8_t tempo, bool timebase_for_midifile) {
  if (timebase_for_midifile) return tempo;
  return tempo * timebase / 48;
}

namespace {
bool is_lead_byte(std::uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
}  // namespace

void lay_out_memo(const std::uint8_t* comment, std::uint8_t* memo) {
  std::size_t j = 0;
  bool second_byte = false;  // the byte at i completes a double-byte character
  for (std::size_t i = 0; i < SeqHeader::kCommentSize; ++i, ++j) {
    std::uint8_t c = comment[i];
    // A double-byte character that would start in the last column of a line
    // moves whole to the next line.
    if (!second_byte && (j + 1) % RcpHeader::kMemoLine == 0 && is_lead_byte(c)) ++j;
    memo[j] = c == 0 ? ' ' : c;
    second_byte = !second_byte && is_lead_byte(c);
  }
}

int convert_song_header(RunState& st) {
  SeqHeader& in = st.seq_header;
  if (!read_input(st, in.bytes.data(), SeqHeader::kSize)) return 1;
  if (std::memcmp(in.bytes.data(), "SEQ", 3) != 0) {
    report_error(st, msg::kNotSeqFile, {name(st.input_path)});
    return 1;
  }
  RcpHeader& out = st.rcp_header;
  out.bytes.fill(0);
  std::memcpy(out.bytes.data(), RcpHeader::kMagicText, sizeof RcpHeader::kMagicText);

  std::memset(&out.bytes[RcpHeader::kTitle], ' ', RcpHeader::kTitleSize);
  std::memcpy(&out.bytes[RcpHeader::kTitle], &in.bytes[SeqHeader::kTitle], SeqHeader::kTitleSize);
  std::string_view title(reinterpret_cast<const char*>(&in.bytes[SeqHeader::kTitle]), SeqHeader::kSize - SeqHeader::kTitle);
  title = title.substr(0, title.find('\0'));
  show_message(st, msg::kTitle, {song(title)});

  for (int k = 0; k <= SeqHeader::kRhythmRecord; ++k) {
    std::uint8_t channel = in.at(SeqHeader::kTracks + SeqTrackRecord::kSize * static_cast<std::size_t>(k));
    if (channel > 16 && channel != 0xFF) {
      print_always(st, msg::kTowns1);
      print_always(st, msg::kTowns2);
      st.towns_layout = true;
      break;
    }
  }
  show_message(st, msg::kColourReset);

  std::memset(&out.bytes[RcpHeader::kMemo], ' ', RcpHeader::kMemoSize);
  std::memset(&out.bytes[RcpHeader::kFill40], 0x40, RcpHeader::kFill40Size);

  std::size_t shown = st.towns_layout ? SeqHeader::kTownsComment : SeqHeader::kComment;
  for (std::size_t line = 0; line < 9; ++line) {
    if (line == 0)
      show_message(st, msg::kCommentStart);
    else
      show_message(st, msg::kCommentIndent, {num(' ')});
    std::string_view bytes(reinterpret_cast<const char*>(&in.bytes[shown + 29 * line]), 29);
    show_message(st, msg::kCommentLine, {song(bytes)});
  }
  show_message(st, msg::kCommentEnd);
  lay_out_memo(&in.bytes[SeqHeader::kComment], &out.bytes[RcpHeader::kMemo]);

  out.bytes[RcpHeader::kBeatNumerator] = in.at(SeqHeader::kBeatNumerator);
  out.bytes[RcpHeader::kBeatDenominator] = in.at(SeqHeader::kBeatDenominator);
  out.bytes[RcpHeader::kTimebase] = in.at(SeqHeader::kTimebase);
  out.bytes[RcpHeader::kKey] = output_key(in.at(SeqHeader::kKeyIndex));
  int tempo = output_tempo(in.at(SeqHeader::kTimebase), in.at(SeqHeader::kTempo), st.options.timebase_for_midifile);
  int limited = tempo < 1 ? 1 : tempo > 255 ? 255 : tempo;
  if (limited != tempo) report_error(st, msg::kTempoLimited, {num(tempo), num(limited)});
  out.bytes[RcpHeader::kTempo] = static_cast<std::uint8_t>(limited);

  for (std::size_t i = 0; i < RcpHeader::kRhythmDefinitionCount; ++i) {
    const RhythmInstrument& e = st.rhythm_table[i];
    RcpRhythmDefinition d;
    for (std::size_t k = 0; k < 12; ++k) d.bytes[k] = e.name[k] == 0 ? ' ' : e.name[k];
    d.bytes[RcpRhythmDefinition::kKey] = e.note;
    d.bytes[RcpRhythmDefinition::kGate] = e.gate;
    out.put_rhythm_definition(i, d);
  }
  RcpUserExclusive empty;
  std::memset(&empty.bytes[RcpUserExclusive::kMemo], ' ', RcpUserExclusive::kMemoSize);
  std::memset(&empty.bytes[RcpUserExclusive::kData], 0xF7, RcpUserExclusive::kDataSize);
  for (std::size_t slot = 1; slot <= RcpHeader::kUserExclusiveCount; ++slot) out.put_user_exclusive(slot, empty);

  return write_record(st, out.bytes.data(), RcpHeader::kSize) && flush_output(st) ? 0 : 1;
}

}  // namespace sqrp
