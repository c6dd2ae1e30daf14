#pragma once

#include <cstddef>

// The system allocator as the crypto records and the SHA-2 kernel use it,
// replaceable so that tests can make allocations fail and look at what is
// released.

namespace quembral::platform::core::crypto::impl {

struct Allocator {
  void* (*allocate)(std::size_t size);  // null when it fails
  void (*release)(void* p);
};

// Null when the allocation fails.
void* Allocate(std::size_t size);
void Release(void* p);
// Overwrites the size bytes at p before releasing them (secrets must not
// linger in freed memory). Null is allowed.
void ReleaseWiped(unsigned char* p, std::size_t size);

// Test-only: replaces the allocator (members left null mean malloc and
// free) and answers the one replaced.
Allocator SetAllocatorForTesting(Allocator allocator);

}  // namespace quembral::platform::core::crypto::impl
