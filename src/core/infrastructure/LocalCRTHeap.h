#pragma once

#include <znk/memory/Heap.h>

#include <cstddef>

namespace quembral::platform::core::memory {

// The default core heap: the system allocator, and itself released with it.
class LocalCRTHeap : public IHeap {
 public:
  bool exhausted(unsigned long size) override;
  void* alloc(unsigned long size) override;
  void free(void* p) override;

  static void* operator new(std::size_t n);
  static void operator delete(void* p) noexcept;
};

}  // namespace quembral::platform::core::memory
