#include <znk/thread/Gate.h>
#include <znk/thread/Key.h>

#include "core/thread/infrastructure/GrowablePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace quembral::platform::core::thread;
using namespace std::chrono_literals;

namespace {

// An exclusive access on `target` started while `held` is taken on `holder`
// must wait until that access ends.
struct WaitCase {
  bool nested;  // holder is the inner gate of target
  Gate::teAccess heldAccess;
};

class GateExclusion : public ::testing::TestWithParam<WaitCase> {};

TEST_P(GateExclusion, ExclusiveAccessWaitsForTheHolder) {
  const WaitCase c = GetParam();
  Gate outer;
  Gate inner;
  inner._outer(&outer);
  Gate& holder = c.nested ? inner : outer;
  std::atomic<bool> exclusiveInside{false};
  auto* held = new Gate::Access(holder, c.heldAccess);
  std::thread exclusive([&] {
    Gate::Access access(outer, Gate::eAccessExclusive);
    exclusiveInside = true;
  });
  std::this_thread::sleep_for(40ms);
  EXPECT_FALSE(exclusiveInside.load());
  delete held;
  exclusive.join();
  EXPECT_TRUE(exclusiveInside.load());
}

INSTANTIATE_TEST_SUITE_P(Cases, GateExclusion,
                         ::testing::Values(WaitCase{false, Gate::eAccessShared}, WaitCase{false, Gate::eAccessExclusive},
                                           WaitCase{true, Gate::eAccessShared}, WaitCase{true, Gate::eAccessExclusive}));

TEST(GateStress, TwoSharedAccessesCoexist) {
  Gate gate;
  Gate::Access first(gate, Gate::eAccessShared);
  std::atomic<bool> secondInside{false};
  std::thread second([&] {
    Gate::Access access(gate, Gate::eAccessShared);
    secondInside = true;
  });
  second.join();  // would hang if the shared accesses excluded each other
  EXPECT_TRUE(secondInside.load());
}

TEST(GateStress, InnerExclusiveStillLetsOthersHoldTheOuterShared) {
  Gate outer;
  Gate inner;
  inner._outer(&outer);
  Gate::Access innerExclusive(inner, Gate::eAccessExclusive);
  std::thread other([&] { Gate::Access access(outer, Gate::eAccessShared); });
  other.join();
}

// Exclusive holders are alone: a plain counter changed only under exclusive
// access of nested gates, read under shared access, stays consistent.
TEST(GateStress, ExclusiveHoldersAreAloneAcrossNestedGates) {
  Gate outer;
  Gate middle;
  Gate inner;
  middle._outer(&outer);
  inner._outer(&middle);
  Gate* gates[] = {&outer, &middle, &inner};
  long a = 0;
  long b = 0;
  std::atomic<int> exclusiveInside{0};
  std::atomic<bool> broken{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1500; ++i) {
        Gate& gate = *gates[(t + i) % 3];
        if ((t + i) % 4 == 0) {
          // Exclusive on the outermost gate alone guards the two values.
          Gate::Access access(outer, Gate::eAccessExclusive);
          if (++exclusiveInside != 1) broken = true;
          ++a;
          ++b;
          --exclusiveInside;
        } else {
          Gate::Access access(gate, Gate::eAccessShared);
          if (exclusiveInside.load() != 0 || a != b) broken = true;
          if (i % 7 == 0) access._acquire(Gate::eAccessExclusive);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(broken.load());
  EXPECT_EQ(a, b);
  // Every gate is idle again: a new exclusive access on each gets in at once.
  for (Gate* gate : gates) Gate::Access access(*gate, Gate::eAccessExclusive);
}

// Locks taken on one thread and dropped on another, by threads that then
// end: the blocks they free and keep for reuse must never be handed out
// twice or lost, and every gate comes back idle.
TEST(GateStress, LocksDroppedOnAnotherThreadByThreadsThatEnd) {
  Gate outer;
  Gate inner;
  inner._outer(&outer);
  std::atomic<Lock*> handOff[4] = {};
  std::atomic<long> entered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        Lock* mine = inner._enter(Gate::eAccessShared);
        ++entered;
        // Drop what the neighbour left, keep ours for the next one.
        if (Lock* theirs = handOff[(t + 1) % 4].exchange(nullptr)) delete theirs;
        if (Lock* old = handOff[t].exchange(mine)) delete old;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (auto& slot : handOff) delete slot.exchange(nullptr);
  EXPECT_EQ(entered.load(), 2000);
  // Exclusive on the outer gate gets in only if no lock is left inside.
  Gate::Access alone(outer, Gate::eAccessExclusive);
  EXPECT_TRUE(outer._verify(*alone._key(), Gate::eAccessExclusive));
}

TEST(GrowablePoolStress, ConcurrentAcquireAndReleaseKeepTheCounts) {
  GrowablePool<ReadWriteMutex> pool;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      std::vector<ReadWriteMutex*> held;
      for (int i = 0; i < 2000; ++i) {
        held.push_back(pool.acquire());
        if (i % 3 == 2) {
          for (auto* m : held) pool.release(m);
          held.clear();
        }
      }
      for (auto* m : held) pool.release(m);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(pool.created(), pool.free());
  EXPECT_GT(pool.created(), 0);
}

}  // namespace
