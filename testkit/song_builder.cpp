/*
 * Assembles song files for tests from a header edited in place, patterns, track events and a
 * rhythm sequence. The constructor fills in a usable header, callers then overwrite fields and
 * fill the sections, and bytes() joins everything in file order with the end records added. Raw
 * sections go in untouched, which allows malformed songs.
 */
#include "song_builder.h"

#include "seq/seq_records.h"

namespace testkit {

using sqrp::SeqHeader;
using sqrp::SeqTrackRecord;

namespace {
// The record that ends a pattern, the one that ends the pattern section, and
// the entry that ends the rhythm sequence.
const Bytes kPatternEnd("\x80\0\0\0\0\0", 6);
// The explicit sizes keep the zero bytes, at which a plain literal would be cut off.
const Bytes kSectionEnd("\xFF\0\0\0\0\0", 6);
const Bytes kSequenceEnd("\xFF\0", 2);
}  // namespace

Bytes step_record(const std::array<std::uint8_t, 12>& levels, std::uint8_t step) {
  std::uint64_t n = 0;
  // Twelve levels of 3 bits make 36 bits, the first level highest: 4 bits go into byte 0 and 32
  // into the next four. Levels 6, 4 and then zeros give 0D 00 00 00 00. A level above 7 loses its
  // upper bits.
  for (std::size_t i = 0; i < 12; ++i) n = n << 3 | (levels[i] & 7u);
  Bytes r(sqrp::SeqPatternStep::kSize, '\0');
  r[0] = static_cast<char>((n >> 32) & 0x0F);
  r[1] = static_cast<char>((n >> 24) & 0xFF);
  r[2] = static_cast<char>((n >> 16) & 0xFF);
  r[3] = static_cast<char>((n >> 8) & 0xFF);
  r[4] = static_cast<char>(n & 0xFF);
  r[sqrp::SeqPatternStep::kStep] = static_cast<char>(step);
  return r;
}

Bytes ev(std::uint8_t code, std::uint8_t step, std::uint8_t p0, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3,
         std::uint8_t b6, std::uint8_t b7) {
  const std::uint8_t b[sqrp::SeqEvent::kSize] = {code, step, p0, p1, p2, p3, b6, b7};
  return Bytes(reinterpret_cast<const char*>(b), sizeof b);
}

std::size_t SeqSong::track_field(int k, std::size_t field) {
  return SeqHeader::kTracks + SeqTrackRecord::kSize * static_cast<std::size_t>(k) + field;
}

SeqSong::SeqSong() : header(SeqHeader::kSize, '\0') {
  set_text(SeqHeader::kMagic, "SEQ");
  set(SeqHeader::kTimebase, 48);
  set(SeqHeader::kTempo, 120);
  set(SeqHeader::kBeatNumerator, 4);
  set(SeqHeader::kBeatDenominator, 4);
  for (int k = 0; k < 8; ++k) set(track_field(k, SeqTrackRecord::kChannel), static_cast<std::uint8_t>(k + 1));
  set(track_field(SeqHeader::kRhythmRecord, SeqTrackRecord::kChannel), 10);
}

void SeqSong::set_text(std::size_t offset, std::string_view text) {
  // Nothing is padded or cut to the field, so a long text runs into the following fields; at()
  // throws only past the end of the header.
  for (std::size_t i = 0; i < text.size(); ++i) header.at(offset + i) = text[i];
}

Bytes SeqSong::bytes() const {
  Bytes out = header;
  // Raw patterns replace the section end too, so they must bring their own.
  if (raw_patterns) {
    out += *raw_patterns;
  } else {
    for (const Pattern& p : patterns) {
      out.append(reinterpret_cast<const char*>(p.instruments.data()), p.instruments.size());
      for (const PatternStep& s : p.steps) out += step_record(s.levels, s.step);
      out += kPatternEnd;
    }
    out += kSectionEnd;
  }
  // An empty track still gets its end event, so eight tracks are always present.
  for (const Bytes& t : tracks) out += t + ev(0xFF);
  if (raw_after_tracks) {
    out += *raw_after_tracks;
  } else {
    for (auto [n, v] : sequence) {
      out += static_cast<char>(n);
      out += static_cast<char>(v);
    }
    out += kSequenceEnd;
  }
  return out;
}

}  // namespace testkit
