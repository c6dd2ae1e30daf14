#pragma once

#include <cstddef>

namespace quembral::platform::core::thread {

// Pooled-heap blocks for the keys and scoped locks that a gate makes and
// drops on every access. A few freed blocks stay with the freeing thread
// and serve its next allocations, which then touch no shared pool lock;
// the rest, and whatever a thread holds when it ends, go back to the
// pooled heap. Sizes above one small block go to the pooled heap directly.
void* LockBlockMalloc(std::size_t size);
void LockBlockFree(void* block, std::size_t size) noexcept;

}  // namespace quembral::platform::core::thread
