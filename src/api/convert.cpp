// The public entry point: one song converted in memory, with its messages
// as data.
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "api/kept_message.h"
#include "api/prepared_tables.h"
#include "api/song_info.h"
#include "convert/conversion.h"
#include "convert/song_midi.h"
#include "rcp/rcp_records.h"
#include "rcp/rcp_writer.h"
#include "sqrp/report.h"
#include "seq/seq_reader.h"
#include "sqrp/sqrp.h"
#include "tables/program_map.h"
#include "tables/default_rhythm_table.h"
#include "tables/rhythm_table.h"
#include "tables/text_mode.h"
#include "sqrp/text.h"

namespace sqrp::api {

namespace {

// Collects the messages of a conversion and hands each to the handler.
class Collector {
 public:
  Collector(Result& result, MessageHandler* handler, bool keep)
      : result_(result), handler_(handler), keep_(keep), direct_(keep ? nullptr : dynamic_cast<ReportHandler*>(handler)) {}

  ReportSink sink() {
    ReportSink s;
    s.write_detailed = [this](Level level, Stream, const sqrp::Message& m, MsgArgs args, Place place) {
      if (direct_) {
        count(level, place);
        direct_->report(level, m, args);
        return;
      }
      // One message object serves every call unless messages are kept: a
      // track of faults makes hundreds of thousands.
      Message& out = scratch_;
      out.kind = kind_of(level);
      out.id = m.id;
      out.format_ja = m.ja;
      out.format_en = m.en;
      out.args.assign(args.begin(), args.end());
      out.track = place.track;
      out.measure = place.measure;
      count(level, place);
      deliver();
    };
    s.wait_key = [this](bool) {
      // A key wait follows a fault of the data, on the track of the message before.
      ++track_warnings[last_track_];
      if (direct_) {
        direct_->key_wait();
        return;
      }
      Message& out = scratch_;
      out.kind = Kind::key_wait;
      out.id = out.format_ja = out.format_en = {};
      out.args.clear();  // its memory stays for the next message
      deliver();
    };
    return s;
  }

  api::TrackWarnings track_warnings{};

 private:
  // The track a message arose on, and its warning counted there.
  void count(Level level, Place place) {
    last_track_ = place.track >= 0 && static_cast<std::size_t>(place.track) < track_warnings.size()
                      ? static_cast<std::size_t>(place.track)
                      : 0;
    if (level == Level::warning) ++track_warnings[last_track_];
  }
  void deliver() {
    if (handler_) handler_->message(scratch_);
    if (keep_) result_.messages.push_back(kept(scratch_));
  }

