#include <znk/memory/PooledHeap.h>

#include <gtest/gtest.h>

#include <cstring>

using quembral::platform::core::memory::PooledHeap;

namespace {

struct Base {
  ZNK_POOLED_ALLOCATION
  virtual ~Base() = default;
  long tag = 1;
};
struct Derived : Base {
  char payload[100] = {};
};

#if defined(ZNK_HEAP_PASSTHROUGH)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

}  // namespace

TEST(PooledHeap, BlocksOfEverySizeAreUsable) {
  for (unsigned long size : {0UL, 1UL, 8UL, 100UL, 512UL, 513UL, 4096UL}) {
    void* p = PooledHeap::malloc(size);
    ASSERT_NE(p, nullptr) << size;
    std::memset(p, 0x3c, size);
    PooledHeap::free(p, size);
  }
  PooledHeap::free(nullptr, 8);
  PooledHeap::compact();
}

// The deleting destructor hands the dynamic type's size back, so the object
// returns to the class it came from and is reused for that size first.
TEST(PooledHeap, VirtualDeletionReturnsTheDerivedSize) {
  if (!kPooled) GTEST_SKIP() << "objects go straight to the general allocator";
  Base* object = new Derived;
  void* address = object;
  delete object;
  void* again = PooledHeap::malloc(sizeof(Derived));
  EXPECT_EQ(again, address);
  PooledHeap::free(again, sizeof(Derived));
  void* base = PooledHeap::malloc(sizeof(Base));
  EXPECT_NE(base, address);
  PooledHeap::free(base, sizeof(Base));
}
