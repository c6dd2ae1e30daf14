#include <znk/memory/PooledHeap.h>

#include <znk/memory/FastPool.h>

#include "core/infrastructure/PoolGeneration.h"
#include "core/platform/Atomic.h"

#include <new>

namespace quembral::platform::core::memory {

namespace {
unsigned long volatile gnPurges = 0;
}  // namespace

unsigned long PurgeGeneration() noexcept { return atomic::LoadAcquire(&gnPurges); }

#if defined(ZNK_HEAP_PASSTHROUGH)

// Every object goes to the general allocator, so AddressSanitizer sees each
// one on its own.
void* PooledHeap::malloc(unsigned long size) { return ::operator new(size == 0 ? 1 : size); }
void PooledHeap::free(void* p, unsigned long) { ::operator delete(p); }
void PooledHeap::compact() {}
void PooledHeap::purge() {}

#else

namespace {

// Created on first use and never destroyed: the reporting worker and the
// worker pool may still release pooled objects while the process exits.
FastPool& LibraryPool() {
  static FastPool* const pool = new FastPool(2048, 8);
  return *pool;
}

}  // namespace

void* PooledHeap::malloc(unsigned long size) { return LibraryPool().malloc(size); }
void PooledHeap::free(void* p, unsigned long size) { LibraryPool().free(p, size); }
void PooledHeap::compact() { LibraryPool().compact(); }
void PooledHeap::purge() {
  LibraryPool().purge();
  atomic::Add64Barrier(1, &gnPurges);
}

#endif

}  // namespace quembral::platform::core::memory
