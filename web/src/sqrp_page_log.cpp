// The console's text of a conversion as one string a language, for the
// page's log: joined here in one pass, so that the worker decodes two
// strings a song instead of two for each of its messages (a small song has
// dozens of progress marks).
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "sqrp/sqrp_c.h"

extern "C" {

// The texts in `language` of the first `max` messages, key waits left out,
// one after the other and NUL-terminated, in a buffer the caller frees with
// free(); its length without the NUL at `size`. NULL when out of memory.
char* sqrp_page_conversion_log(const sqrp_conversion* c, int language, std::size_t max, std::size_t* size) {
  const std::size_t count = std::min(sqrp_conversion_message_count(c), max);
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (sqrp_message_kind(c, i) == SQRP_KEY_WAIT) continue;
    const char* text = sqrp_message_text(c, i, language);
    if (text) total += std::strlen(text);
  }
  char* out = static_cast<char*>(std::malloc(total + 1));
  if (!out) return nullptr;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (sqrp_message_kind(c, i) == SQRP_KEY_WAIT) continue;
    const char* text = sqrp_message_text(c, i, language);
    if (!text) continue;
    const std::size_t n = std::strlen(text);
    std::memcpy(out + at, text, n);
    at += n;
  }
  out[at] = '\0';
  *size = at;
  return out;
}

}  // extern "C"
