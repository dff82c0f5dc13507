// Where the messages of one conversion go. Format code reports through a
// Report; what shows the messages (a console, memory for a batch) is the
// sink given to it.
#pragma once
#include <functional>
#include <initializer_list>
#include <string_view>

#include "report/messages.h"

namespace sqrp {

// An argument of a message: a number, a file name (passed as it is), song
// text (Shift-JIS from the song file), or a pointer.
struct MsgArg {
  enum class Kind { number, name, song, pointer };
  Kind kind;
  long long number = 0;
  std::string_view text;
  const void* pointer = nullptr;
};
inline MsgArg num(long long v) { return {MsgArg::Kind::number, v, {}, nullptr}; }
inline MsgArg name(std::string_view s) { return {MsgArg::Kind::name, 0, s, nullptr}; }
inline MsgArg song(std::string_view s) { return {MsgArg::Kind::song, 0, s, nullptr}; }
inline MsgArg ptr(const void* p) { return {MsgArg::Kind::pointer, 0, {}, p}; }

using MsgArgs = std::initializer_list<MsgArg>;

enum class Stream { out, err };

struct ReportSink {
  // Shows one formatted message on a stream.
  std::function<void(Stream, const Message&, MsgArgs)> write;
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
    if (messages_on_) put(Stream::out, m, args);
  }
  // Warnings and errors: standard error, always.
  void error(const Message& m, MsgArgs args = {}) { put(Stream::err, m, args); }
  // Standard output whatever -d says.
  void always(const Message& m, MsgArgs args = {}) { put(Stream::out, m, args); }
  void write_failure() { error(msg::kWriteFailed); }
  // A warning about the song's data that does not stop the conversion.
  void warning(const Message& m, MsgArgs args = {}) {
    ++warnings_;
    error(m, args);
  }
  // The pause after a data warning.
  void wait_for_key() {
    ++warnings_;
    if (sink_.wait_key) sink_.wait_key(prompt_shown_);
    prompt_shown_ = false;
  }
  // Data warnings so far: pauses and plain warnings.
  int warnings() const { return warnings_; }

 private:
  void put(Stream s, const Message& m, MsgArgs args) {
    if (s == Stream::out) prompt_shown_ = &m == &msg::kPressKey;
    if (sink_.write) sink_.write(s, m, args);
  }

  ReportSink sink_;
  bool messages_on_;
  bool prompt_shown_ = false;
  int warnings_ = 0;
};

}  // namespace sqrp
