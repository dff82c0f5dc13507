// Compile-time description of a fixed byte layout: the fields of a record,
// in order, must tile it from its first byte to its last.
#pragma once
#include <cstddef>
#include <initializer_list>

namespace sqrp {

struct FieldSpan {
  std::size_t offset, size;
};

constexpr bool fields_tile(std::initializer_list<FieldSpan> fields, std::size_t record_size) {
  std::size_t at = 0;
  for (const FieldSpan& f : fields) {
    if (f.offset != at || f.size == 0) return false;
    at += f.size;
  }
  return at == record_size;
}

}  // namespace sqrp
