/*
 * Checks how a thread entry sets, keeps and drops the process-wide TBB parallelism cap. Most cases
 * run their body in a child process, read the cap back through TBB itself, and report the result
 * as an exit code. Between them they cover the lower limit of 3, repeated and concurrent
 * initialization, termination, and a scheduler supplied by the host.
 */
#include <znk/thread/TBBThreadEntry.h>

#include "core/thread/infrastructure/TBBTaskArenaScheduler.h"

#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

using namespace quembral::platform::core;
using thread::tbbimpl::TBBTaskScheduler;
using thread::tbbimpl::TBBThreadEntry;

namespace {

std::size_t Cap() {
  return oneapi::tbb::global_control::active_value(oneapi::tbb::global_control::max_allowed_parallelism);
}

// The cap is process-wide, so every case runs in a process of its own and
// exits 0 when the cap read back is the expected one.
void RunAlone(std::function<bool()> body) {
  // The body runs only in the child, so a cap set there cannot leak into other tests. Its locals
  // are destroyed when it returns, before std::exit is called.
  EXPECT_EXIT(std::exit(body() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

class ThreadEntryTest : public ::testing::Test {
 protected:
  // The threadsafe style starts the test binary afresh for the child instead of just continuing
  // after a fork, which matters when threads may exist. It has to be set before EXPECT_EXIT runs.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

struct CapCase {
  int requested;
  std::size_t cap;
};

class ThreadEntryCap : public ThreadEntryTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(ThreadEntryCap, FirstInitializeSetsTheCap) {
  const CapCase c = GetParam();
  RunAlone([c] {
    TBBThreadEntry entry;
    return entry.initialize(c.requested) && Cap() == c.cap;
  });
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadEntryCap,
                         ::testing::Values(CapCase{-1, 3}, CapCase{0, 3}, CapCase{1, 3}, CapCase{2, 3},
                                           CapCase{3, 3}, CapCase{8, 8}, CapCase{-2147483647 - 1, 3}));

TEST_F(ThreadEntryTest, LaterInitializeChangesNothing) {
  RunAlone([] {
    TBBThreadEntry entry;
    // The second call still returns true, but the cap stays at 8.
    return entry.initialize(8) && entry.initialize(16) && Cap() == 8;
  });
}

TEST_F(ThreadEntryTest, TerminateThenInitializeSetsANewCap) {
  RunAlone([] {
    TBBThreadEntry entry;
    entry.initialize(8);
    entry.terminate();
    return entry.initialize(4) && Cap() == 4;
  });
}

TEST_F(ThreadEntryTest, NullSchedulerIsRefusedAndOwnCapIsGone) {
  RunAlone([] {
    // Read before any initialize, so it holds the default that must return once the entry's own
    // cap is gone.
    const std::size_t machine = Cap();
    TBBThreadEntry entry;
    entry.initialize(8);
    if (entry.initialize(static_cast<thread::ITaskScheduler const*>(nullptr))) return false;
    // Not initialised any more: the next call sets a cap of its own.
    return Cap() == machine && entry.initialize(5) && Cap() == 5;
  });
}

TEST_F(ThreadEntryTest, HostSchedulerIsAdoptedAndKeepsItsCap) {
  RunAlone([] {
    // Declared before the entry, so it is destroyed after it and outlives its use there.
    TBBTaskScheduler host(6);
    TBBThreadEntry entry;
    return entry.initialize(&host) && entry.initialize(12) && Cap() == 6;
  });
}

TEST_F(ThreadEntryTest, SchedulerWithCapZeroIsClamped) {
  RunAlone([] {
    // No entry is involved: constructing the scheduler alone raises 0 to 3.
    TBBTaskScheduler scheduler(0);
    return Cap() == 3;
  });
}

TEST_F(ThreadEntryTest, ConcurrentFirstInitializeMakesOneScheduler) {
  RunAlone([] {
    const std::size_t machine = Cap();
    TBBThreadEntry entry;
    std::vector<std::thread> threads;
    // The threads ask for 4 to 11, and any of them may win, so the check accepts that whole range.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&entry, i] { entry.initialize(4 + i); });
    for (auto& t : threads) t.join();
    const std::size_t cap = Cap();
    entry.terminate();
    // One scheduler only: once it is gone no cap is left behind.
    return cap >= 4 && cap <= 11 && Cap() == machine;
  });
}

TEST_F(ThreadEntryTest, JoinOnUninitialisedEntryReturns) {
  // Runs in the test process itself, since an entry that is never initialized sets no cap. The
  // test passes if join returns at all.
  TBBThreadEntry entry;
  entry.join();
  SUCCEED();
}

TEST_F(ThreadEntryTest, SingletonIsTheGlobalEntry) {
  EXPECT_EQ(GetThreadEntry(), TBBThreadEntry::GetInstance());
}

}  // namespace
