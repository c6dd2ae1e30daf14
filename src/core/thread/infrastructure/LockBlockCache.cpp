#include "core/thread/infrastructure/LockBlockCache.h"

#include <znk/memory/PooledHeap.h>

#include "core/infrastructure/PoolGeneration.h"

namespace quembral::platform::core::thread {

namespace {

using memory::PooledHeap;

#if !defined(ZNK_HEAP_PASSTHROUGH)
// Keys and the two scoped locks are four words each; every cached block
// has this one size, so one list serves them all.
constexpr std::size_t kBlock = 4 * sizeof(void*);
// Enough for an access through a few nested gates.
constexpr int kKept = 8;

// Plain data, so that reaching it costs no guard; the reaper below, made
// when a thread first keeps a block, empties it when the thread ends.
struct BlockCache {
  void* aBlocks[kKept];
  int nCount;
  bool bReaped;  // set once the thread is ending: nothing is kept any more
  bool bArmed;   // the reaper exists
  unsigned long nGeneration;  // the pool's purge count when the blocks were kept
};

thread_local BlockCache tCache;

// The cache of the calling thread, emptied of blocks that a purge of the
// pooled heap has freed since they were kept: those are forgotten, never
// handed out or given back.
BlockCache& Current() noexcept {
  BlockCache& cache = tCache;
  const unsigned long generation = memory::PurgeGeneration();
  if (cache.nGeneration != generation) {
    cache.nCount = 0;
    cache.nGeneration = generation;
  }
  return cache;
}

struct BlockReaper {
  ~BlockReaper() {
    BlockCache& cache = Current();
    cache.bReaped = true;
    cache.bArmed = false;
    while (cache.nCount > 0) PooledHeap::free(cache.aBlocks[--cache.nCount], kBlock);
  }
};

// Answers whether the thread may keep a block.
bool Arm(BlockCache& cache) noexcept {
  if (cache.bReaped) return false;
  thread_local BlockReaper tReaper;
  (void)tReaper;
  cache.bArmed = true;
  return true;
}
#endif

}  // namespace

void* LockBlockMalloc(std::size_t size) {
#if !defined(ZNK_HEAP_PASSTHROUGH)
  // Under the pass-through heap the sanitizers see every block: no cache.
  if (size <= kBlock) {
    BlockCache& cache = Current();
    if (cache.nCount > 0) return cache.aBlocks[--cache.nCount];
    return PooledHeap::malloc(kBlock);
  }
#endif
  return PooledHeap::malloc(size);
}

void LockBlockFree(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
#if !defined(ZNK_HEAP_PASSTHROUGH)
  if (size <= kBlock) {
    BlockCache& cache = Current();
    if (cache.nCount < kKept && (cache.bArmed || Arm(cache))) {
      cache.aBlocks[cache.nCount++] = block;
    } else {
      PooledHeap::free(block, kBlock);
    }
    return;
  }
#endif
  PooledHeap::free(block, size);
}

}  // namespace quembral::platform::core::thread
