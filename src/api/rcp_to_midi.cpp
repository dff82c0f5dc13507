// The public entry point for RCP-family songs: the song read, its control
// files turned into a lead-in, the MIDI file rendered, and what could not
// be played said once per kind of event.
#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "api/kept_message.h"
#include "sqrp/report.h"
#include "smf/control_files.h"
#include "smf/family_reader.h"
#include "smf/family_render.h"
#include "smf/family_song.h"
#include "sqrp/sqrp.h"
#include "sqrp/text.h"

namespace sqrp::api {

namespace {

// report_issues indexes kRcpIssues by the numeric value of a FamilyIssue. This check catches a
// missing or extra message at build time, but not a wrong order: the messages must stand in the
// order of the enumerators.
static_assert(std::size(msg::kRcpIssues) == smf::kFamilyIssueCount, "one message for every kind of issue");

// Hands each message to the handler and keeps it, with its own texts, when asked.
class Messages {
 public:
  Messages(std::vector<Message>& into, MessageHandler* handler, bool keep) : kept_(into), handler_(handler), keep_(keep) {}
  // The returned sink captures this object's address, so the Messages object must stay alive and
  // in place for as long as a Report uses the sink.
  ReportSink sink() {
    ReportSink s;
    s.write_detailed = [this](Level level, Stream, const sqrp::Message& m, MsgArgs args, Place place) {
      Message out;
      out.kind = kind_of(level);
      out.id = m.id;
      out.format_ja = m.ja;
      out.format_en = m.en;
      out.args.assign(args.begin(), args.end());
      out.track = place.track;
      // The handler is called before kept() takes the message over. At this point text_ja and
      // text_en have not been filled in here; the handler gets the formats and the arguments.
      if (handler_) handler_->message(out);
      if (keep_) kept_.push_back(kept(std::move(out)));
    };
    return s;
  }

