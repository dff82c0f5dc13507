// Force-included into the core's sources by the WebAssembly build only:
// Debian's emscripten 3.1.6 ships a libc++ without
// std::make_unique_for_overwrite (C++20), which src/convert/gate_pass.cpp
// uses. Where the library has it, this header adds nothing.
#pragma once
#include <cstddef>
#include <memory>
#include <type_traits>

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
template <class T>
  requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t n) {
  return unique_ptr<T>(new remove_extent_t<T>[n]);
}
template <class T>
  requires(!is_array_v<T>)
unique_ptr<T> make_unique_for_overwrite() {
  return unique_ptr<T>(new T);
}
}  // namespace std
#endif
