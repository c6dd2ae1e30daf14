// Many host threads queue, remove, stop and restart at once. Every job must
// be deleted exactly once, run at most once, never beside another job of its
// queue, and a producer's jobs must run in the order it queued them.
#include "TaskDrain.h"
#include "SerializerJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using namespace serializer_test;

struct Tally {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> runs{0};
  std::atomic<int> deletions{0};
  std::atomic<int> outOfOrder{0};
  std::vector<std::unique_ptr<std::atomic<long>>> lastRun;  // per producer
};

class CountingJob : public Job {
 public:
  CountingJob(Tally& tally, int producer, long sequence) : _rTally(tally), _nProducer(producer), _nSequence(sequence) {}
  ~CountingJob() override { ++_rTally.deletions; }

  void serialize() override {
    if (++_rTally.inside != 1) ++_rTally.overlaps;
    ++_rTally.runs;
    std::atomic<long>& last = *_rTally.lastRun[_nProducer];
    if (last.load() >= _nSequence) ++_rTally.outOfOrder;
    last.store(_nSequence);
    if (_nSequence % 97 == 0) {
      --_rTally.inside;
      throw std::runtime_error("job failed");
    }
    --_rTally.inside;
  }

 private:
  Tally& _rTally;
  int _nProducer;
  long _nSequence;
};

TEST(CacheSerializerStressTest, ManyProducersWithStopsAndRemovals) {
  constexpr int kProducers = 6;
  constexpr long kJobsEach = 1500;
  Tally tally;
  for (int i = 0; i < kProducers; ++i) tally.lastRun.emplace_back(new std::atomic<long>(-1));
  int removed = 0;
  {
    CacheSerializerQueue queue;
    std::atomic<int> removedCount{0};
    std::atomic<bool> producing{true};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([&, p] {
        for (long i = 0; i < kJobsEach; ++i) {
          auto* job = new CountingJob(tally, p, i);
          EXPECT_TRUE(queue.addSerializer(job));
          // Removing right away races the task: either may win, never both.
          if (i % 11 == 0 && queue.removeSerializer(job)) ++removedCount;
        }
      });
    }
    std::thread stopper([&] {
      while (producing.load()) {
        queue.stopSerialization();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    for (auto& t : threads) t.join();
    producing.store(false);
    stopper.join();
    // Whatever a stop left queued runs once a task is started again (a
    // stop still to be acknowledged would keep it queued).
    ASSERT_TRUE(WaitFor([&] { return State(queue) != quembral::platform::core::storage::cache::eSerializerStopRequested; }));
    auto* last = new CountingJob(tally, 0, kJobsEach);
    queue.addSerializer(last);
    ASSERT_TRUE(WaitFor([&] { return tally.lastRun[0]->load() == kJobsEach; }));
    removed = removedCount.load();
  }
  long total = kProducers * kJobsEach + 1;
  ASSERT_TRUE(WaitFor([&] { return tally.deletions.load() == total; }));
  EXPECT_EQ(0, tally.overlaps.load());
  EXPECT_EQ(0, tally.outOfOrder.load());
  EXPECT_EQ(total - removed, tally.runs.load());
}

// A stop racing an add that restarts the task: whatever the order, a task
// left running has an armed monitor, or it would never wait again. Two
// threads meet at each round, one stopping and one adding a moment later.
TEST(CacheSerializerStressTest, RestartRacingAStopKeepsTheMonitorArmed) {
  using quembral::platform::core::storage::cache::eSerializerRunning;
  class NoJob : public Job {
   public:
    void serialize() override {}
  };
  constexpr long kRounds = 200000;
  CacheSerializerQueue queue;
  SerializerTaskData& data = *queue.taskData();
  std::atomic<long> round{0};
  std::atomic<int> finished{0};
  auto side = [&](bool adder) {
    for (long r = 1; r <= kRounds; ++r) {
      while (round.load() != r) {
      }
      if (adder) {
        for (int i = 0; i < 50; ++i) quembral::platform::core::atomic::Pause();
        queue.addSerializer(new NoJob);
      } else {
        queue.stopSerialization();
      }
      ++finished;
    }
  };
  std::thread adder(side, true);
  std::thread stopper(side, false);
  long unarmed = 0;
  for (long r = 1; r <= kRounds; ++r) {
    finished.store(0);
    round.store(r);
    while (finished.load() != 2) {
    }
    if (State(queue) == eSerializerRunning && !data._oMonitor.active()) ++unarmed;
  }
  adder.join();
  stopper.join();
  EXPECT_EQ(0, unarmed) << "rounds that left a running task that never waits";
  queue.stopSerialization();
}

// Several queues at once, each destroyed while its task may be busy or
// waiting.
TEST(CacheSerializerStressTest, QueuesDestroyedWhileTheirTasksRun) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 60;
  Tally tally;
  tally.lastRun.emplace_back(new std::atomic<long>(-1));
  std::atomic<long> queuedTotal{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        Tally local;
        local.lastRun.emplace_back(new std::atomic<long>(-1));
        {
          CacheSerializerQueue queue;
          for (long i = 1; i <= 20; ++i) queue.addSerializer(new CountingJob(local, 0, i));
          if (round % 3 == 0) queue.stopSerialization();
        }
        EXPECT_TRUE(WaitFor([&] { return local.deletions.load() == 20; }));
        EXPECT_EQ(0, local.overlaps.load());
        EXPECT_EQ(0, local.outOfOrder.load());
        queuedTotal += 20;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(kThreads * kRounds * 20, queuedTotal.load());
}

}  // namespace
