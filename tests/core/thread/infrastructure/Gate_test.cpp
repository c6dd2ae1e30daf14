#include <znk/thread/Gate.h>
#include <znk/thread/Key.h>
#include <znk/thread/ReadWriteMutex.h>

#include "core/thread/infrastructure/GrowablePool.h"

#include <gtest/gtest.h>

#include "../../ansi/infrastructure/Scratch.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace quembral::platform::core::thread;

namespace {

TEST(GrowablePool, ReusesReleasedMutexes) {
  GrowablePool<ReadWriteMutex> pool;
  ReadWriteMutex* a = pool.acquire();
  EXPECT_EQ(pool.created(), 1);
  pool.release(a);
  EXPECT_EQ(pool.free(), 1);
  // Only one mutex lies free, so getting the same pointer back proves reuse, and the created count
  // must stay at 1.
  EXPECT_EQ(pool.acquire(), a);
  EXPECT_EQ(pool.free(), 0);
  EXPECT_EQ(pool.created(), 1);
  pool.release(a);
}

// Release counts into a pool holding `created` lent mutexes, and the
// created/free counts left behind (15 % of the created ones, rounded down,
// go once more than 100 lie free while a fifth are still in use).
struct ShrinkCase {
  int created;
  int released;
  long createdAfter;
  long freeAfter;
};

class GrowablePoolShrink : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(GrowablePoolShrink, KeepsTheDocumentedCounts) {
  const ShrinkCase c = GetParam();
  GrowablePool<ReadWriteMutex> pool;
  std::vector<ReadWriteMutex*> lent;
  for (int i = 0; i < c.created; ++i) lent.push_back(pool.acquire());
  // With 128 created, the 101st release leaves 101 free and 27 in use. That is above a fifth
  // (25.6), so 19 go: 109 created and 82 free.
  for (int i = 0; i < c.released; ++i) pool.release(lent[i]);
  EXPECT_EQ(pool.created(), c.createdAfter);
  EXPECT_EQ(pool.free(), c.freeAfter);
  // Returns the mutexes still lent. It comes after the checks because each release moves the free
  // count.
  for (int i = c.released; i < c.created; ++i) pool.release(lent[i]);
}

INSTANTIATE_TEST_SUITE_P(Cases, GrowablePoolShrink,
                         ::testing::Values(ShrinkCase{128, 101, 109, 82},   // 128*15/100 = 19 destroyed
                                           ShrinkCase{128, 100, 128, 100},  // 100 free is not enough
                                           ShrinkCase{101, 101, 101, 101},  // none in use
                                           ShrinkCase{200, 101, 170, 71},   // 49 % in use: 30 destroyed
                                           ShrinkCase{120, 101, 120, 101}));  // 19 in use: 15 % < 21

TEST(Gate, BorrowsOneMutexAndGivesItBack) {
  Gate gate;
  const long freeBefore = DefaultLockPool().free();
  {
    Gate::Access first(gate, Gate::eAccessShared);
    Gate::Access second(gate, Gate::eAccessShared);
    // The bound is loose because the pool is shared: if nothing was free before, the borrowed
    // mutex is a new one and the count stays at 0.
    EXPECT_LE(DefaultLockPool().free(), freeBefore);
  }
  EXPECT_GE(DefaultLockPool().free(), 1);
  // A second round finds the gate idle again and works the same way.
  Gate::Access again(gate, Gate::eAccessExclusive);
  EXPECT_EQ(again._key()->access(), Gate::eAccessExclusive);
}

TEST(Gate, VerifyFollowsTheOuterChain) {
  Gate outer;
  Gate inner;
  Gate unrelated;
  // The link goes one way, from inner to outer, so a key for outer also satisfies inner.
  inner._outer(&outer);
  Gate::Access onOuter(outer, Gate::eAccessShared);
  EXPECT_TRUE(inner._verify(*onOuter._key(), Gate::eAccessShared));
  EXPECT_FALSE(inner._verify(*onOuter._key(), Gate::eAccessExclusive));
  EXPECT_TRUE(outer._verify(*onOuter._key(), Gate::eAccessShared));
  EXPECT_FALSE(unrelated._verify(*onOuter._key(), Gate::eAccessShared));
}

TEST(Gate, ReacquireChangesTheKey) {
  Gate gate;
  Gate::Access access(gate, Gate::eAccessShared);
  // Switches mode while this access already holds the gate as shared, so the call must not wait
  // for its own hold.
  access._acquire(Gate::eAccessExclusive);
  EXPECT_TRUE(gate._verify(*access._key(), Gate::eAccessExclusive));
  // Modes must match exactly: an exclusive key does not pass as a shared one.
  EXPECT_FALSE(gate._verify(*access._key(), Gate::eAccessShared));
}

TEST(Key, EqualityNeedsGateAccessAndLock) {
  Gate a;
  Gate b;
  // All four keys carry a null lock, so the results here depend on gate and access mode alone.
  Key k1(a, nullptr, Gate::eAccessShared);
  Key k2(a, nullptr, Gate::eAccessShared);
  Key k3(a, nullptr, Gate::eAccessExclusive);
  Key k4(b, nullptr, Gate::eAccessShared);
  EXPECT_TRUE(k1 == k2);
  EXPECT_FALSE(k1 == k3);
  EXPECT_FALSE(k1 == k4);
}

// Runs scenario in a child process that the alarm ends if it hangs, and
// answers whether it finished.
bool FinishesInAChild(void (*scenario)()) {
  return scratch::WithinSeconds(5, [scenario] {
    scenario();
    return 0;
  }) == 0;
}

// A thread inside inner gate A enters its sibling B while another thread
// waits for their outer gate exclusively: entering B takes the outer gate
// shared once more, which must pass the waiting writer (that writer waits
// for this very thread). The writer still gets in only after both are left.
void SiblingGatesBehindAWaitingWriter() {
  Gate outer;
  Gate a;
  Gate b;
  a._outer(&outer);
  b._outer(&outer);
  std::atomic<bool> writerInside{false};
  std::atomic<bool> overlap{false};
  std::atomic<bool> siblingsHeld{true};
  auto* inA = new Gate::Access(a, Gate::eAccessShared);
  std::thread writer([&] {
    Gate::Access exclusive(outer, Gate::eAccessExclusive);
    writerInside = true;
    if (siblingsHeld.load()) overlap = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer waits by now
  {
    Gate::Access inB(b, Gate::eAccessShared);
    if (writerInside.load()) overlap = true;
    Gate::Access again(outer, Gate::eAccessShared);  // a gate this thread holds: no wait either
  }
  siblingsHeld = false;
  delete inA;
  writer.join();
  if (!writerInside.load() || overlap.load()) ::_exit(2);
}

// The exclusive holder of an outer gate enters an inner gate, which takes
// the outer gate shared: a gate this thread holds, so no wait either.
void InnerGateUnderItsOwnExclusiveOuter() {
  Gate outer;
  Gate inner;
  inner._outer(&outer);
  Gate::Access exclusive(outer, Gate::eAccessExclusive);
  Gate::Access inside(inner, Gate::eAccessShared);
}

TEST(Gate, SiblingGatesPassAWaitingWriterOfTheirOuterGate) {
  EXPECT_TRUE(FinishesInAChild(SiblingGatesBehindAWaitingWriter));
  EXPECT_TRUE(FinishesInAChild(InnerGateUnderItsOwnExclusiveOuter));
}

}  // namespace
