#include "run/song_conversion.h"

#include <array>
#include <optional>
#include <string_view>

#include "run/table_search.h"

namespace sqrp {

void ReportRelay::message(const api::Message& m) {
  if (m.kind == api::Kind::key_wait) {
    key_wait();
    return;
  }
  Level level = Level::error;
  switch (m.kind) {
    case api::Kind::progress: level = Level::progress; break;
    case api::Kind::notice: level = Level::notice; break;
    case api::Kind::warning: level = Level::warning; break;
    case api::Kind::error:
    case api::Kind::key_wait: break;
  }
  report(level, Message{m.format_ja, m.format_en, m.id}, MsgArgs(std::span<const MsgArg>(m.args)));
}

void ReportRelay::report(Level level, const Message& m, MsgArgs args) {
  if (finished_ && m.id == msg::kFinished.id) {
    *finished_ = true;
    return;
  }
  report_.relay(level, m, args);
}

SongConversion convert_song_bytes(const Options& o, const Session& session, std::span<const std::uint8_t> song,
                                  const std::string& input_name, Report& report, api::ByteSink* sink,
                                  const api::PreparedTables* tables, platform::NameLookup* names) {
  SongConversion out;
  report.show(msg::kConversionStart);
  ReportRelay relay(report, &out.finished);
  std::optional<api::Prepared> prepared;
  if (!tables) {
    std::optional<std::string> rhythm = load_rhythm_table_text(o, report, names, input_name);
    if (!rhythm) return out;
    std::array<std::optional<std::string_view>, 8> programs;
    for (std::size_t k = 0; k < programs.size(); ++k)
      if (session.program_texts[k]) programs[k] = *session.program_texts[k];
    prepared = api::prepare_tables(*rhythm, programs);
    for (const api::Message& m : prepared->messages) relay.message(m);
    if (prepared->status != 0) return out;
    tables = prepared->tables;
  }
  api::Request request;
  request.song = song;
  request.song_name = input_name;
  request.tables = tables;
  request.options = o;
  request.limits = o.limits;
  request.rcp_sink = sink;
  request.keep_messages = false;
  api::Result r = api::convert(request, &relay);
  out.ok = r.status == 0;
  out.rcp = std::move(r.rcp);
  out.midi = std::move(r.midi);
  return out;
}

}  // namespace sqrp
