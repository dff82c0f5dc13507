#include "seq/seq_reader.h"

#include <cstdio>

#include "driver/run_state.h"

namespace sqrp {

bool read_input(RunState& st, void* data, std::size_t size) {
  return st.input_file && std::fread(data, 1, size, st.input_file) == size;
}

}  // namespace sqrp
