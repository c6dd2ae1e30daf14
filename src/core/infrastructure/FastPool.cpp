/*
 * Serves small requests from chunks kept per size class and larger ones directly from operator
 * new, recording the latter in an ordered table. A small request takes the head of its class's
 * free list, or else carves the next element off the current chunk, starting a new chunk when the
 * rest is too short. Freed elements only rejoin the free list; chunks are released by compact(),
 * if nothing in them is live, or by purge() and the destructor, live or not. One lock guards all
 * small classes and another the table, and the small-class helpers expect their caller to hold the
 * former.
 */
#include <znk/memory/FastPool.h>

#include "core/thread/infrastructure/AtomicLock.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

namespace quembral::platform::core::memory {

namespace {

using Lock = thread::AtomicCompareAndSwapLock<unsigned long>;

// Free elements carry their link in their first bytes. With a granule of 4
// an element may sit on a 4-byte boundary, so the link is copied, not cast.
void* NextOf(void* element) noexcept {
  void* next;
  std::memcpy(&next, element, sizeof next);
  return next;
}
void SetNext(void* element, void* next) noexcept { std::memcpy(element, &next, sizeof next); }

unsigned long ElementsPerChunk(unsigned long elementSize) noexcept {
  if (elementSize < 65) return 16;
  if (elementSize < 129) return 8;
  return 4;
}

// Appends a chunk address; the capacity is grown beforehand so that a
// failure there happens before any chunk is allocated.
void ReserveOneMore(std::vector<void*>& chunks) {
  if (chunks.size() == chunks.capacity()) chunks.reserve(std::max<std::size_t>(8, chunks.size() * 2));
}

// Ordered by size first, so blocks of one size sit side by side and destroyLarge() can walk them
// as a range.
struct LargeBlock {
  unsigned long size;
  void* address;
  friend bool operator<(LargeBlock const& a, LargeBlock const& b) noexcept {
    return a.size != b.size ? a.size < b.size : a.address < b.address;
  }
};

}  // namespace

struct FastPool::LargeTable {
  std::set<LargeBlock> blocks;
};

FastPool::FastPool(unsigned long chunkLimit, unsigned long granule)
    : shift_(granule == 4 ? 2 : 3), large_(new LargeTable) {
  for (unsigned long i = 0; i < kClassCount; ++i) {
    SizeClass& c = classes_[i];
    // Every element holds the free link and every chunk holds one element,
    // whatever granule and cap the owner chose.
    c.elementSize = std::max<unsigned long>((i + 1) << shift_, sizeof(void*));
    // A limit that is no multiple of the element size leaves a tail: 24-byte elements under a
    // limit of 100 give four elements and 4 bytes that are never handed out.
    c.chunkSize = std::max(std::min(c.elementSize * ElementsPerChunk(c.elementSize), chunkLimit),
                           c.elementSize);
  }
}

FastPool::~FastPool() {
  purge();
  delete large_;
}

// Size 0 counts as 1, which keeps the subtraction from wrapping. With a shift of 3, sizes 17 to 24
// all give class 2, whose elements have 24 bytes.
unsigned long FastPool::classIndex(unsigned long size) const noexcept {
  return ((size == 0 ? 1 : size) - 1) >> shift_;
}

void* FastPool::malloc(unsigned long size) {
  const unsigned long index = classIndex(size);
  if (index >= kClassCount) return mallocLarge(size);
  Lock lock(&smallLock_);
  return mallocSmall(classes_[index]);
}

void* FastPool::mallocSmall(SizeClass& c) {
  if (c.freeList != nullptr) {
    void* p = c.freeList;
    c.freeList = NextOf(p);
    return p;
  }
  if (c.bytesLeft < c.elementSize) startChunk(c);
  void* p = c.bump;
  c.bump += c.elementSize;
  c.bytesLeft -= c.elementSize;
  return p;
}

// Out of the fast path, which then needs no registers of its own to save.
void FastPool::startChunk(SizeClass& c) {
  ReserveOneMore(c.chunks);
  char* chunk = static_cast<char*>(::operator new(c.chunkSize));
  c.chunks.push_back(chunk);
  c.bump = chunk;
  c.bytesLeft = c.chunkSize;
}

void* FastPool::mallocLarge(unsigned long size) {
  void* p = ::operator new(size);
  try {
    Lock lock(&largeLock_);
    large_->blocks.insert({size, p});
  } catch (...) {
    ::operator delete(p);
    throw;
  }
  return p;
}

// The size must lead to the class the element came from, since it alone picks the free list; a
// large block needs its exact size, which is part of its table key.
void FastPool::free(void* p, unsigned long size) noexcept {
  if (p == nullptr) return;
  const unsigned long index = classIndex(size);
  if (index >= kClassCount) return freeLarge(p, size);
  Lock lock(&smallLock_);
  SizeClass& c = classes_[index];
  SetNext(p, c.freeList);
  c.freeList = p;
}

void FastPool::freeLarge(void* p, unsigned long size) noexcept {
  bool tracked;
  {
    Lock lock(&largeLock_);
    tracked = large_->blocks.erase({size, p}) != 0;
  }
  // Released only once out of the table, so no other thread can be handed
  // this address while it is still listed.
  if (tracked) ::operator delete(p);
}

void FastPool::compact() {
  Lock lock(&smallLock_);
  std::vector<UsedNode> nodes;
  for (unsigned long i = 0; i < kClassCount; ++i) _compact(i, nodes);
}

void FastPool::_compact(unsigned long index, std::vector<UsedNode>& nodes) {
  SizeClass& c = classes_[index];
  // The only allocation comes first: a failure leaves the class untouched.
  nodes.assign(c.chunks.size(), UsedNode{});
  std::sort(c.chunks.begin(), c.chunks.end());
  for (void* e = c.freeList; e != nullptr;) {
    void* next = NextOf(e);
    // The last chunk starting at or below the element is the one that holds it, which is why the
    // chunks were sorted first.
    auto at = std::upper_bound(c.chunks.begin(), c.chunks.end(), e) - 1;
    UsedNode& node = nodes[at - c.chunks.begin()];
    node.freeBytes += c.elementSize;
    // The first element pushed stays at the tail, so the whole sublist can later be spliced in
    // without walking it.
    if (node.first == nullptr) node.last = e;
    SetNext(e, node.first);
    node.first = e;
    e = next;
  }
  c.freeList = nullptr;
  // The bump pointer plus the bytes left is the chunk's end. With 384-byte chunks and 48 bytes
  // used, that is start + 48 + 336 - 384, the start again.
  const char* current = c.bump == nullptr ? nullptr : c.bump + c.bytesLeft - c.chunkSize;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < c.chunks.size(); ++i) {
    void* chunk = c.chunks[i];
    const UsedNode& node = nodes[i];
    const unsigned long notLive = chunk == current ? c.bytesLeft : 0;
    // Keeps a chunk only if a live element remains after free and uncarved bytes are discounted. A
    // 100-byte chunk with four free 24-byte elements has 4 bytes over, less than 24, and goes;
    // with three free it has 28 and stays.
    if (c.chunkSize - node.freeBytes >= notLive + c.elementSize) {
      if (node.first != nullptr) {
        SetNext(node.last, c.freeList);
        c.freeList = node.first;
      }
      c.chunks[kept++] = chunk;
      continue;
    }
    ::operator delete(chunk);
    if (chunk == current) {
      c.bump = nullptr;
      c.bytesLeft = 0;
    }
  }
  c.chunks.resize(kept);
}

