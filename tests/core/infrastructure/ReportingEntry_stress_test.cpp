/*
 * Runs a ReportingEntry under many reporting threads and checks what reaches its sinks and that
 * stopping it neither loses lines nor hangs. The usual path is initialize(), pushTracer() with a
 * sink, reports from the threads, then terminate(), with pushTracer(nullptr) before it where a
 * separate stop is wanted. The sinks are locals that the entry reaches by pointer, so a test
 * terminates the entry while they are still alive. Exact counts are expected only where the
 * reporters have finished before the stop; tests that stop in the middle of reporting ask only for
 * some output.
 */
#include <znk/reporting/ReportingEntry.h>

#include "LocalZoneReady.h"
#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>

using namespace quembral::platform::core;
using reporting::ReportingEntry;
using namespace reporting_test;

namespace {

// Remembers the text after "EXCEPTION: " of every exception line.
class TextSet : public CaptureSink {
 public:
  TextSet() {
    onLine = [this](Delivery const& d) {
      const auto at = d.line.find(L"EXCEPTION: ");
      if (at == std::wstring::npos) return;
      std::lock_guard<std::mutex> g(_m);
      // The prefix is 11 characters long, and the length leaves out one more at the end of the
      // line. With the prefix at 0 and a line of 15 characters, substr(11, 3) keeps a text such as
      // 3/8.
      _texts.insert(d.line.substr(at + 11, d.line.size() - at - 12));
    };
  }
  bool has(std::wstring const& text) {
    std::lock_guard<std::mutex> g(_m);
    return _texts.count(text) != 0;
  }

 private:
  // Guards _texts, which reporter threads search through has() while onLine adds to it.
  std::mutex _m;
  std::set<std::wstring> _texts;
};

TEST(ReportingEntryStress, ManyReportersWithSlowSinksLoseNothingBeforeAStop) {
  ReportingEntry entry;
  ASSERT_TRUE(entry.initialize());
  CaptureSink slow;
  CaptureSink fast;
  std::atomic<int> calls{0};
  slow.onLine = [&](Delivery const&) {
    // One call in 64 sleeps, so the slow sink falls behind in bursts, about 187 times over the
    // 12000 lines.
    if (++calls % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  entry.pushTracer(&slow);
  entry.pushTracer(&fast);
  constexpr int kThreads = 8;
  constexpr int kReports = 1500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kReports; ++i) {
        switch (i % 5) {
          case 0: entry.info(WideString(L"i"), i, 0); break;
          case 1: entry.warning(WideString(L"w"), i, t + 1); break;
          case 2: entry.error(WideString(L"e"), 0, 0); break;
          case 3: entry.assertion(WideString(L"a"), 0); break;
          default: entry.exception(WideString(L"x"), 0); break;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  entry.pushTracer(nullptr);  // stop: everything queued still goes out
  ASSERT_TRUE(entry.terminate());
  // 8 threads with 1500 reports each give 12000 lines. The counts are read only after terminate(),
  // when no delivery can still be under way.
  EXPECT_EQ(fast.count(), static_cast<std::size_t>(kThreads * kReports));
  EXPECT_EQ(slow.count(), fast.count());
  std::set<unsigned long> sequences;
  // Skips the first character of the line and reads the number after it. The set drops duplicates,
  // so its size equals the line count only if no number was used twice.
  for (auto const& d : fast.deliveries()) sequences.insert(std::stoul(d.line.substr(1)));
  EXPECT_EQ(sequences.size(), fast.count());  // every event its own number
}

TEST(ReportingEntryStress, ExceptionReportsReturnAfterEverySinkHasTheirLine) {
  ReportingEntry entry;
  ASSERT_TRUE(entry.initialize());
  TextSet first;
  TextSet second;
  entry.pushTracer(&first);
  entry.pushTracer(&second);
  std::atomic<bool> missing{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const std::wstring text = std::to_wstring(t) + L"/" + std::to_wstring(i);
        if (i % 2 == 0) {
          entry.exception(WideString(text.c_str()), 0);
        } else {
          entry.assertion(WideString(text.c_str()), 0);
        }
        // Only even rounds are checked, because those sent an exception, whose call must not
        // return before both sinks have the line. The text holds thread and round, such as 3/8, so
        // another thread's line cannot satisfy the check.
        if (i % 2 == 0 && (!first.has(text) || !second.has(text))) missing = true;
        entry.info(WideString(L"filler"), 0, 0);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(missing.load());
  ASSERT_TRUE(entry.terminate());
}

TEST(ReportingEntryStress, StopAndTerminateRaceReporters) {
  ReportingEntry entry;
  CaptureSink sink;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // The reporters start before the first initialize() and run on between rounds, so reports also
    // arrive while the entry is not running. An exception must return even then, or the joins
    // below would hang.
    threads.emplace_back([&, t] {
      int i = 0;
      while (!done.load()) {
        if (++i % 3 == 0) {
          entry.exception(WideString(L"racing exception"), 0);
        } else {
          entry.info(WideString(L"racing info"), t, 0);
        }
      }
    });
  }
  for (int round = 0; round < 60; ++round) {
    ASSERT_TRUE(entry.initialize());
    entry.pushTracer(&sink);
    // The pause cycles through 0, 200, 400, 600 and 800 microseconds, so the ending meets the
    // reporters at varying points. Every third round stops explicitly first; the others leave that
    // to terminate().
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
    if (round % 3 == 0) entry.pushTracer(nullptr);
    ASSERT_TRUE(entry.terminate());
  }
  done = true;
  for (auto& th : threads) th.join();
  EXPECT_GT(sink.count(), 0u);
}

// Starting and ending the entry from several threads at once: the check
// for the worker thread must not read a dispatcher another thread frees.
TEST(ReportingEntryStress, InitializeAndTerminateFromManyThreads) {
  ReportingEntry entry;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        EXPECT_TRUE(entry.initialize());
        entry.info(WideString(L"cycling"), 0, 0);
        // Another thread may have started or ended the entry in between; both calls must still
        // answer true.
        EXPECT_TRUE(entry.terminate());
      }
    });
  }
  for (auto& th : threads) th.join();
  // Every initialize() has had its terminate() by now, so this surplus call shows that one more
  // still succeeds.
  EXPECT_TRUE(entry.terminate());
}

