#include "seq/seq_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/run_state.h"

namespace sqrp {

bool read_input(RunState& st, void* data, std::size_t size) {
  constexpr std::size_t kBlock = 1 << 16;
  InputBuffer& b = st.input_buffer;
  auto* out = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    if (b.position == b.bytes.size()) {
      if (!st.input_file) return false;
      b.bytes.resize(kBlock);
      b.bytes.resize(std::fread(b.bytes.data(), 1, kBlock, st.input_file));
      b.position = 0;
      if (b.bytes.empty()) return false;
    }
    std::size_t n = std::min(size, b.bytes.size() - b.position);
    std::memcpy(out, b.bytes.data() + b.position, n);
    b.position += n;
    out += n;
    size -= n;
  }
  return true;
}

long input_offset(RunState& st) {
  const InputBuffer& b = st.input_buffer;
  return std::ftell(st.input_file) - static_cast<long>(b.bytes.size() - b.position);
}

}  // namespace sqrp