void FastPool::purge() noexcept {
  {
    Lock lock(&smallLock_);
    for (unsigned long i = 0; i < kClassCount; ++i) _purge(i);
  }
  Lock lock(&largeLock_);
  for (const LargeBlock& block : large_->blocks) ::operator delete(block.address);
  large_->blocks.clear();
}

void FastPool::_purge(unsigned long index) noexcept {
  SizeClass& c = classes_[index];
  for (void* chunk : c.chunks) ::operator delete(chunk);
  c.chunks.clear();
  c.bump = nullptr;
  c.bytesLeft = 0;
  c.freeList = nullptr;
}

void FastPool::destroy(void (*fn)(void*), unsigned long size) {
  const unsigned long index = classIndex(size);
  if (index >= kClassCount) return destroyLarge(fn, size);
  Lock lock(&smallLock_);
  destroySmall(classes_[index], fn);
}

void FastPool::destroyLarge(void (*fn)(void*), unsigned long size) {
  Lock lock(&largeLock_);
  // A null address sorts before any real block of this size, so the range starts at the first of
  // them.
  const auto begin = large_->blocks.lower_bound({size, nullptr});
  auto end = begin;
  for (; end != large_->blocks.end() && end->size == size; ++end) fn(end->address);
  large_->blocks.erase(begin, end);
}

// An element is live if it was carved and is not on the free list. The list is copied and sorted
// before the first call of fn, so a failed allocation here leaves every object untouched.
void FastPool::destroySmall(SizeClass& c, void (*fn)(void*)) {
  std::vector<void*> freeElements;
  for (void* e = c.freeList; e != nullptr; e = NextOf(e)) freeElements.push_back(e);
  std::sort(freeElements.begin(), freeElements.end());
  std::sort(c.chunks.begin(), c.chunks.end());
  for (void* chunk : c.chunks) {
    char* const start = static_cast<char*>(chunk);
    for (unsigned long offset = 0; c.chunkSize - offset >= c.elementSize; offset += c.elementSize) {
      char* const slot = start + offset;
      // From the bump pointer on, the current chunk has not been handed out yet.
      if (slot == c.bump) break;
      if (!std::binary_search(freeElements.begin(), freeElements.end(), static_cast<void*>(slot))) fn(slot);
    }
  }
}

unsigned long FastPool::chunkCount(unsigned long index) const noexcept {
  Lock lock(&smallLock_);
  return classes_[index].chunks.size();
}

unsigned long FastPool::largeBlockCount() const noexcept {
  Lock lock(&largeLock_);
  return large_->blocks.size();
}

}  // namespace quembral::platform::core::memory
