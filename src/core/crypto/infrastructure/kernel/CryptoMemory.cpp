#include "core/crypto/infrastructure/kernel/CryptoMemory.h"

#include <cstdlib>
#include <string.h>

namespace quembral::platform::core::crypto::impl {

namespace {

tAllocate gAllocate = &std::malloc;

}  // namespace

void* Allocate(std::size_t size) { return gAllocate(size); }

void Release(void* p) { std::free(p); }

void ReleaseWiped(unsigned char* p, std::size_t size) {
  if (p == nullptr) return;
  explicit_bzero(p, size);
  std::free(p);
}

tAllocate SetAllocateForTesting(tAllocate allocate) {
  tAllocate const previous = gAllocate;
  gAllocate = allocate != nullptr ? allocate : &std::malloc;
  return previous;
}

}  // namespace quembral::platform::core::crypto::impl
