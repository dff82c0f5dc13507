// The C interface of the WebAssembly build: one conversion per call, its
// RCP and MIDI bytes and its messages (as JSON) read back through a handle.
// The page's worker writes the inputs into the module's memory, calls
// sqrp_convert, reads the outputs and frees the handle.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "sqrp/sqrp.h"

namespace {

// A song whose every event is faulty makes a message per event: the JSON
// keeps the first ones and says how many were left out.
constexpr std::size_t kMaxJsonMessages = 2000;

// Option flags, in the order of the DOS command line's letters.
enum Flag : unsigned {
  kFb01 = 1u << 0,        // -b
  kMt32 = 1u << 1,        // -m
  kTx = 1u << 2,          // -t
  kMidifileTempo = 1u << 3,  // -c
  kNoUserExclusive = 1u << 4,  // -x
  kSmf = 1u << 5,         // --smf
};

struct Handle {
  sqrp::api::Result result;
  std::string json;
};

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

const char* kind_name(sqrp::api::Kind k) {
  switch (k) {
    case sqrp::api::Kind::progress: return "progress";
    case sqrp::api::Kind::notice: return "notice";
    case sqrp::api::Kind::warning: return "warning";
    case sqrp::api::Kind::error: return "error";
    case sqrp::api::Kind::key_wait: return "key_wait";
  }
  return "error";
}

// The song's own text of a message whose one argument is song text (the
// title, a comment line), decoded to UTF-8 without the console's colours.
std::string song_text_of(const sqrp::api::Message& m) {
  if (m.args.size() != 1 || m.args[0].type != sqrp::api::Argument::Type::song_text) return {};
  return sqrp::api::format_message("%s", m.args);
}

// Writes each message into the JSON as the conversion makes it, up to
// kMaxJsonMessages, and keeps the song's title and comment; the result then
// holds no copy of the messages.
class JsonMessages : public sqrp::api::MessageHandler {
 public:
  void message(const sqrp::api::Message& m) override {
    try {
      if (m.id == "title") title_ = song_text_of(m);
      if (m.id == "comment_line") {
        if (comment_lines_++) comment_ += '\n';
        comment_ += song_text_of(m);
      }
      if (written_ == kMaxJsonMessages) {
        ++omitted_;
        return;
      }
      if (written_++) list_ += ',';
      list_ += "{\"kind\":\"";
      list_ += kind_name(m.kind);
      list_ += "\",\"id\":";
      append_json_string(list_, m.id);
      list_ += ",\"text_ja\":";
      append_json_string(list_, m.kind == sqrp::api::Kind::key_wait ? "" : sqrp::api::format_message(m.format_ja, m.args));
      list_ += ",\"text_en\":";
      append_json_string(list_, m.kind == sqrp::api::Kind::key_wait ? "" : sqrp::api::format_message(m.format_en, m.args));
      list_ += ",\"track\":" + std::to_string(m.track) + ",\"measure\":" + std::to_string(m.measure) + '}';
    } catch (const std::bad_alloc&) {
      ++omitted_;  // a handler must not throw: the message is left out
    }
  }

  std::string json(const sqrp::api::Result& r) const {
    std::string out = "{\"status\":" + std::to_string(r.status) + ",\"warnings\":" + std::to_string(r.warnings);
    out += ",\"messages\":[" + list_ + "],\"omitted\":" + std::to_string(omitted_) + ",\"title\":";
    append_json_string(out, title_);
    out += ",\"comment\":";
    append_json_string(out, comment_);
    out += '}';
    return out;
  }

 private:
  std::string list_, title_, comment_;
  std::size_t written_ = 0, omitted_ = 0, comment_lines_ = 0;
};

std::string_view view(const char* p, std::size_t n) { return p ? std::string_view(p, n) : std::string_view(); }

}  // namespace

extern "C" {

void* sqrp_alloc(std::size_t n) { return std::malloc(n ? n : 1); }
void sqrp_free(void* p) { std::free(p); }

const char* sqrp_version() {
  static const std::string v(sqrp::api::version());
  return v.c_str();
}

// Converts one song. `programs` holds 16 words: the address and the length
// of the program table of each melody track 1-8, address 0 for none. The
// name is how messages name the song. Returns null only when not even the
// handle could be made.
Handle* sqrp_convert(const std::uint8_t* song, std::size_t song_size, const char* name, std::size_t name_size,
                     const char* rhythm, std::size_t rhythm_size, const std::uint32_t* programs, unsigned flags) {
  Handle* h = new (std::nothrow) Handle;
  if (!h) return nullptr;
  try {
    sqrp::api::Request q;
    q.song = std::span<const std::uint8_t>(song, song ? song_size : 0);
    if (name && name_size) q.song_name = std::string(name, name_size);
    q.rhythm_table = view(rhythm, rhythm_size);
    for (std::size_t k = 0; k < 8 && programs; ++k) {
      const std::uint32_t address = programs[2 * k], size = programs[2 * k + 1];
      if (address != 0)
        q.program_tables[k] = std::string_view(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(address)), size);
    }
    q.options.skip_fb01 = (flags & kFb01) != 0;
    q.options.skip_mt32 = (flags & kMt32) != 0;
    q.options.skip_tx = (flags & kTx) != 0;
    q.options.timebase_for_midifile = (flags & kMidifileTempo) != 0;
    q.options.no_user_exclusive = (flags & kNoUserExclusive) != 0;
    q.options.smf = (flags & kSmf) != 0;
    q.keep_messages = false;
    JsonMessages messages;
    h->result = sqrp::api::convert(q, &messages);
    h->json = messages.json(h->result);
  } catch (const std::bad_alloc&) {
    // The messages did not fit beside the song's bytes.
    h->result = sqrp::api::Result{};
    h->json = "{\"status\":1,\"warnings\":0,\"messages\":[],\"omitted\":0,\"title\":\"\",\"comment\":\"\",\"out_of_memory\":true}";
  }
  return h;
}

int sqrp_result_status(const Handle* h) { return h->result.status; }
const std::uint8_t* sqrp_result_rcp(const Handle* h) { return h->result.rcp.data(); }
std::size_t sqrp_result_rcp_size(const Handle* h) { return h->result.rcp.size(); }
const std::uint8_t* sqrp_result_midi(const Handle* h) { return h->result.midi.data(); }
std::size_t sqrp_result_midi_size(const Handle* h) { return h->result.midi.size(); }
const char* sqrp_result_json(const Handle* h) { return h->json.data(); }
std::size_t sqrp_result_json_size(const Handle* h) { return h->json.size(); }
void sqrp_result_free(Handle* h) { delete h; }

}  // extern "C"
