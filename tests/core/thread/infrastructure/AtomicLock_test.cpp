/*
 * Checks the spin backoff and the word-based locks, each of which takes its word in the
 * constructor and gives it back in the destructor. Uncontended cases read the word directly inside
 * and after a scope. Contended cases put the second lock on a Waiter thread, see that it stays
 * blocked, then delete the heap-allocated holder and expect the thread to get through.
 */
#include "core/thread/infrastructure/AtomicLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace atomic = quembral::platform::core::atomic;
using namespace quembral::platform::core::thread;

namespace {

// Runs body on another thread and answers whether it finished within the
// given number of yields (it is blocked when it did not).
struct Waiter {
  // Declared before thread, so it is already zero when the new thread starts and may set it.
  unsigned long done = 0;
  std::thread thread;

  // The thread stores through this, so a Waiter has to stay in place and outlive its thread;
  // join() must run before destruction, since destroying a joinable std::thread terminates the
  // program.
  template <typename Body>
  explicit Waiter(Body body) : thread([this, body] {
    body();
    atomic::Store(1UL, &done);
  }) {}
  bool finishedSoon() {
    for (int i = 0; i < 20000; ++i) {
      if (atomic::Fetch(&done) != 0) return true;
      std::this_thread::yield();
    }
    return false;
  }
  // Once released the body gets through however loaded the machine is; a
  // bound keeps a broken lock from hanging the test.
  bool finishesEventually() {
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (atomic::Fetch(&done) == 0)
      if (std::chrono::steady_clock::now() > end) return false;
      else std::this_thread::yield();
    return true;
  }
  void join() { thread.join(); }
};

// body, run on another thread, waits while held lives and gets through once
// it is deleted.
template <typename Held, typename Body>
void ExpectBlockedUntilDeleted(Held* held, Body body) {
  Waiter waiter(body);
  EXPECT_FALSE(waiter.finishedSoon());
  delete held;
  EXPECT_TRUE(waiter.finishesEventually());
  waiter.join();
}

}  // namespace

TEST(SpinBackoff, FiveImmediateRetriesThenYieldsBeforeEachAttempt) {
  SpinBackoff backoff;
  // The first true is the sixth call, after five that return false.
  const bool expected[] = {false, false, false, false, false, true, true, true};
  for (std::size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i)
    EXPECT_EQ(backoff.wait(), expected[i]) << "failed attempt " << i + 1;
}

TEST(AtomicCompareAndSwapLock, HoldsOneAndRestoresFree) {
  unsigned long word = 0;
  {
    AtomicCompareAndSwapLock<> lock(&word);
    EXPECT_EQ(word, 1UL);
  }
  EXPECT_EQ(word, 0UL);
}

TEST(AtomicCompareAndSwapLock, SecondHolderWaitsForRelease) {
  unsigned long word = 0;
  ExpectBlockedUntilDeleted(new AtomicCompareAndSwapLock<>(&word), [&] { AtomicCompareAndSwapLock<> inner(&word); });
  EXPECT_EQ(word, 0UL);
}

TEST(AtomicORLock, DifferentMasksShareTheWordSameMaskExcludes) {
  unsigned long word = 0x10;  // unrelated bits stay as they are
  {
    AtomicORLock<> one(&word, 1);
    auto* two = new AtomicORLock<>(&word, 2);
    EXPECT_EQ(word, 0x13UL);
    // Bit 2 is taken, so this waits although bit 1 belongs to another lock. The word goes from
    // 0x13 to 0x11 once both holders of bit 2 are gone.
    ExpectBlockedUntilDeleted(two, [&] { AtomicORLock<> again(&word, 2); });
    EXPECT_EQ(word, 0x11UL);
  }
  EXPECT_EQ(word, 0x10UL);
}

TEST(AtomicCompareAndSwapReadLock, ReadersShareAndLastOneFrees) {
  unsigned long word = 0, readers = 0;
  {
    // Readers mark the word with 2 however many there are, and readers counts them; a plain lock
    // marks it with 1.
    AtomicCompareAndSwapReadLock<> a(&word, 2, 0, &readers);
    AtomicCompareAndSwapReadLock<> b(&word, 2, 0, &readers);
    EXPECT_EQ(word, 2UL);
    EXPECT_EQ(readers, 2UL);
    {
      AtomicCompareAndSwapReadLock<> c(&word, 2, 0, &readers);
      EXPECT_EQ(readers, 3UL);
    }
    EXPECT_EQ(word, 2UL);
  }
  EXPECT_EQ(word, 0UL);
  EXPECT_EQ(readers, 0UL);
}

TEST(AtomicCompareAndSwapReadLock, WriterWaitsForLastReader) {
  unsigned long word = 0, readers = 0;
  auto* first = new AtomicCompareAndSwapReadLock<>(&word, 2, 0, &readers);
  auto* second = new AtomicCompareAndSwapReadLock<>(&word, 2, 0, &readers);
  Waiter writer([&] { AtomicCompareAndSwapLock<> lock(&word); });
  EXPECT_FALSE(writer.finishedSoon());
  delete first;
  // One reader is left, so the word is still 2 and the writer cannot swap 0 for 1.
  EXPECT_FALSE(writer.finishedSoon());
  delete second;
  EXPECT_TRUE(writer.finishedSoon());
  writer.join();
  EXPECT_EQ(word, 0UL);
}

TEST(AtomicCompareAndSwapReadLock, ReaderWaitsWhileWriterHolds) {
  unsigned long word = 0, readers = 0;
  ExpectBlockedUntilDeleted(new AtomicCompareAndSwapLock<>(&word),
                            [&] { AtomicCompareAndSwapReadLock<> lock(&word, 2, 0, &readers); });
  EXPECT_EQ(word, 0UL);
  // The reader that had to wait leaves no stray count behind.
  EXPECT_EQ(readers, 0UL);
}