TEST(ReportingEntryStress, FullRingWithManyReportersAndASlowSink) {
  ReportingEntry entry;
  ASSERT_TRUE(entry.initialize());
  CaptureSink slow;
  slow.onLine = [](Delivery const&) { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
  entry.pushTracer(&slow);
  std::vector<std::thread> threads;
  for (int t = 0; t < 32; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) entry.warning(WideString(L"crowded"), 1, 0);
    });
  }
  for (auto& th : threads) th.join();
  entry.exception(WideString(L"last"), 0);
  // The exception went out last-but-maybe-not-in-order; all of them went out
  // once the stop has drained the ring.
  entry.pushTracer(nullptr);
  ASSERT_TRUE(entry.terminate());
  // 32 threads with 20 warnings each and the one exception make 641 lines. None may be missing, so
  // reporters that outrun the sink must not have their reports dropped.
  EXPECT_EQ(slow.count(), 32u * 20u + 1u);
}

// Reporters that keep reporting must not hold a stop or a termination up:
// a report that will be dropped never counts itself in.
enum class Ending { eStopThenTerminate, eTerminate };

class ReportingEntryEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(ReportingEntryEnding, EndsUnderSteadyReportingFromFourTimesTheCores) {
  ReportingEntry entry;
  ASSERT_TRUE(entry.initialize());
  CaptureSink sink;
  entry.pushTracer(&sink);
  // hardware_concurrency() may return 0 when the count is unknown, hence the floor of one; 8 cores
  // give 32 threads.
  const unsigned kThreads = 4 * std::max(1u, std::thread::hardware_concurrency());
  std::atomic<bool> done{false};
  std::atomic<unsigned> started{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      started.fetch_add(1);
      while (!done.load(std::memory_order_relaxed)) entry.info(WideString(L"steady"), 0, 0);
    });
  }
  while (started.load() < kThreads) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // launch::async gives the ending a thread of its own, so the wait below can time out instead of
  // blocking the test.
  auto ending = std::async(std::launch::async, [&] {
    if (GetParam() == Ending::eStopThenTerminate) entry.pushTracer(nullptr);
    return entry.terminate();
  });
  // Generous: the ending takes milliseconds; before the mend it took many
  // seconds or never came.
  const bool ended = ending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Set before the result is checked: if the ending is late, quiet reporters let it finish, so
  // that ending.get() can return.
  done = true;
  for (auto& th : threads) th.join();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(ending.get());
  EXPECT_GT(sink.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Endings, ReportingEntryEnding,
                         ::testing::Values(Ending::eStopThenTerminate, Ending::eTerminate),
                         [](::testing::TestParamInfo<Ending> const& info) {
                           // The returned text becomes the last part of the test's name, in place
                           // of the index 0 or 1.
                           return info.param == Ending::eTerminate ? "Terminate" : "StopThenTerminate";
                         });

}  // namespace
