// Shift-JIS (code page 932) bytes of the program's own message texts, from a
// table made at build time, so that showing a message opens no iconv.
#pragma once
#include <string>
#include <string_view>

namespace sqrp {

// Appends the code page 932 bytes of `utf8` to `out`. False when a character
// is not in the table (the caller then converts the text another way).
bool encode_message_cp932(std::string_view utf8, std::string& out);

}  // namespace sqrp
