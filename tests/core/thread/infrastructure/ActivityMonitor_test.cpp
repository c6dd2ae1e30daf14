#include "core/thread/infrastructure/ActivityMonitor.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <chrono>
#include <thread>
#include <utility>

using quembral::platform::core::thread::ActivityMonitor;

namespace {

double Now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec + tv.tv_usec / 1e6;
}

// Starts just after a whole second, so that an idle wait would last ~1 s.
void AlignToSecond() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  std::this_thread::sleep_for(std::chrono::microseconds(1000000 - tv.tv_usec + 20000));
}

void IdleUpToLimit(ActivityMonitor& monitor) {
  for (unsigned long i = 1; i < monitor.idleLimit(); ++i) monitor.pass(false, true);
}

TEST(ActivityMonitor, CountsEmptyPassesAndResetsOnWork) {
  ActivityMonitor monitor;
  EXPECT_EQ(monitor.idleLimit(), 1000u);
  EXPECT_EQ(monitor.waitSeconds(), 1u);
  monitor.setup();
  EXPECT_TRUE(monitor.active());
  for (int i = 0; i < 10; ++i) monitor.pass(false, true);
  EXPECT_EQ(monitor.idleCount(), 10u);
  monitor.pass(true, true);
  EXPECT_EQ(monitor.idleCount(), 0u);
  monitor.disarm();
  monitor.pass(false, true);  // inactive: the count stays 0 and nothing waits
  EXPECT_EQ(monitor.idleCount(), 0u);
}

// Sets a monitor up, idles it to the limit, and times the pass that
// reaches it: answers when the pass began and when it returned.
std::pair<double, double> TimeLimitPass(ActivityMonitor& monitor, bool running) {
  monitor.setup();
  IdleUpToLimit(monitor);
  const double start = Now();
  monitor.pass(false, running);
  return {start, Now()};
}

TEST(ActivityMonitor, LimitReachedWaitsUntilTheNextWholeSecond) {
  ActivityMonitor monitor;
  const auto [start, end] = TimeLimitPass(monitor, true);
  EXPECT_GE(static_cast<long>(end), static_cast<long>(start) + 1);
  EXPECT_LT(end - start, 1.2);
  EXPECT_LT(end - static_cast<long>(end), 0.2);  // woke at the start of a second
  monitor.tearDown();
}

TEST(ActivityMonitor, NotRunningOwnerDoesNotWait) {
  ActivityMonitor monitor;
  const auto [start, end] = TimeLimitPass(monitor, false);
  EXPECT_LT(end - start, 0.1);
}

// A producer's wake-up, and setup() on an armed monitor, both end the
// owner's wait at once; the monitor stays usable afterwards.
class ActivityMonitorWake : public ::testing::TestWithParam<bool> {};

TEST_P(ActivityMonitorWake, EndsTheWaitAtOnce) {
  const bool bySetup = GetParam();
  ActivityMonitor monitor;
  monitor.setup();
  for (int round = 0; round < 2; ++round) {
    AlignToSecond();
    IdleUpToLimit(monitor);
    double waited = 0;
    std::thread owner([&] {
      const double start = Now();
      monitor.pass(false, true);
      waited = Now() - start;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (bySetup) {
      monitor.setup();
    } else {
      monitor.wakeUp();
    }
    owner.join();
    EXPECT_LT(waited, 0.6);
    EXPECT_EQ(monitor.idleCount(), 0u);
    EXPECT_TRUE(monitor.active());
  }
  monitor.tearDown();
  EXPECT_FALSE(monitor.active());
}

INSTANTIATE_TEST_SUITE_P(Producers, ActivityMonitorWake, ::testing::Values(false, true));

}  // namespace
