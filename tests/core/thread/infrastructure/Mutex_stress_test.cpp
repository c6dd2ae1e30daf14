/*
 * Runs real threads against both mutex types and checks who gets in, and when. The handover tests
 * use sleeps to let a thread reach its blocking call, then record the order of entry in atomics.
 * The counting tests leave their data plain, so a correct total depends on the mutex, and they
 * read it only after joining every thread.
 */
#include <znk/thread/Mutex.h>
#include <znk/thread/ReadWriteMutex.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace quembral::platform::core::thread;
using namespace std::chrono_literals;

namespace {

TEST(MutexStress, OwnerHoldsUntilItsLastReleaseThenHandsOver) {
  Mutex mutex;
  std::atomic<int> releases{0};
  std::atomic<bool> otherInside{false};
  std::atomic<int> releasesSeenByOther{-1};
  // The same thread locks three times, so the mutex has to be recursive; otherwise the second call
  // would never return.
  mutex.acquireLock();
  mutex.acquireLock();
  mutex.acquireLock();
  std::thread other([&] {
    mutex.acquireLock();
    // Stores the count before raising otherInside, while the mutex is still held.
    releasesSeenByOther = releases.load();
    otherInside = true;
    mutex.releaseLock();
  });
  for (int i = 0; i < 3; ++i) {
    // Gives the other thread time to slip in if an earlier release had already freed the mutex. On
    // the last pass two of three releases are done and it must still be outside.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(otherInside.load());
    // Counts before releasing. The other thread may run the moment the third release happens, and
    // with the opposite order it could read 2 instead of 3.
    ++releases;
    mutex.releaseLock();
  }
  other.join();
  EXPECT_EQ(releasesSeenByOther.load(), 3);
}

TEST(MutexStress, NestedSectionsFromManyThreadsExcludeEachOther) {
  Mutex mutex;
  long counter = 0;  // plain: only the mutex orders it
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        Mutex::ScopedLock outer(mutex);
        ++counter;
        // Locks again while outer is held. Inner is destroyed first, so the mutex is freed only
        // when outer goes, after both increments. The total is 2 * 8 * 20000 = 320000.
        Mutex::ScopedLock inner(mutex);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 2L * kThreads * kRounds);
}

TEST(ReadWriteMutexStress, PendingWriterGoesBeforeNewReaders) {
  ReadWriteMutex mutex;
  std::atomic<int> order{0};
  std::atomic<int> writerAt{0};
  std::atomic<int> lateReaderAt{0};
  std::atomic<bool> lateReaderInside{false};
  mutex.acquireReadLock();  // a reader inside
  std::thread writer([&] {
    ReadWriteMutex::ScopedWriteLock lock(mutex);
    // Incremented under the lock, so the numbers give the order of entry: 1 for the writer, 2 for
    // the late reader.
    writerAt = ++order;
  });
  std::this_thread::sleep_for(30ms);  // the writer is now pending
  std::thread lateReader([&] {
    ReadWriteMutex::ScopedReadLock lock(mutex);
    lateReaderInside = true;
    lateReaderAt = ++order;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(lateReaderInside.load());  // waits although only a reader is inside
  EXPECT_EQ(writerAt.load(), 0);           // the writer waits for the reader inside
  // Must come before the joins: the writer waits for this reader and the late reader waits for the
  // writer, so joining first would hang.
  mutex.releaseReadLock();
  writer.join();
  lateReader.join();
  EXPECT_EQ(writerAt.load(), 1);
  EXPECT_EQ(lateReaderAt.load(), 2);
}

TEST(ReadWriteMutexStress, ReadersNeverSeeAHalfWrittenValue) {
  ReadWriteMutex mutex;
  long a = 0;
  long b = 0;  // writers keep a == b; readers check it
  std::atomic<bool> torn{false};
  std::atomic<int> sharedAtOnce{0};
  std::atomic<int> maxShared{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        ReadWriteMutex::ScopedWriteLock lock(mutex);
        ++a;
        ++b;
      }
    });
  }
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        ReadWriteMutex::ScopedReadLock lock(mutex);
        const int inside = ++sharedAtOnce;
        int seen = maxShared.load();
        while (inside > seen && !maxShared.compare_exchange_weak(seen, inside)) {
        }
        // The flag is only ever set, so a single mismatch in any reader survives until the final
        // check.
        if (a != b) torn = true;
        --sharedAtOnce;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn.load());
  // Two writers with 3000 rounds each give 6000; a lost update would leave less.
  EXPECT_EQ(a, 6000);
  EXPECT_EQ(b, 6000);
}

}  // namespace
