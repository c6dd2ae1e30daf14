#pragma once

#include <znk/export.h>

#include <cstddef>

namespace quembral::platform::core::memory {

// Static facade over the process-wide small-object pool.
class ZNK_API PooledHeap {
 public:
  static void* malloc(unsigned long size);
  static void free(void* p, unsigned long size);
  static void compact();
  static void purge();
};

}  // namespace quembral::platform::core::memory

// Class-specific allocation over the pool. The sized delete receives the size
// of the dynamic type, also through virtual deleting destructors, so every
// object returns to the size class it came from.
#define ZNK_POOLED_ALLOCATION                                                        \
  static void* operator new(std::size_t n) {                                         \
    return ::quembral::platform::core::memory::PooledHeap::malloc(n);                \
  }                                                                                  \
  static void operator delete(void* p, std::size_t n) noexcept {                     \
    ::quembral::platform::core::memory::PooledHeap::free(p, n);                      \
  }
