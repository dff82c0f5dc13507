// Conversion between code page 932 and UTF-8 with the host's converter.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace sqrp::platform {

// Converts between code page 932 (Shift-JIS) and UTF-8. A converter for a
// direction is opened on its first use and kept. A byte that cannot be
// converted becomes "?" (to code page 932) or U+FFFD (to UTF-8); when the
// host has no converter, text passes unchanged.
class Transcoder {
 public:
  Transcoder();
  ~Transcoder();
  Transcoder(Transcoder&&) noexcept;
  Transcoder& operator=(Transcoder&&) noexcept;
  Transcoder(const Transcoder&) = delete;
  Transcoder& operator=(const Transcoder&) = delete;

  std::string utf8_to_cp932(std::string_view text);
  std::string cp932_to_utf8(std::string_view text);

 private:
  struct Converters;
  std::unique_ptr<Converters> converters_;
};
// The same with a converter opened for this call only.
std::string utf8_to_cp932(std::string_view text);
std::string cp932_to_utf8(std::string_view text);

}  // namespace sqrp::platform
