/*
 * Takes one song from its header to a complete output file. The header is checked and written
 * early with provisional rhythm definitions, because the final ones depend on instrument usage
 * counted along the way. Patterns and then tracks follow, and at the end the header kept in the
 * Conversion gets its final definitions and is written again. The steps share that Conversion, and
 * one that fails ends the run with false.
 */
#include "convert/conversion.h"

#include <cstring>
#include <new>
#include <string_view>

#include "convert/melody_track.h"
#include "convert/partial_exclusive.h"
#include "convert/rhythm_track.h"
#include "rcp/song_header.h"

namespace sqrp {

namespace {

// The provisional definitions: the first 32 lines of the table, names
// zero-padded past their twelfth byte.
std::array<RcpRhythmDefinition, RcpHeader::kRhythmDefinitionCount> provisional_definitions(const RhythmTable& t) {
  std::array<RcpRhythmDefinition, RcpHeader::kRhythmDefinitionCount> defs{};
  for (std::size_t i = 0; i < defs.size(); ++i) {
    RcpRhythmDefinition& d = defs[i];
    // Each zero is replaced on its own, so characters after a zero stay in the name;
    // final_definition drops them.
    for (std::size_t k = 0; k < 12; ++k) d.bytes[k] = t[i].name[k] == 0 ? ' ' : t[i].name[k];
    d.bytes[RcpRhythmDefinition::kKey] = t[i].note;
    d.bytes[RcpRhythmDefinition::kGate] = t[i].gate;
  }
  return defs;
}

// The final definitions: names up to their first zero byte, space-filled.
RcpRhythmDefinition final_definition(const RhythmInstrument& e) {
  RcpRhythmDefinition d;
  d.bytes.fill(' ');
  for (std::size_t k = 0; k < 12 && e.name[k] != 0; ++k) d.bytes[RcpRhythmDefinition::kName + k] = e.name[k];
  d.bytes[RcpRhythmDefinition::kKey] = e.note;
  d.bytes[RcpRhythmDefinition::kGate] = e.gate;
  return d;
}

// Besides showing the texts, this settles towns_layout, which decides where the comment is read
// from.
void show_title_and_comment(Conversion& c) {
  const SeqHeader& in = c.seq_header;
  // The view runs to the end of the header, so a title without a zero byte is shown up to there.
  std::string_view title(reinterpret_cast<const char*>(&in.bytes[SeqHeader::kTitle]), SeqHeader::kSize - SeqHeader::kTitle);
  title = title.substr(0, title.find('\0'));
  c.report.show(msg::kTitle, {song(title)});

  for (int k = 0; k <= SeqHeader::kRhythmRecord; ++k) {
    std::uint8_t channel = in.at(SeqHeader::kTracks + SeqTrackRecord::kSize * static_cast<std::size_t>(k));
    // A single track record whose first byte is 17 to 254 is enough to choose the other layout.
    if (channel > 16 && channel != 0xFF) {
      c.report.always(msg::kTowns1);
      c.report.always(msg::kTowns2);
      c.towns_layout = true;
      break;
    }
  }
  c.report.show(msg::kColourReset);

  const std::size_t shown = c.towns_layout ? SeqHeader::kTownsComment : SeqHeader::kComment;
  for (std::size_t line = 0; line < 9; ++line) {
    if (line == 0)
      c.report.show(msg::kCommentStart);
    else
      c.report.show(msg::kCommentIndent, {num(' ')});
    std::string_view bytes(reinterpret_cast<const char*>(&in.bytes[shown + SeqHeader::kCommentLine * line]),
                           SeqHeader::kCommentLine);
    c.report.show(msg::kCommentLine, {song(bytes)});
  }
  c.report.show(msg::kCommentEnd);
}

// Writes the tracks in ascending order: 1 to 8 melody, 9 rhythm, 10 to 18 empty. Running out of
// event memory arrives as ConversionAbort and becomes a plain false.
bool convert_tracks(Conversion& c) {
  try {
    for (int track = 1; track <= 8; ++track) {
      c.report.set_place(track, 1);
      if (!convert_melody_track(c, track)) return false;
      c.report.set_place(0);
      c.report.show(msg::kProgressMark);
    }
    c.report.set_place(9);
    // The result is held so that the report's place is cleared before a failure returns.
    const bool rhythm = build_rhythm_track(c);
    c.report.set_place(0);
    if (!rhythm) return false;
    if (!c.out.write_empty_tracks(10, 18)) return false;
  } catch (const ConversionAbort&) {
    return false;
  }
  return true;
}

}  // namespace

bool convert_song_header(Conversion& c) {
  SeqHeader& in = c.seq_header;
  if (!c.in.read(in)) {
    // The failed read took every byte there was.
    c.report.error(msg::kSongTooShort, {name(c.input_name), num(c.in.offset())});
    return false;
  }
  if (std::memcmp(in.bytes.data(), "SEQ", SeqHeader::kMagicSize) != 0) {
    c.report.error(msg::kNotSeqFile, {name(c.input_name)});
    return false;
  }
  show_title_and_comment(c);

  int tempo = output_tempo(in.at(SeqHeader::kTimebase), in.at(SeqHeader::kTempo), c.options.timebase_for_midifile);
  // The tempo is worked out as an int because the header has only a byte for it: 300 is written as
  // 255 and 0 as 1, each with a warning that gives both values.
  int limited = tempo < 1 ? 1 : tempo > 255 ? 255 : tempo;
  if (limited != tempo) c.report.warning(msg::kTempoLimited, {num(tempo), num(limited)});

  const auto defs = provisional_definitions(c.rhythm_table);
  SongHeaderFields f{in.field<SeqHeader::kTitle, SeqHeader::kTitleSize>(),
                     in.field<SeqHeader::kComment, SeqHeader::kCommentSize>(),
                     in.at(SeqHeader::kTimebase),
                     static_cast<std::uint8_t>(limited),
                     in.at(SeqHeader::kBeatNumerator),
                     in.at(SeqHeader::kBeatDenominator),
                     in.at(SeqHeader::kKeyIndex),
                     defs};
  // Kept in the Conversion because convert_song later replaces its rhythm definitions and writes
  // it again.
  c.rcp_header = build_rcp_header(f);
  return c.out.write(c.rcp_header) && c.out.flush();
}

bool convert_song(Conversion& c) {
  try {
    if (!convert_song_header(c)) return false;
    c.report.show(msg::kProgressDots);
    c.report.show(msg::kProgressMark);
    auto count = [&c](const std::array<std::uint8_t, 12>& instruments) {
      count_instrument_usage(c.rhythm_table, instruments);
    };
    // Must be set before the patterns are loaded, since the loader gets the limit through the
    // store.
    c.patterns.memory_limit = c.options.pattern_memory_limit;
    if (!load_rhythm_patterns(c.in, c.report, c.patterns, count)) {
      c.report.error(msg::kPatternLoadFailed);
      return false;
    }
    init_partial_templates(c);
    if (!convert_tracks(c)) return false;
    // Reached only when all the tracks have been written.
    c.report.show(msg::kFinished);
  } catch (const std::bad_alloc&) {
    c.report.always(msg::kOutOfMemory);
    return false;
  }
  // Has to wait until the tracks are done: the table stays in file order up to here, and its first
  // entries afterwards are the ones that go into the header.
  choose_rhythm_definitions(c.rhythm_table);
  for (std::size_t i = 0; i < RcpHeader::kRhythmDefinitionCount; ++i)
    c.rcp_header.put_rhythm_definition(i, final_definition(c.rhythm_table[i]));
  return c.out.rewrite_header(c.rcp_header, false);
}

}  // namespace sqrp
