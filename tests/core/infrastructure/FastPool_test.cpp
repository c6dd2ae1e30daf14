/*
 * Exercises FastPool through its public calls and infers its inner state from block addresses and
 * from the chunk and large block counts. Small sizes are rounded up to one of the size classes and
 * cut from chunks; larger ones are tracked singly. Freed small blocks are reused last in, first
 * out, and when none is left the unused tail of the current chunk serves the next request, so many
 * tests can predict the exact address. Failures are forced with gFailAfter, which makes a chosen
 * operator new throw.
 */
#include <znk/memory/FastPool.h>

#include <gtest/gtest.h>

#include "AllocationFailure.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using quembral::platform::core::memory::FastPool;

namespace {

// destroy takes a plain function, which cannot carry state, so the visited blocks are gathered in
// this global. Tests clear it before they call destroy.
std::vector<void*> gSeen;
void Record(void* p) { gSeen.push_back(p); }

}  // namespace

TEST(FastPool, ClassGeometryOfTheLibraryPool) {
  FastPool pool(2048, 8);
  // Element size is (index + 1) * 8. Dividing chunk by element gives 16 elements at 8 and 64
  // bytes, 8 at 72 and 128, and 4 at 136 and 512.
  struct Case {
    unsigned long index, element, chunk;
  } cases[] = {{0, 8, 128},    {7, 64, 1024},  {8, 72, 576},
               {15, 128, 1024}, {16, 136, 544}, {63, 512, 2048}};
  for (const Case& c : cases) {
    EXPECT_EQ(pool.elementSize(c.index), c.element) << c.index;
    EXPECT_EQ(pool.chunkSize(c.index), c.chunk) << c.index;
  }
}

// A block freed with one size comes back for every size of the same class,
// and for no size of another.
TEST(FastPool, SizesShareClassesAsTheirGranuleSays) {
  struct Case {
    unsigned long first, second;
    bool sameClass;
  } cases[] = {{0, 8, true},     {1, 8, true},    {8, 1, true},    {9, 16, true},   {8, 9, false},
               {505, 512, true}, {504, 505, false}, {512, 513, false}};
  for (const Case& c : cases) {
    FastPool pool(2048, 8);
    void* p = pool.malloc(c.first);
    pool.free(p, c.first);
    void* q = pool.malloc(c.second);
    // The block just freed is the first to be reused, so the same address means the same class. A
    // request from another class cannot get it, as the pool still holds its chunk.
    EXPECT_EQ(p == q, c.sameClass) << c.first << " then " << c.second;
    pool.free(q, c.second);
  }
}

TEST(FastPool, LargeBlocksAreTrackedBySize) {
  FastPool pool(2048, 8);
  // The largest class serves 512 bytes, so 513 is the smallest size that becomes a large block.
  void* a = pool.malloc(513);
  void* b = pool.malloc(4096);
  EXPECT_EQ(pool.largeBlockCount(), 2UL);
  std::memset(a, 0xab, 513);
  pool.free(a, 512 + 1);
  EXPECT_EQ(pool.largeBlockCount(), 1UL);
  pool.free(b, 4096);
  EXPECT_EQ(pool.largeBlockCount(), 0UL);
}

TEST(FastPool, NullFreeDoesNothing) {
  FastPool pool(2048, 8);
  void* p = pool.malloc(8);
  // Covers the small classes and the large path, each of which could mishandle null in its own
  // way.
  for (unsigned long size : {0UL, 8UL, 512UL, 513UL, 4096UL}) pool.free(nullptr, size);
  EXPECT_EQ(pool.chunkCount(0), 1UL);
  // The neighbour of p comes next, so no null entered the free list and no element was skipped.
  EXPECT_EQ(pool.malloc(8), static_cast<char*>(p) + 8);
}

TEST(FastPool, LastReleasedIsFirstReused) {
  FastPool pool(2048, 8);
  void* a = pool.malloc(24);
  void* b = pool.malloc(24);
  pool.free(a, 24);
  pool.free(b, 24);
  EXPECT_EQ(pool.malloc(24), b);
  EXPECT_EQ(pool.malloc(24), a);
}

