#pragma once

#include <cstddef>

// The system allocator as the crypto records and the SHA-2 kernel use it,
// with a replaceable allocation function so tests can make it fail.

namespace quembral::platform::core::crypto::impl {

using tAllocate = void* (*)(std::size_t size);

// Null when the allocation fails.
void* Allocate(std::size_t size);
void Release(void* p);
// Overwrites the size bytes at p before releasing them (secrets must not
// linger in freed memory). Null is allowed.
void ReleaseWiped(unsigned char* p, std::size_t size);

// Test-only: replaces the allocation function (null restores malloc) and
// answers the one replaced.
tAllocate SetAllocateForTesting(tAllocate allocate);

}  // namespace quembral::platform::core::crypto::impl