  Result& result_;
  MessageHandler* handler_;
  bool keep_;
  // The handler, when its messages go straight to a Report.
  ReportHandler* direct_;
  Message scratch_;
  std::size_t last_track_ = 0;
};


// Parses the tables, with the message of the first that cannot be read.
bool parse_tables(std::string_view rhythm_text, const std::array<std::optional<std::string_view>, 8>& program_texts,
                  PreparedTables& out, Report& report) {
  for (std::size_t k = 0; k < program_texts.size(); ++k) {
    if (!program_texts[k]) continue;
    out.programs[k] = parse_program_map(read_as_text(*program_texts[k], kProgramTableTextLimit));
    if (!out.programs[k]) {
      report.error(msg::kProgramTableShort);
      return false;
    }
  }
  const RhythmTableText table = rhythm_table_text(read_as_text(rhythm_text, kRhythmTableTextLimit));
  for (int line : table.unmappable_lines) report.warning(msg::kRhythmTableUnmappable, {num(line)});
  ParsedRhythmTable parsed = parse_rhythm_table(table.text);
  if (parsed.bad_line != 0) {
    report.error(msg::kRhythmTableSyntax, {num(parsed.bad_line)});
    return false;
  }
  out.rhythm = parsed.table;
  return true;
}

OutputSink caller_output(ByteSink& sink) {
  OutputSink s;
  s.write = [&sink](std::span<const std::uint8_t> b) { return sink.write(b); };
  s.seek = [](std::uint64_t) { return false; };  // never asked for: write_at is given
  s.flush = [&sink] { return sink.flush(); };
  s.write_at = [&sink](std::uint64_t at, std::span<const std::uint8_t> b) { return sink.write_at(at, b); };
  return s;
}

// The request's rhythm table; without one, the bundled default, said so.
// An empty table is refused: it would leave every rhythm definition blank.
std::optional<std::string_view> rhythm_table_of(const Request& request, Report& report) {
  if (!request.rhythm_table) {
    report.always(msg::kRhythmTableBundled);
    return bundled_rhythm_table();
  }
  if (read_as_text(*request.rhythm_table, kRhythmTableTextLimit).find_first_not_of(" \t\n") == std::string::npos) {
    report.error(msg::kRhythmTableEmpty);
    return std::nullopt;
  }
  return request.rhythm_table;
}

void convert_into(const Request& request, Result& result, Report& report, const TrackWarnings& track_warnings) {
  PreparedTables parsed;
  const PreparedTables* tables = request.tables;
  if (!tables) {
    const std::optional<std::string_view> rhythm = rhythm_table_of(request, report);
    if (!rhythm || !parse_tables(*rhythm, request.program_tables, parsed, report)) return;
    tables = &parsed;
  }
  const Options& o = request.options;
  ConversionOptions co;
  static_cast<Options&>(co) = o;
  co.event_node_limit = request.limits.track_events;
  if (request.limits.rhythm_patterns < co.pattern_memory_limit) co.pattern_memory_limit = request.limits.rhythm_patterns;

  // Without a caller's sink the bytes are kept in the result; with one, a
  // copy is kept only for the MIDI file.
  std::vector<std::uint8_t> copy;
  std::vector<std::uint8_t>& image = request.rcp_sink ? copy : result.rcp;
  // Room for what the song's events become: as many bytes as it has, about
  // (the rhythm track may still outgrow it).
  if (!request.rcp_sink || o.smf) image.reserve(std::min(kLargestSong, request.song.size() + 16384));
  OutputSink sink = memory_output(image);
  if (request.rcp_sink) sink = o.smf ? tee_output(caller_output(*request.rcp_sink), std::move(sink))
                                     : caller_output(*request.rcp_sink);

  SeqReader reader(request.song);
  RcpWriter writer(std::move(sink), report);
  Conversion c(co, tables->rhythm, tables->programs, reader, writer, report, request.song_name);
  const bool converted = convert_song(c);
  fill_song_info(c, track_warnings, result.song);
  if (!converted) return;
  if (o.smf) {
    // The MIDI file is this converter's own addition: running out of memory
    // for it is an error of the run (standard error, even under -d), not the
    // DOS tool's notice.
    try {
      std::optional<smf::SmfPieces> midi = make_midi_file(image, report, request.song_name);
      if (!midi) return;
      result.midi = midi->joined();
    } catch (const std::bad_alloc&) {
      result.midi.clear();
      report.error(msg::kOutOfMemory);
      return;
    }
  }
  result.status = 0;
}

}  // namespace

Prepared::Prepared(Prepared&& other) noexcept
    : status(other.status), tables(std::exchange(other.tables, nullptr)), messages(std::move(other.messages)) {}
Prepared& Prepared::operator=(Prepared&& other) noexcept {
  if (this != &other) {
    delete tables;
    status = other.status;
    tables = std::exchange(other.tables, nullptr);
    messages = std::move(other.messages);
  }
  return *this;
}
Prepared::~Prepared() { delete tables; }

Prepared prepare_tables(std::string_view rhythm_table,
                        const std::array<std::optional<std::string_view>, 8>& program_tables) noexcept {
  Prepared p;
  try {
    Result scratch;
    Collector collector(scratch, nullptr, true);
    Report report(collector.sink());
    auto tables = std::make_unique<PreparedTables>();
    if (parse_tables(rhythm_table, program_tables, *tables, report)) {
      p.tables = tables.release();
      p.status = 0;
    }
    p.messages = std::move(scratch.messages);
  } catch (...) {
    p.status = 1;
    // The reason, if there is room for it.
    try {
      Message m;
      m.kind = Kind::notice;
      m.id = msg::kOutOfMemory.id;
      m.format_ja = msg::kOutOfMemory.ja;
      m.format_en = msg::kOutOfMemory.en;
      m.text_ja = std::string(m.format_ja);
      m.text_en = std::string(m.format_en);
      p.messages.push_back(std::move(m));
    } catch (...) {
    }
  }
  return p;
}

Result convert(const Request& request, MessageHandler* handler) noexcept {
  Result result;
  try {
    Collector collector(result, handler, request.keep_messages);
    Report report(collector.sink(), request.options.messages_on);
    try {
      convert_into(request, result, report, collector.track_warnings);
    } catch (const std::bad_alloc&) {
      report.always(msg::kOutOfMemory);
      result.status = 1;
    } catch (const std::exception& e) {
      report.error(msg::kInternalError, {name(e.what())});
      result.status = 1;
    }
    result.warnings = report.warnings();
  } catch (...) {
    // Not even the message could be kept.
    result.status = 1;
  }
  if (result.status != 0) result.midi.clear();
  return result;
}

std::string format_message(std::string_view format, std::span<const Argument> args) {
  std::string out;
  append_formatted(out, format, MsgArgs(args), FieldStyle{});
  return out;
}

std::string_view version() noexcept { return SQRP_VERSION; }

std::string_view default_rhythm_table() noexcept { return bundled_rhythm_table(); }

}  // namespace sqrp::api
