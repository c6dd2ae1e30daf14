#pragma once

namespace quembral::platform::core::memory {

// Counts the purges of the pooled heap. Code that keeps pooled blocks of
// its own (the per-thread lock-block caches) forgets them when the count
// has moved on: a purge has freed every pooled block.
unsigned long PurgeGeneration() noexcept;

}  // namespace quembral::platform::core::memory
