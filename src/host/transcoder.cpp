/*
 * Converts text between UTF-8 and code page 932 through iconv. Each direction opens its descriptor
 * on the first text that is not empty and keeps it in a heap-held Converters, which closes it at
 * the end. Both directions share one loop that works through a fixed buffer, and the free
 * functions take the same path on a temporary object.
 */
#include "host/transcoder.h"

#include <iconv.h>

#include <memory>
#include <string>

namespace sqrp::platform {

struct Transcoder::Converters {
  struct Direction {
    // The value iconv_open returns on failure, so it also marks a descriptor that needs no
    // closing.
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    // Set before the open, so a host that lacks the converter is asked only once.
    bool tried = false;
  };
  Direction to_cp932, to_utf8;
  Converters() = default;
  // A copy would close the same descriptors twice.
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() {
    for (Direction* d : {&to_cp932, &to_utf8})
      if (d->cd != reinterpret_cast<iconv_t>(-1)) iconv_close(d->cd);
  }
};

namespace {

// Converts with iconv; a byte that cannot be converted becomes `bad`.
std::string convert(iconv_t cd, std::string_view text, std::string_view bad) {
  std::string out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char buf[1024];
  while (in_left > 0) {
    char* o = buf;
    std::size_t o_left = sizeof buf;
    std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, static_cast<std::size_t>(o - buf));
    // E2BIG only means that buf is full, and the next pass goes on where this one stopped. Any
    // other error skips one byte, so a three-byte UTF-8 character that iconv refuses leaves three
    // marks.
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out.append(bad);
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

}  // namespace

// Defined here because unique_ptr needs the complete Converters to delete it.
Transcoder::Transcoder() = default;
Transcoder::~Transcoder() = default;
Transcoder::Transcoder(Transcoder&&) noexcept = default;
Transcoder& Transcoder::operator=(Transcoder&&) noexcept = default;

std::string Transcoder::utf8_to_cp932(std::string_view text) {
  if (text.empty()) return {};
  if (!converters_) converters_ = std::make_unique<Converters>();
  auto& d = converters_->to_cp932;
  if (!d.tried) {
    d.tried = true;
    d.cd = iconv_open("CP932", "UTF-8");
  }
  if (d.cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  return convert(d.cd, text, "?");
}

std::string Transcoder::cp932_to_utf8(std::string_view text) {
  if (text.empty()) return {};
  if (!converters_) converters_ = std::make_unique<Converters>();
  auto& d = converters_->to_utf8;
  if (!d.tried) {
    d.tried = true;
    d.cd = iconv_open("UTF-8", "CP932");
  }
  if (d.cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  return convert(d.cd, text, "\xEF\xBF\xBD");
}

std::string utf8_to_cp932(std::string_view text) { return Transcoder().utf8_to_cp932(text); }
std::string cp932_to_utf8(std::string_view text) { return Transcoder().cp932_to_utf8(text); }

}  // namespace sqrp::platform
