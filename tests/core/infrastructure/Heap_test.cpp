#include <znk/memory/Heap.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quembral::platform::core::memory;

namespace {

struct HostHeap : IHeap {
  bool exhausted(unsigned long) override { return true; }
  void* alloc(unsigned long size) override { return std::malloc(size); }
  void free(void* p) override { std::free(p); }
};

}  // namespace

// The core heap is process-wide state, so the whole life of an installed
// heap is one sequence (a separate test covers the default heap).
TEST(Heap, HostHeapIsInstalledOnceAndStays) {
  static HostHeap host, other;
  EXPECT_FALSE(InitializeHeap(nullptr));
  EXPECT_TRUE(InitializeHeap(&host));
  EXPECT_FALSE(InitializeHeap(&other));
  EXPECT_FALSE(InitializeHeap(&host));
  EXPECT_EQ(Heap(), &host);
  EXPECT_TRUE(UninitializeHeap(&host));
  EXPECT_TRUE(UninitializeHeap(nullptr));
  EXPECT_EQ(Heap(), &host);
  EXPECT_TRUE(Heap()->exhausted(1));
}
