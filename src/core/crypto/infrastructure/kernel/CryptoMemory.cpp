/*
 * Sends allocations and releases through one process-wide pair of function pointers that tests can
 * swap; a block has to be released by the partner of the function that allocated it.
 */
#include "core/crypto/infrastructure/kernel/CryptoMemory.h"

#include <cstdlib>
#include <string.h>

namespace quembral::platform::core::crypto::impl {

namespace {

Allocator gAllocator{&std::malloc, &std::free};

}  // namespace

void* Allocate(std::size_t size) { return gAllocator.allocate(size); }

void Release(void* p) {
  if (p != nullptr) gAllocator.release(p);
}

void ReleaseWiped(unsigned char* p, std::size_t size) {
  if (p == nullptr) return;
  // explicit_bzero, because a plain memset just before a release may be optimized away.
  explicit_bzero(p, size);
  gAllocator.release(p);
}

Allocator SetAllocatorForTesting(Allocator allocator) {
  Allocator const previous = gAllocator;
  gAllocator.allocate = allocator.allocate != nullptr ? allocator.allocate : &std::malloc;
  gAllocator.release = allocator.release != nullptr ? allocator.release : &std::free;
  return previous;
}

}  // namespace quembral::platform::core::crypto::impl
