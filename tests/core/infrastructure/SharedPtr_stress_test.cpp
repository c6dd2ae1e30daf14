#include <znk/memory/SharedPtr.h>

#include "core/platform/Atomic.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace quembral::platform::core::memory;
namespace atomic = quembral::platform::core::atomic;

namespace {

unsigned long gDisposed = 0;

struct Object {
  long value = 42;
  ~Object() { atomic::Add64Barrier(1, &gDisposed); }
};

constexpr int kObjects = 20000;

// Runs first and second on two threads over the same index range.
template <typename First, typename Second>
void RunPair(First first, Second second) {
  std::thread a([&] {
    for (int i = 0; i < kObjects; ++i) first(i);
  });
  std::thread b([&] {
    for (int i = 0; i < kObjects; ++i) second(i);
  });
  a.join();
  b.join();
}

}  // namespace

TEST(SharedPtrStress, LastTwoStrongHoldersDisposeExactlyOnce) {
  atomic::Store(0UL, &gDisposed);
  std::vector<SharedPtr<Object>> left(kObjects), right;
  for (auto& p : left) p.reset(new Object);
  right = left;
  RunPair([&](int i) { left[i].reset(); }, [&](int i) { right[i].reset(); });
  EXPECT_EQ(atomic::Fetch(&gDisposed), static_cast<unsigned long>(kObjects));
}

// A weak holder turns strong while the last strong holder leaves: either it
// gets a live object it may use, or nothing; the object goes exactly once.
TEST(SharedPtrStress, WeakToStrongRacesTheLastRelease) {
  atomic::Store(0UL, &gDisposed);
  std::vector<SharedPtr<Object>> strong(kObjects);
  std::vector<WeakPtr<Object>> weak(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    strong[i].reset(new Object);
    weak[i] = strong[i];
  }
  long sum = 0, got = 0;
  RunPair([&](int i) { strong[i].reset(); },
          [&](int i) {
            if (SharedPtr<Object> p = weak[i].lock()) {
              sum += p->value;
              ++got;
            }
            weak[i].reset();
          });
  EXPECT_EQ(sum, 42 * got);
  EXPECT_EQ(atomic::Fetch(&gDisposed), static_cast<unsigned long>(kObjects));
}

// Copies of one pointer made and dropped on many threads at once.
TEST(SharedPtrStress, SharedCopiesOnManyThreads) {
  atomic::Store(0UL, &gDisposed);
  {
    SharedPtr<Object> shared(new Object);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < kObjects; ++i) {
          SharedPtr<Object> copy(shared);
          WeakPtr<Object> w(copy);
          EXPECT_EQ(w.lock()->value, 42);
        }
      });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(shared.countUse(), 1UL);
    EXPECT_EQ(shared.count(), 1UL);
  }
  EXPECT_EQ(atomic::Fetch(&gDisposed), 1UL);
}
