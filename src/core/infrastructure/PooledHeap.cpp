// Temporary forwarding to the general allocator until the pool lands.
#include <znk/memory/PooledHeap.h>

#include <new>

namespace quembral::platform::core::memory {
void* PooledHeap::malloc(unsigned long size) { return ::operator new(size == 0 ? 1 : size); }
void PooledHeap::free(void* p, unsigned long) { ::operator delete(p); }
void PooledHeap::compact() {}
void PooledHeap::purge() {}
}  // namespace quembral::platform::core::memory
