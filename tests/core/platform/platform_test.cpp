/*
 * Checks the atomic wrappers, first for their return values on one thread and then for lost
 * updates across four, and checks that the clock counts in nanoseconds.
 */
#include "core/platform/Atomic.h"
#include "core/platform/Clock.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

using namespace quembral::platform::core;

TEST(AtomicLayer, AddAnswersNewValueAndCasAnswersWhetherItSwapped) {
  long volatile w = 5;
  EXPECT_EQ(atomic::Add64Barrier(3, &w), 8);
  EXPECT_EQ(atomic::Add64Barrier(-8, &w), 0);
  EXPECT_FALSE(atomic::CompareAndSwap64Barrier(1, 2, &w));
  EXPECT_EQ(w, 0);
  EXPECT_TRUE(atomic::CompareAndSwap64Barrier(0, 2, &w));
  EXPECT_EQ(atomic::Fetch(&w), 2);
  // Unsigned addition wraps: ULONG_MAX plus 1 gives 0, and adding -1 to that 0 gives ULONG_MAX
  // again.
  unsigned long volatile u = ULONG_MAX;
  EXPECT_EQ(atomic::Add64Barrier(1, &u), 0ul);
  EXPECT_EQ(atomic::Add64Barrier(-1, &u), ULONG_MAX);
}

TEST(AtomicLayer, ConcurrentAddsAreNotLost) {
  long volatile w = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] { for (int i = 0; i < 100000; ++i) atomic::Add64Barrier(1, &w); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(w, 400000);
}

TEST(ClockLayer, MonotonicNanosecondsWithUnitTimebase) {
  auto tb = clock::Timebase();
  EXPECT_EQ(tb.numer, 1u);
  EXPECT_EQ(tb.denom, 1u);
  auto a = clock::AbsoluteTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto b = clock::AbsoluteTime();
  // With a 1/1 timebase a tick is a nanosecond, so the 20 ms sleep must show as at least
  // 20,000,000 ticks.
  EXPECT_GE(b - a, 20'000'000ull);
  EXPECT_LT(b - a, 5'000'000'000ull);
  EXPECT_NEAR(clock::TicksToSeconds(1'500'000'000ull), 1.5, 1e-9);
}
