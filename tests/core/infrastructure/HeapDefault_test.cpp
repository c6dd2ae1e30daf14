#include <znk/memory/Heap.h>

#include "core/infrastructure/LocalCRTHeap.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quembral::platform::core::memory;

// Process-wide state: without a host heap the first Heap() call installs the
// default, and from then on nothing can replace it.
TEST(HeapDefault, FirstCallInstallsTheSystemHeapForGood) {
  IHeap* heap = Heap();
  ASSERT_NE(heap, nullptr);
  EXPECT_NE(dynamic_cast<LocalCRTHeap*>(heap), nullptr);
  EXPECT_EQ(Heap(), heap);
  EXPECT_FALSE(heap->exhausted(0));
  EXPECT_FALSE(heap->exhausted(~0UL));
  LocalCRTHeap other;
  EXPECT_FALSE(InitializeHeap(&other));
  EXPECT_TRUE(UninitializeHeap(heap));
  EXPECT_EQ(Heap(), heap);

  void* p = heap->alloc(64);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0, 64);
  heap->free(p);
  heap->free(nullptr);
}

TEST(LocalCRTHeap, InstancesComeFromTheSystemAllocator) {
  IHeap* heap = new LocalCRTHeap;  // released with free(): the sanitizer checks the pairing
  EXPECT_FALSE(heap->exhausted(16));
  delete heap;
}
