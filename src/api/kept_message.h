// What the public entry points share in handing messages out: the kind of a
// report's level, and a message made to own the texts its arguments show,
// so that it outlives the conversion that made it.
#pragma once
#include <memory>
#include <string>
#include <utility>

#include "sqrp/report.h"
#include "sqrp/sqrp.h"

namespace sqrp::api {

inline Kind kind_of(Level level) {
  switch (level) {
    case Level::progress: return Kind::progress;
    case Level::notice: return Kind::notice;
    case Level::warning: return Kind::warning;
    case Level::error: break;
  }
  return Kind::error;
}

// `m` with its argument texts copied into storage of its own and, but for a
// key wait, its texts in both languages.
inline Message kept(Message m) {
  std::string texts;
  for (const Argument& a : m.args) texts += a.text;
  if (!texts.empty()) {
    auto storage = std::make_shared<const std::string>(std::move(texts));
    std::size_t at = 0;
    for (Argument& a : m.args) {
      const std::size_t n = a.text.size();
      a.text = std::string_view(*storage).substr(at, n);
      at += n;
    }
    m.storage = std::move(storage);
  }
  if (m.kind != Kind::key_wait) {
    m.text_ja = format_message(m.format_ja, m.args);
    m.text_en = format_message(m.format_en, m.args);
  }
  return m;
}

}  // namespace sqrp::api
