/*
 * Runs six threads against the spin locks and checks the totals afterwards. Plain counters are
 * changed under a lock, so broken exclusion can show up as a lost increment, and each test ends by
 * checking that the lock word is back at 0. The read lock test also counts the times a reader and
 * a writer are found inside together.
 */
#include "core/thread/infrastructure/AtomicLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace atomic = quembral::platform::core::atomic;
using namespace quembral::platform::core::thread;

namespace {

constexpr int kRounds = 20000;
constexpr int kReadRounds = 100000;

template <typename Body>
void RunThreads(int count, Body body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) threads.emplace_back(body, t);
  for (auto& thread : threads) thread.join();
}

}  // namespace

TEST(AtomicCompareAndSwapLockStress, CountsEveryIncrement) {
  unsigned long word = 0;
  long counter = 0;  // plain: only the lock orders it
  RunThreads(6, [&](int) {
    for (int i = 0; i < kRounds; ++i) {
      AtomicCompareAndSwapLock<> lock(&word);
      ++counter;
    }
  });
  EXPECT_EQ(counter, 6L * kRounds);
  EXPECT_EQ(word, 0UL);
}

TEST(AtomicORLockStress, TwoMasksGuardTwoCountersInOneWord) {
  unsigned long word = 0;
  long counters[2] = {0, 0};
  RunThreads(6, [&](int t) {
    // Even threads take mask 1 and odd threads mask 2, three threads to each counter, so both
    // totals come to 3 * 20000 = 60000.
    const unsigned long mask = 1UL << (t % 2);
    for (int i = 0; i < kRounds; ++i) {
      AtomicORLock<> lock(&word, mask);
      ++counters[t % 2];
    }
  });
  EXPECT_EQ(counters[0], 3L * kRounds);
  EXPECT_EQ(counters[1], 3L * kRounds);
  EXPECT_EQ(word, 0UL);
}

// Readers come and go constantly, so a reader often joins just as the last
// one leaves; a writer must never find a reader inside, nor a reader a writer.
TEST(AtomicCompareAndSwapReadLockStress, WritersAndReadersNeverOverlap) {
  unsigned long word = 0, readers = 0;
  unsigned long readersInside = 0, writersInside = 0, overlaps = 0;
  long data = 0;  // plain: written by writers, read by readers
  RunThreads(6, [&](int t) {
    long seen = 0;
    for (int i = 0; i < kReadRounds; ++i) {
      if (t < 2) {
        AtomicCompareAndSwapLock<> lock(&word);
        // A writer announces itself before it looks for readers, and readers do the reverse below,
        // so two that overlap cannot both look before either has announced itself.
        atomic::Add64Barrier(1, &writersInside);
        if (atomic::Fetch(&readersInside) != 0) atomic::Add64Barrier(1, &overlaps);
        ++data;
        atomic::Add64Barrier(-1, &writersInside);
      } else {
        AtomicCompareAndSwapReadLock<> lock(&word, 2, 0, &readers);
        atomic::Add64Barrier(1, &readersInside);
        if (atomic::Fetch(&writersInside) != 0) atomic::Add64Barrier(1, &overlaps);
        seen += data;
        atomic::Add64Barrier(-1, &readersInside);
      }
    }
    EXPECT_GE(seen, 0);
  });
  EXPECT_EQ(overlaps, 0UL);
  // Two writers with 100000 rounds each give 200000.
  EXPECT_EQ(data, 2L * kReadRounds);
  EXPECT_EQ(word, 0UL);
  EXPECT_EQ(readers, 0UL);
}