TEST(FastPool, SeventeenSmallBlocksUseTwoChunksAndCompactReleasesBoth) {
  FastPool pool(2048, 8);
  std::vector<void*> blocks;
  // A chunk of this class holds 16 elements, so the 17th block opens a second one.
  for (int i = 0; i < 17; ++i) blocks.push_back(pool.malloc(8));
  EXPECT_EQ(pool.chunkCount(0), 2UL);
  for (void* p : blocks) pool.free(p, 8);
  pool.compact();
  EXPECT_EQ(pool.chunkCount(0), 0UL);
  pool.malloc(8);
  EXPECT_EQ(pool.chunkCount(0), 1UL);
}

TEST(FastPool, CompactKeepsChunksWithALiveElement) {
  FastPool pool(2048, 8);
  std::vector<void*> blocks;
  // Blocks 0 to 15 fill the first chunk; 16, 17 and 18 start the second.
  for (int i = 0; i < 19; ++i) blocks.push_back(pool.malloc(8));
  // Chunk one: all sixteen free. Current chunk: two free, one live.
  for (int i = 0; i < 19; ++i)
    if (i != 17) pool.free(blocks[i], 8);
  pool.compact();
  EXPECT_EQ(pool.chunkCount(0), 1UL);
  // The kept chunk's free elements come first, then its unused tail.
  std::vector<void*> again = {pool.malloc(8), pool.malloc(8)};
  // Sorted because the test does not fix the order in which the two free elements return.
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, (std::vector<void*>{blocks[16], blocks[18]}));
  EXPECT_EQ(pool.malloc(8), static_cast<char*>(blocks[18]) + 8);
}

TEST(FastPool, CompactKeepsAFullChunkWithOneLiveElement) {
  FastPool pool(2048, 8);
  std::vector<void*> blocks;
  // Two full chunks of 16. Block 3, the one left live, lies in the first, so compact may release
  // just the second.
  for (int i = 0; i < 32; ++i) blocks.push_back(pool.malloc(8));
  for (int i = 0; i < 32; ++i)
    if (i != 3) pool.free(blocks[i], 8);
  pool.compact();
  EXPECT_EQ(pool.chunkCount(0), 1UL);
  // The kept chunk has 16 - 1 = 15 free elements. All must lie within it and none may be the live
  // block.
  for (int i = 0; i < 15; ++i) {
    void* p = pool.malloc(8);
    EXPECT_TRUE(p >= blocks[0] && p <= blocks[15] && p != blocks[3]);
  }
  EXPECT_EQ(pool.chunkCount(0), 1UL);
  // The 16th request finds nothing free and opens a chunk, which shows that no element of the
  // released one stayed in the free list.
  pool.malloc(8);
  EXPECT_EQ(pool.chunkCount(0), 2UL);
}

TEST(FastPool, PurgeReleasesEverythingAndThePoolStaysUsable) {
  FastPool pool(2048, 8);
  pool.malloc(8);
  pool.malloc(300);
  pool.malloc(1000);
  // Releases blocks that were never freed, so pointers handed out before this call must not be
  // used again.
  pool.purge();
  for (unsigned long i = 0; i < FastPool::kClassCount; ++i) EXPECT_EQ(pool.chunkCount(i), 0UL);
  EXPECT_EQ(pool.largeBlockCount(), 0UL);
  void* p = pool.malloc(8);
  EXPECT_EQ(pool.chunkCount(0), 1UL);
  pool.free(p, 8);
}

TEST(FastPool, DestroyVisitsLiveSmallBlocksInAddressOrderAndChangesNothing) {
  FastPool pool(2048, 8);
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(pool.malloc(24));
  pool.free(blocks[1], 24);
  pool.free(blocks[3], 24);
  gSeen.clear();
  pool.destroy(&Record, 24);
  EXPECT_EQ(gSeen, (std::vector<void*>{blocks[0], blocks[2], blocks[4]}));
  // The free list still yields 3 before 1, the reverse of their release, and then the unused tail
  // follows: destroy reports live blocks but frees nothing.
  EXPECT_EQ(pool.malloc(24), blocks[3]);
  EXPECT_EQ(pool.malloc(24), blocks[1]);
  EXPECT_EQ(pool.malloc(24), static_cast<char*>(blocks[4]) + 24);
}