 private:
  std::vector<Message>& kept_;
  MessageHandler* handler_;
  bool keep_;
};

RcpFamilyKind public_kind(smf::FamilyKind k) {
  switch (k) {
    case smf::FamilyKind::rcp: return RcpFamilyKind::rcp;
    case smf::FamilyKind::r36: return RcpFamilyKind::r36;
    case smf::FamilyKind::g36: return RcpFamilyKind::g36;
    case smf::FamilyKind::cm6: return RcpFamilyKind::cm6_control_file;
    case smf::FamilyKind::gsd: return RcpFamilyKind::gsd_control_file;
    case smf::FamilyKind::unknown: break;
  }
  return RcpFamilyKind::unknown;
}

std::string as_string(smf::FamilyBytes b) { return std::string(b.begin(), b.end()); }

constexpr std::array<std::string_view, smf::kControlSlots> kSlotNames = {"CM6", "GSD", "GSD B"};

// Codes as the sequencer's manuals write them.
std::string code_text(smf::FamilyIssue issue, int code) {
  // A negative code stands for no single value: the two issues about data bytes and keys show the
  // whole range instead, the others an empty text.
  if (code < 0) return issue == smf::FamilyIssue::data_byte_dropped || issue == smf::FamilyIssue::key_out_of_range
                           ? "00-7F"
                           : "";
  const char digits[] = "0123456789ABCDEF";
  // Only the low eight bits show, as two digits: 155 gives 155 >> 4 = 9 and 155 & 15 = 11, so
  // "9B".
  return {digits[code >> 4 & 15], digits[code & 15]};
}

// Says which messages take the code as their first argument. It must agree with the formats in
// kRcpIssues, since the code moves count, track and offset one place along.
bool takes_code(smf::FamilyIssue i) {
  using I = smf::FamilyIssue;
  return i == I::undefined_code || i == I::timeless_code || i == I::data_byte_dropped || i == I::not_in_midi ||
         i == I::exclusive_too_long || i == I::exclusive_empty || i == I::unmatched_repeat;
}

void report_issues(const smf::FamilyTally& tally, Report& report) {
  for (const smf::FamilyTally::Entry& e : tally.entries()) {
    const sqrp::Message& m = msg::kRcpIssues[static_cast<std::size_t>(e.issue)];
    report.set_place(e.track);
    if (takes_code(e.issue)) {
      const std::string code = code_text(e.issue, e.code);
      report.warning(m, {name(code), num(e.count), num(e.track), num(e.offset)});
    } else {
      report.warning(m, {num(e.count), num(e.track), num(e.offset)});
    }
  }
  // Takes the place back to 0, so that a later message is not put down to the last entry's track.
  report.set_place(0);
}

// The control tracks of the files the song names and the caller found.
std::vector<smf::ControlTrack> control_tracks(const smf::FamilySong& s, const RcpRequest& request, Report& report) {
  // Both arrays are indexed by slot. A slot that is skipped below keeps its empty messages, and
  // that is how the assembly after the loop knows to leave it out.
  std::array<smf::ControlMessages, smf::kControlSlots> found;
  std::array<std::string, smf::kControlSlots> names;
  for (std::size_t slot = 0; slot < smf::kControlSlots; ++slot) {
    names[slot] = as_string(smf::control_file_name(s.control_names[slot]));
    if (names[slot].empty()) continue;
    // The arguments are passed as a span over this array, so it needs a name and must live until
    // the last warning of this round.
    const std::array<MsgArg, 2> list{name(kSlotNames[slot]), song(names[slot])};
    const MsgArgs args{std::span<const MsgArg>(list)};
    if (!request.control_files) {
      report.warning(msg::kControlFileOff, args);
      continue;
    }
    const auto given = std::find_if(request.control_file_bytes.begin(), request.control_file_bytes.end(),
                                    [&](const ControlFileBytes& c) { return static_cast<std::size_t>(c.slot) == slot; });
    if (given == request.control_file_bytes.end()) {
      report.warning(msg::kControlFileMissing, args);
      continue;
    }
    smf::ControlMessages m = slot == 0 ? smf::cm6_messages(given->bytes) : smf::gsd_messages(given->bytes);
    switch (m.problem) {
      // Here continue goes on with the next slot of the for loop, so a file with a problem costs
      // one warning and is not stored in found. The break below leaves only the switch.
      case smf::ControlProblem::not_control_file: report.warning(msg::kControlFileNotControl, args); continue;
      case smf::ControlProblem::too_short: report.warning(msg::kControlFileTooShort, args); continue;
      case smf::ControlProblem::data_byte: report.warning(msg::kControlFileDataByte, args); continue;
      case smf::ControlProblem::none: break;
    }
    // These two findings only warn; the file's messages are still used.
    if (m.odd_model) report.warning(msg::kControlFileOddModel, args);
    if (m.short_tail) report.warning(msg::kControlFileShortTail, args);
    found[slot] = std::move(m);
  }
  std::vector<smf::ControlTrack> tracks;
  // Port A: the GS setup, then the MT-32 one; a port-B GS setup in a track of its own.
  smf::ControlTrack a;
  for (std::size_t slot : {std::size_t{1}, std::size_t{0}}) {
    if (found[slot].messages.empty()) continue;
    // With both files present the track's name joins theirs with a space, slot 1 first: "A.GSD
    // B.CM6".
    if (!a.name.empty()) a.name.push_back(' ');
    a.name.insert(a.name.end(), names[slot].begin(), names[slot].end());
    a.messages.insert(a.messages.end(), found[slot].messages.begin(), found[slot].messages.end());
  }
  if (!a.messages.empty()) tracks.push_back(std::move(a));
  if (!found[2].messages.empty()) {
    smf::ControlTrack b;
    b.name.assign(names[2].begin(), names[2].end());
    b.port = 1;
    b.messages = std::move(found[2].messages);
    tracks.push_back(std::move(b));
  }
  return tracks;
}

// Status becomes 0 only on the last line, so an early return leaves it as it was. The kind is set
// before the checks, so the caller learns it for a refused file too. One tally runs through
// reading and rendering.
void play_into(const RcpRequest& request, RcpResult& result, Report& report) {
  smf::FamilyTally tally;
  const smf::FamilySong song = smf::read_family_song(request.song, tally);
  result.kind = public_kind(song.kind);
  if (song.kind == smf::FamilyKind::cm6 || song.kind == smf::FamilyKind::gsd) {
    report.error(msg::kRcpNotASong, {name(request.song_name), name(song.kind == smf::FamilyKind::cm6 ? "CM6" : "GSD")});
    return;
  }
  if (!smf::is_family_song(song.kind)) {
    report.error(msg::kRcpUnreadable, {name(request.song_name)});
    return;
  }
  std::vector<smf::ControlTrack> controls = control_tracks(song, request, report);
  std::int64_t lead_in = 0;
  if (!controls.empty()) {
    lead_in = smf::place_control_tracks(controls, song.division, song.tempo, song.numerator, song.denominator);
    if (lead_in > smf::kLeadInLimit) {
      report.warning(msg::kControlLeadInTooLong);
      // The tracks and their lead-in go together: the song is still rendered, without any setup
      // and with no time added before it.
      controls.clear();
      lead_in = 0;
    }
  }
  // The smaller value is taken while both are unsigned, and only then made signed. Cast first, the
  // largest std::size_t would become -1 and win the comparison.
  const std::int64_t limit = static_cast<std::int64_t>(
      std::min<std::size_t>(request.played_event_limit, static_cast<std::size_t>(smf::kFamilyEventsPerSong)));
  result.midi = smf::render_family_song(song, controls, lead_in, limit, tally);
  // Must follow the rendering, which adds its own entries to the tally.
  report_issues(tally, report);
  result.status = 0;
}

}  // namespace

RcpFamilyInfo rcp_family_info(std::span<const std::uint8_t> bytes) noexcept {
  RcpFamilyInfo info;
  try {
    smf::FamilyTally tally;
    const smf::FamilySong song = smf::read_family_song(bytes, tally);
    // The kind is taken from the bytes themselves, while is_song follows from the song as read.
    // For anything but a song the loop below does not run, and control_files stays empty.
    info.kind = public_kind(smf::family_kind(bytes));
    info.is_song = smf::is_family_song(song.kind);
    for (std::size_t slot = 0; slot < smf::kControlSlots && info.is_song; ++slot) {
      const std::string n = as_string(smf::control_file_name(song.control_names[slot]));
      if (!n.empty()) info.control_files.push_back({static_cast<ControlFileSlot>(slot), n, text::cp932_to_utf8(n)});
    }
  } catch (...) {
    // A failure halfway must not leave a partial list of names; kind and is_song keep what they
    // had been given by then.
    info.control_files.clear();
  }
  return info;
}

RcpResult rcp_to_midi(const RcpRequest& request, MessageHandler* handler) noexcept {
  RcpResult result;
  try {
    // Declared before the report, and so destroyed after it, because the report's sink points into
    // this object.
    Messages messages(result.messages, handler, request.keep_messages);
    Report report(messages.sink());
    // The inner try handles failures while the report can still tell of them. The outer one takes
    // what is left: a failure in setting up the sink, an exception of another type, or a second
    // failure while the first is being reported, since keeping a message allocates too.
    try {
      play_into(request, result, report);
    } catch (const std::bad_alloc&) {
      result.midi.clear();
      report.error(msg::kOutOfMemory);
      result.status = 1;
    } catch (const std::exception& e) {
      report.error(msg::kInternalError, {name(e.what())});
      result.status = 1;
    }
    result.warnings = report.warnings();
  } catch (...) {
    result.status = 1;
  }
  // Covers each way of failing, early returns included: a result with a nonzero status carries no
  // MIDI bytes.
  if (result.status != 0) result.midi.clear();
  return result;
}

}  // namespace sqrp::api
