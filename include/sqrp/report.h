// Where messages go. The core's conversions and the command line report
// through a Report; what shows the messages (a console, memory for a
// batch, api::Message for a library's caller) is the sink given to it.
#pragma once
#include <functional>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "sqrp/messages.h"
#include "sqrp/sqrp.h"

namespace sqrp {

// An argument of a message: a number, a file name (passed as it is), song
// text (Shift-JIS from the song file), or a pointer. The public interface's
// own type, so that messages pass through it as they are.
using MsgArg = api::Argument;
inline MsgArg num(long long v) { return {MsgArg::Type::number, v, {}}; }
inline MsgArg name(std::string_view s) { return {MsgArg::Type::name, 0, s}; }
inline MsgArg song(std::string_view s) { return {MsgArg::Type::song_text, 0, s}; }
inline MsgArg ptr(const void* p) {
  return {MsgArg::Type::pointer, static_cast<long long>(reinterpret_cast<std::uintptr_t>(p)), {}};
}
// The pointer a pointer argument holds.
inline const void* pointer_of(const MsgArg& a) {
  return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a.number));
}

// The arguments of one message: a braced list at the call, or an array.
class MsgArgs {
 public:
  MsgArgs() = default;
  // The list lives until the end of the call it is written in, as long as
  // any message takes.
  MsgArgs(std::initializer_list<MsgArg> list) : args_(std::data(list), list.size()) {}
  MsgArgs(std::span<const MsgArg> args) : args_(args) {}
  const MsgArg* begin() const { return args_.data(); }
  const MsgArg* end() const { return args_.data() + args_.size(); }
  std::size_t size() const { return args_.size(); }

 private:
  std::span<const MsgArg> args_;
};

// The printf-like formats of the messages, read and filled in here alone
// (src/report/message_format.cpp), for the library's texts and the console.
// A format holds %d, %x, %c, %p and %s, each with an optional 0 flag and a
// width, and %% for a per cent sign.
struct FormatPiece {
  std::string literal;   // the text before the conversion, %% read as %
  char conversion = 0;   // 'd', 'x', 'c', 'p', 's' (another letter shows itself); 0: none follows
  bool zero_pad = false;
  int width = 0;
};
// Reads the piece of `format` that begins at `at` into `piece` and returns
// where the next begins: after the last piece, format.size() and a piece
// with no conversion.
std::size_t read_format_piece(std::string_view format, std::size_t at, FormatPiece& piece);

// How a conversion shows its argument.
struct FieldStyle {
  // Song text decoded from code page 932 to UTF-8, its zero bytes left out;
  // false: its bytes as they are.
  bool utf8 = true;
  // File names with their control characters (C0, DEL and, in UTF-8, C1 and
  // the bidirectional controls) as \xNN or \u{NNNN}, so that a name shown
  // can neither move a terminal's cursor nor turn its text around.
  bool escape_names = false;
};
// Appends the conversion of `piece` (not its literal) for `arg`; a missing
// argument reads as 0 or "". append_any_field does it all; append_field
// writes the most frequent field, a byte in hex (the bytes of an event that
// cannot be read), without a call.
void append_any_field(std::string& out, const FormatPiece& piece, const MsgArg* arg, FieldStyle style);
inline void append_field(std::string& out, const FormatPiece& piece, const MsgArg* arg, FieldStyle style) {
  if (piece.conversion == 'x' && piece.zero_pad && piece.width == 2 && arg && arg->number >= 0 && arg->number < 256) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char digits[2] = {kHex[arg->number >> 4], kHex[arg->number & 15]};
    out.append(digits, 2);
    return;
  }
  append_any_field(out, piece, arg, style);
}
// A whole format filled in: each literal, then its conversion for the next argument.
void append_formatted(std::string& out, std::string_view format, MsgArgs args, FieldStyle style);

enum class Stream { out, err };

// What a message is, beyond the stream it goes to.
enum class Level { progress, notice, warning, error };
// Where in the song a message arose: the track (1-18) and the melody
// track's measure (from 1), 0 when none applies.
struct Place {
  int track = 0;
  int measure = 0;
};

struct ReportSink {
  // Shows one formatted message on a stream.
  std::function<void(Stream, const Message&, MsgArgs)> write;
  // Used instead of write when set: the message with its level and place.
  std::function<void(Level, Stream, const Message&, MsgArgs, Place)> write_detailed;
  // Waits for one key press; `prompt_shown` tells whether the last thing
  // written to standard output was the key prompt.
  std::function<void(bool prompt_shown)> wait_key;
};

class Report {
 public:
  explicit Report(ReportSink sink, bool messages_on = true) : sink_(std::move(sink)), messages_on_(messages_on) {}

  bool messages_on() const { return messages_on_; }
  void set_messages_on(bool on) { messages_on_ = on; }

  // Progress: standard output, silenced by -d.
  void show(const Message& m, MsgArgs args = {}) {
    if (messages_on_) put(Level::progress, Stream::out, m, args);
  }
  // Warnings and errors: standard error, always.
  void error(const Message& m, MsgArgs args = {}) { put(Level::error, Stream::err, m, args); }
  // Standard output whatever -d says.
  void always(const Message& m, MsgArgs args = {}) { put(Level::notice, Stream::out, m, args); }
  void write_failure() { error(msg::kWriteFailed); }
  // A warning about the song's data that does not stop the conversion.
  void warning(const Message& m, MsgArgs args = {}) {
    ++warnings_;
    put(Level::warning, Stream::err, m, args);
  }
  // A message made by another Report (a conversion's), shown here as it
  // was; warnings count here too.
  void relay(Level level, const Message& m, MsgArgs args) {
    if (level == Level::warning) ++warnings_;
    put(level, level == Level::progress || level == Level::notice ? Stream::out : Stream::err, m, args);
  }
  // Where the messages that follow arise.
  void set_place(int track, int measure = 0) { place_ = {track, measure}; }
  void set_measure(int measure) { place_.measure = measure; }
  // The pause after a data warning.
  void wait_for_key() {
    ++warnings_;
    if (sink_.wait_key) sink_.wait_key(prompt_shown_);
    prompt_shown_ = false;
  }
  // Data warnings so far: pauses and plain warnings.
  int warnings() const { return warnings_; }

 private:
  void put(Level level, Stream s, const Message& m, MsgArgs args) {
    // By its id: a message relayed from another Report (a conversion's) is a
    // copy, and its text may be another copy of the same literal.
    if (s == Stream::out) prompt_shown_ = m.id == msg::kPressKey.id;
    if (sink_.write_detailed)
      sink_.write_detailed(level, s, m, args, place_);
    else if (sink_.write)
      sink_.write(s, m, args);
  }

  ReportSink sink_;
  bool messages_on_;
  bool prompt_shown_ = false;
  int warnings_ = 0;
  Place place_;
};

// A handler whose messages end in a Report of its own: api::convert hands
// it each message of the conversion as it is (its arguments by reference),
// with no api::Message filled in for it, unless the messages are kept.
class ReportHandler : public api::MessageHandler {
 public:
  // A message of the conversion, as a Report shows it.
  virtual void report(Level level, const Message& m, MsgArgs args) = 0;
  // The conversion waits for a key.
  virtual void key_wait() = 0;
};

}  // namespace sqrp
