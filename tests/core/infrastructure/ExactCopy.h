#pragma once

// Exact-size heap copies of test inputs, so that AddressSanitizer catches a
// codec that reads past the length it was given.

#include <cstddef>
#include <cstring>
#include <memory>

namespace znk_test {

template <typename T>
std::unique_ptr<T[]> exact(T const* data, size_t n) {
  std::unique_ptr<T[]> p(new T[n ? n : 1]);
  if (n) std::memcpy(p.get(), data, n * sizeof(T));
  return p;
}

}  // namespace znk_test
