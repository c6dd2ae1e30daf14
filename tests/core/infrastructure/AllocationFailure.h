#pragma once

// Allocation failure injection for one test executable (include it from a
// single source): with gFailAfter = n, the n-th operator new from then on
// throws std::bad_alloc.

#include <cstdlib>
#include <new>

namespace {
long gFailAfter = 0;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (gFailAfter > 0 && --gFailAfter == 0) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