TEST(FastPool, DestroyHandsLargeBlocksToTheCaller) {
  FastPool pool(2048, 8);
  std::vector<void*> blocks = {pool.malloc(4096), pool.malloc(4096), pool.malloc(5000)};
  gSeen.clear();
  // Visits the large blocks of exactly this size and drops them from the pool's records, so the
  // caller now owns their memory. The 5000 byte block stays with the pool.
  pool.destroy(&Record, 4096);
  std::vector<void*> expected = {blocks[0], blocks[1]};
  // Sorted because the blocks are reported in address order, which need not be the order of
  // allocation.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(gSeen, expected);
  EXPECT_EQ(pool.largeBlockCount(), 1UL);
  pool.purge();  // must not release the forgotten blocks: the caller does
  for (void* p : expected) ::operator delete(p);
}

// Owner-chosen geometry that cannot hold the free link or one element.
TEST(FastPool, EveryElementHoldsTheLinkAndEveryChunkAnElement) {
  // A granule of 4 asks for elements smaller than a pointer, and limits of 100 and 0 are below one
  // element. The pool must raise both, as the checks at the end of the loop state.
  struct Case {
    unsigned long limit, granule, size;
  } cases[] = {{2048, 4, 1}, {2048, 4, 12}, {100, 8, 512}, {0, 8, 8}, {300, 8, 200}};
  for (const Case& c : cases) {
    FastPool pool(c.limit, c.granule);
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i) {
      blocks.push_back(pool.malloc(c.size));
      // Fills the whole block, so elements placed too close together would overwrite each other.
      std::memset(blocks.back(), 0x5a, c.size);
    }
    for (void* p : blocks) pool.free(p, c.size);
    for (int i = 5; i >= 0; --i) EXPECT_EQ(pool.malloc(c.size), blocks[i]) << c.limit << "/" << c.size;
    for (unsigned long i = 0; i < FastPool::kClassCount; ++i) {
      EXPECT_GE(pool.elementSize(i), sizeof(void*));
      EXPECT_GE(pool.chunkSize(i), pool.elementSize(i));
    }
  }
}

TEST(FastPool, GranuleFourServesQuarterSteps) {
  FastPool pool(2048, 4);
  EXPECT_EQ(pool.elementSize(2), 12UL);
  // With granule 4 the last class ends at 64 * 4 = 256, so 257 bytes already count as large.
  EXPECT_EQ(pool.elementSize(63), 256UL);
  void* p = pool.malloc(256);
  EXPECT_EQ(pool.largeBlockCount(), 0UL);
  pool.free(p, 256);
  pool.malloc(257);
  EXPECT_EQ(pool.largeBlockCount(), 1UL);
}

// A failed allocation at any step of a growing malloc leaves the pool as it
// was; the leak checker of the sanitizer build sees anything lost.
TEST(FastPool, FailedGrowthLeavesThePoolUnchanged) {
  struct Case {
    unsigned long size;
    // Says which operator new inside the malloc fails. Both sizes are tried with the first and the
    // second, so a step that succeeded must be undone when the next one throws.
    long failAt;
  } cases[] = {{8, 1}, {8, 2}, {513, 1}, {513, 2}};
  for (const Case& c : cases) {
    FastPool pool(2048, 8);
    // Set after the pool is built, so the count starts with the malloc under test.
    gFailAfter = c.failAt;
    EXPECT_THROW(pool.malloc(c.size), std::bad_alloc) << c.size << "@" << c.failAt;
    // The counter is already 0 once it has fired; this keeps a throw that did not come from
    // striking a later allocation.
    gFailAfter = 0;
    EXPECT_EQ(pool.chunkCount(0), 0UL);
    EXPECT_EQ(pool.largeBlockCount(), 0UL);
    void* p = pool.malloc(c.size);
    EXPECT_NE(p, nullptr);
    pool.free(p, c.size);
  }
}

TEST(FastPool, FailedChunkListGrowthKeepsEarlierChunks) {
  FastPool pool(2048, 8);
  std::vector<void*> blocks;
  for (int i = 0; i < 8 * 16; ++i) blocks.push_back(pool.malloc(8));  // eight chunks: list full
  // The very next operator new fails, at the moment the ninth chunk needs a longer list.
  gFailAfter = 1;
  EXPECT_THROW(pool.malloc(8), std::bad_alloc);
  // Must be off before destroy, because Record grows a vector and so allocates too.
  gFailAfter = 0;
  EXPECT_EQ(pool.chunkCount(0), 8UL);
  gSeen.clear();
  pool.destroy(&Record, 8);
  // All 128 blocks are still found, so the failed growth lost none of the eight chunks.
  EXPECT_EQ(gSeen.size(), blocks.size());
}
