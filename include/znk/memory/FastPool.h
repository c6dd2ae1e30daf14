#pragma once

#include <znk/export.h>

#include <vector>

namespace quembral::platform::core::memory {

// Small-object pool: requests up to 64 granules are served from 64 size
// classes carved out of chunks; larger ones come from operator new and are
// tracked by size so that purge() can release them all at once.
class ZNK_API FastPool {
 public:
  static constexpr unsigned long kClassCount = 64;

  // Per-chunk tally built while compacting: free bytes and the chunk's own
  // list of free elements.
  struct UsedNode {
    unsigned long freeBytes = 0;
    void* first = nullptr;
    void* last = nullptr;
  };

  FastPool(unsigned long chunkLimit, unsigned long granule);
  ~FastPool();
  FastPool(const FastPool&) = delete;
  FastPool& operator=(const FastPool&) = delete;

  // A block of at least size bytes; std::bad_alloc leaves the pool unchanged.
  void* malloc(unsigned long size);
  // Gives back a block from malloc(size) with the same size; null does nothing.
  void free(void* p, unsigned long size) noexcept;
  // Releases every chunk that holds no live element.
  void compact();
  // Releases every chunk and every large block; all blocks become invalid.
  void purge() noexcept;
  // Calls fn on every live block of the given request size, in address
  // order. Large blocks are then forgotten (they belong to the caller);
  // small ones keep their state. fn must not use this pool.
  void destroy(void (*fn)(void*), unsigned long size);

  // Geometry of size class index (for callers that size their objects).
  unsigned long elementSize(unsigned long index) const noexcept { return classes_[index].elementSize; }
  unsigned long chunkSize(unsigned long index) const noexcept { return classes_[index].chunkSize; }
  unsigned long chunkCount(unsigned long index) const noexcept;
  unsigned long largeBlockCount() const noexcept;

 private:
  struct SizeClass {
    std::vector<void*> chunks;
    char* bump = nullptr;
    unsigned long chunkSize = 0;
    unsigned long elementSize = 0;
    unsigned long bytesLeft = 0;
    void* freeList = nullptr;
  };
  // The live large blocks by size, then address. Kept behind a pointer so
  // that the container code instantiated for it stays inside the library.
  struct LargeTable;

  // The helpers are the pool's own: hosts reach only the operations above.
  [[gnu::visibility("hidden")]] unsigned long classIndex(unsigned long size) const noexcept;
  [[gnu::visibility("hidden")]] void* mallocSmall(SizeClass& c);
  [[gnu::visibility("hidden"), gnu::noinline, gnu::cold]] void startChunk(SizeClass& c);
  [[gnu::visibility("hidden")]] void* mallocLarge(unsigned long size);
  [[gnu::visibility("hidden")]] void freeLarge(void* p, unsigned long size) noexcept;
  [[gnu::visibility("hidden")]] void _compact(unsigned long index, std::vector<UsedNode>& nodes);
  [[gnu::visibility("hidden")]] void _purge(unsigned long index) noexcept;
  [[gnu::visibility("hidden")]] void destroySmall(SizeClass& c, void (*fn)(void*));
  [[gnu::visibility("hidden")]] void destroyLarge(void (*fn)(void*), unsigned long size);

  SizeClass classes_[kClassCount];
  // The granule only decides the shift: 2 for a granule of 4, else 3.
  unsigned long shift_;
  mutable unsigned long smallLock_ = 0;
  LargeTable* large_;
  mutable unsigned long largeLock_ = 0;
};

}  // namespace quembral::platform::core::memory
