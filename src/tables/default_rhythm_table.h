// The rhythm table the library uses when a request brings none.
#pragma once
#include <string_view>

namespace sqrp {

// The text of data/rhythm.tbl: 70 lines of "NAME<TAB>gate note", LF ends.
std::string_view bundled_rhythm_table() noexcept;

}  // namespace sqrp
