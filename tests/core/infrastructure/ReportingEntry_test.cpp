/*
 * Checks the reporting entry from the text of a line to its behaviour on start, stop and overload.
 * A report goes into a ring of 16 slots, from which a worker formats it and hands it to the sinks
 * in turn. On a running entry exception() and assertion() wait for that delivery, so tests read
 * the sink right after them; info(), warning() and error() only need a free slot, so tests poll
 * with WaitFor(). Parse() splits off the sequence number and time, which vary from run to run, so
 * that the body can be compared exactly.
 */
#include <znk/reporting/ReportingEntry.h>
#include <znk/thread/Mutex.h>

#include "ReportCapture.h"
#include "core/infrastructure/EventDispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

using namespace quembral::platform::core;
using reporting::ReportingEntry;
using namespace reporting_test;

namespace {

class ReportingEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entry = new ReportingEntry();
    // A failure here skips the test body, but TearDown() still runs.
    ASSERT_TRUE(entry->initialize());
  }
  void TearDown() override {
    // terminate() also answers true when there is nothing left to end, so a test may have ended
    // the entry itself.
    EXPECT_TRUE(entry->terminate());
    delete entry;
  }

  ReportingEntry* entry = nullptr;
};

struct Parsed {
  unsigned long sequence = 0;
  std::wstring time;
  unsigned long threadId = 0;
  std::wstring body;
};

// True when text has the shape, where '9' stands for any digit and every
// other character for itself.
bool FitsShape(std::wstring const& text, std::wstring const& shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= L'0' && text[i] <= L'9';
    // A '9' in the shape accepts any digit, so a shape cannot ask for a literal 9. "99Z" accepts
    // "07Z" but not "7Z", which already fails on length.
    if (shape[i] == L'9' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

// The shape is as many '9's as text has characters. Empty text needs its own test because it would
// fit an empty shape.
bool IsDecimal(std::wstring const& text) { return !text.empty() && FitsShape(text, std::wstring(text.size(), L'9')); }

// Accepts a UTC time or one with a positive or negative offset. Only the layout is checked, so a
// month of 73 would pass.
bool IsW3CSecondTime(std::wstring const& time) {
  return FitsShape(time, L"9999-99-99T99:99:99Z") || FitsShape(time, L"9999-99-99T99:99:99+99:99") ||
         FitsShape(time, L"9999-99-99T99:99:99-99:99");
}

// "[" seq "][" W3C time "] (" thread ") " body "\n", taken apart.
Parsed Parse(std::wstring const& line) {
  Parsed p;
  // Each search starts where the previous one matched, so brackets in the message are not mistaken
  // for the header. A failed search yields npos, and searching from npos fails again, so testing
  // threadEnd covers all three.
  const std::size_t seqEnd = line.find(L"][");
  const std::size_t timeEnd = line.find(L"] (", seqEnd);
  const std::size_t threadEnd = line.find(L") ", timeEnd);
  bool ok = line.size() > 1 && line.front() == L'[' && line.back() == L'\n' && threadEnd != std::wstring::npos;
  if (ok) {
    const std::wstring sequence = line.substr(1, seqEnd - 1);
    // For "[1][2024-02-29T23:59:59Z] (5) INFO: x\n", seqEnd is 2, timeEnd 24 and threadEnd 28. The
    // thread is then 1 character from index 27, the time 20 characters from index 4, and the body
    // 7 characters from index 30, without the newline.
    const std::wstring thread = line.substr(timeEnd + 3, threadEnd - timeEnd - 3);
    p.time = line.substr(seqEnd + 2, timeEnd - seqEnd - 2);
    p.body = line.substr(threadEnd + 2, line.size() - threadEnd - 3);
    ok = IsDecimal(sequence) && IsDecimal(thread) && IsW3CSecondTime(p.time) &&
         p.body.find(L'\n') == std::wstring::npos;
    if (ok) {
      // Converted only after the digit check, since stoul throws on text that is not a number.
      p.sequence = std::stoul(sequence);
      p.threadId = std::stoul(thread);
    }
  }
  // This failure does not end the test: the caller goes on with whatever p holds, and the numbers
  // are still 0.
  if (!ok) ADD_FAILURE() << "not a report line: " << std::string(line.begin(), line.end());
  return p;
}

// One report and the body expected for it; level selects the reporting call in the test, and kind
// is the sink callback that must receive it.
struct LevelCase {
  int level;
  unsigned long long code;
  char const* kind;
  wchar_t const* body;
};

class ReportingLevels : public ReportingEntryTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ReportingLevels, LineHasTheExactFormat) {
  const LevelCase c = GetParam();
  CaptureSink sink;
  entry->pushTracer(&sink);
  WideString text(L"disk full");
  switch (c.level) {
    case 0: entry->info(text, c.code, 42); break;
    case 1: entry->warning(text, c.code, 42); break;
    case 2: entry->error(text, c.code, 42); break;
    case 3: entry->assertion(text, 42); break;
    default: entry->exception(text, 42); break;
  }
  // The first three levels return as soon as the report is queued, so the line has to be awaited.
  ASSERT_TRUE(WaitFor([&] { return sink.count() == 1; }));
  const Delivery d = sink.deliveries()[0];
  EXPECT_EQ(d.kind, c.kind);
  EXPECT_EQ(d.threadId, 42u);
  // The sink callbacks for assertions and exceptions take no code, and CaptureSink records 0 for
  // them.
  EXPECT_EQ(d.code, c.level <= 2 ? c.code : 0u);
  const Parsed p = Parse(d.line);
  EXPECT_EQ(p.threadId, 42u);
  EXPECT_EQ(p.body, c.body);
  // Rebuilding the line from its parsed parts catches what Parse() would let through, such as
  // leading zeros in a number.
  EXPECT_EQ(d.line, L"[" + std::to_wstring(p.sequence) + L"][" + p.time + L"] (42) " + c.body + L"\n");
}

// Code 0 leaves the number out, giving "ERROR: ", while 5 gives "ERROR #5 : ". The largest 64-bit
// code must print unsigned.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportingLevels,
    ::testing::Values(LevelCase{2, 5, "error", L"ERROR #5 : disk full"}, LevelCase{2, 0, "error", L"ERROR: disk full"},
                      LevelCase{0, 0, "info", L"INFO: disk full"},
                      LevelCase{0, 18446744073709551615ull, "info", L"INFO #18446744073709551615 : disk full"},
                      LevelCase{1, 7, "warning", L"WARNING #7 : disk full"},
                      LevelCase{3, 0, "assertion", L"ASSERTION: disk full"},
                      LevelCase{4, 0, "exception", L"EXCEPTION: disk full"}));

// The whole line, byte for byte, from fixed parts: every level word and
// both forms of the code part, a level outside the table, a missing time
// text and the largest numbers.
struct FormatCase {
  unsigned long sequence;
  wchar_t const* time;
  unsigned long threadId;
  int level;
  unsigned long long code;
  wchar_t const* line;
};

class ReportLineFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ReportLineFormat, IsByteExact) {
  const FormatCase c = GetParam();
  const WideString line = reporting::FormatReportLine(c.sequence, c.time, c.threadId, c.level, c.code,
                                                      WideString(L"File read error"));
  EXPECT_EQ(Text(line), c.line);
}

// Besides the plain forms, the rows show that assertion, exception and unknown levels leave out a
// code of 5, that levels 5 and -1 both print "{?}", and that a null time gives empty brackets.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportLineFormat,
    ::testing::Values(
        FormatCase{1, L"2024-02-29T23:59:59+01:00", 42, 0, 0, L"[1][2024-02-29T23:59:59+01:00] (42) INFO: File read error\n"},
        FormatCase{2, L"2024-02-29T23:59:59Z", 42, 1, 9, L"[2][2024-02-29T23:59:59Z] (42) WARNING #9 : File read error\n"},
        FormatCase{10, L"2024", 7, 2, 5, L"[10][2024] (7) ERROR #5 : File read error\n"},
        FormatCase{10, L"2024", 7, 2, 0, L"[10][2024] (7) ERROR: File read error\n"},
        FormatCase{3, L"t", 1, 3, 5, L"[3][t] (1) ASSERTION: File read error\n"},
        FormatCase{4, L"t", 1, 4, 5, L"[4][t] (1) EXCEPTION: File read error\n"},
        FormatCase{5, L"t", 1, 5, 5, L"[5][t] (1) {?}: File read error\n"},
        FormatCase{6, L"t", 1, -1, 0, L"[6][t] (1) {?}: File read error\n"},
        FormatCase{7, nullptr, 0, 0, 0, L"[7][] (0) INFO: File read error\n"},
        FormatCase{18446744073709551615ul, L"t", 18446744073709551615ul, 2, 18446744073709551615ull,
                   L"[18446744073709551615][t] (18446744073709551615) ERROR #18446744073709551615 : File read error\n"}));

// A level outside the table goes to the sinks through info(), with its code.
TEST(ReportingDispatch, UnknownLevelIsDeliveredAsInfo) {
  // The dispatcher works on a state word owned by the test, so the test can read the state after
  // the run.
  unsigned long volatile state = ReportingEntry::eDispatchIdle;
  ReportingEntry::_EventDispatch dispatch(&state);
  dispatch.restart();
  CaptureSink sink;
  dispatch.pushTracer(&sink);
  // Level 9, code 3, thread 7. The code reaches the sink as a number although the text of such a
  // line does not show it.
  dispatch.pushEvent(9, WideString(L"odd"), 3, 7);
  dispatch.stop();
  // The stop has to be requested first: execute() then delivers the one queued event and returns
  // instead of staying in its loop.
  dispatch.execute();  // here, on this thread: drains the ring and ends
  EXPECT_EQ(state, static_cast<unsigned long>(ReportingEntry::eDispatchIdle));
  ASSERT_EQ(sink.count(), 1u);
  const Delivery d = sink.deliveries()[0];
  EXPECT_EQ(d.kind, "info");
  EXPECT_EQ(d.code, 3u);
  EXPECT_EQ(d.threadId, 7u);
  EXPECT_EQ(Parse(d.line).body, L"{?}: odd");
}

TEST_F(ReportingEntryTest, TimeStampIsTheLocalTimeOfTheReport) {
  CaptureSink sink;
  entry->pushTracer(&sink);
  const std::time_t before = std::time(nullptr);
  // exception() returns after delivery, so the time stamp must lie between before and after.
  entry->exception(WideString(L"x"), 0);
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(sink.count(), 1u);
  const Parsed p = Parse(sink.deliveries()[0].line);
  bool matched = false;
  // The clock may tick during the call, so each second in the range is a candidate.
  for (std::time_t t = before; t <= after; ++t) {
    std::tm local;
    localtime_r(&t, &local);
    wchar_t expected[32];
    std::wcsftime(expected, 32, L"%Y-%m-%dT%H:%M:%S", &local);
    // rfind from position 0 tests for a prefix. The zone suffix that follows the seconds is left
    // unchecked here.
    matched = matched || p.time.rfind(expected, 0) == 0;
  }
  EXPECT_TRUE(matched) << std::string(p.time.begin(), p.time.end());
}

TEST_F(ReportingEntryTest, ThreadIdZeroStandsForTheCallingThread) {
  CaptureSink sink;
  entry->pushTracer(&sink);
  entry->exception(WideString(L"x"), 0);
  ASSERT_EQ(sink.count(), 1u);
  EXPECT_EQ(sink.deliveries()[0].threadId, static_cast<unsigned long>(pthread_self()));
  EXPECT_EQ(Parse(sink.deliveries()[0].line).threadId, static_cast<unsigned long>(pthread_self()));
}

TEST_F(ReportingEntryTest, ExceptionObjectReportsItsMessage) {
  CaptureSink sink;
  entry->pushTracer(&sink);
  // Only the message may appear in the body; the other constructor arguments must not.
  entry->exception(IOException(L"File read error", "f", "src/x", 1), 3);
  ASSERT_EQ(sink.count(), 1u);
  EXPECT_EQ(Parse(sink.deliveries()[0].line).body, L"EXCEPTION: File read error");
}

TEST_F(ReportingEntryTest, SinksGetLinesInRegistrationOrderAndTwiceWhenPushedTwice) {
  std::vector<char> order;
  std::mutex orderMutex;
  CaptureSink a;
  CaptureSink b;
  a.onLine = [&](Delivery const&) { std::lock_guard<std::mutex> g(orderMutex); order.push_back('A'); };
  b.onLine = [&](Delivery const&) { std::lock_guard<std::mutex> g(orderMutex); order.push_back('B'); };
  entry->pushTracer(&a);
  entry->pushTracer(&b);
  entry->pushTracer(&a);
  entry->exception(WideString(L"one"), 0);
  entry->exception(WideString(L"two"), 0);
  // Each report goes to a, b and a again, so two reports give "ABA" twice, and a records four
  // lines.
  EXPECT_EQ(std::string(order.begin(), order.end()), "ABAABA");
  ASSERT_EQ(a.count(), 4u);
  // Both copies come from one event, so they share the sequence number and the time.
  EXPECT_EQ(a.deliveries()[0].line, a.deliveries()[1].line);
  EXPECT_EQ(b.deliveries()[0].line, a.deliveries()[0].line);
}

TEST_F(ReportingEntryTest, ExceptionReturnsOnlyAfterEverySinkHasTheLine) {
  CaptureSink slow;
  CaptureSink last;
  // The slow sink is registered first, so the other one gets its line at least 50 ms after
  // delivery starts. A call that returned too early would find last still empty.
  slow.onLine = [](Delivery const&) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
  entry->pushTracer(&slow);
  entry->pushTracer(&last);
  entry->exception(WideString(L"File read error"), 0);
  EXPECT_EQ(last.count(), 1u);
  entry->assertion(WideString(L"a"), 0);
  EXPECT_EQ(last.count(), 2u);
}

TEST_F(ReportingEntryTest, SequenceNumbersRiseAndContinueAfterRestart) {
  CaptureSink sink;
  entry->pushTracer(&sink);
  entry->exception(WideString(L"1"), 0);
  entry->exception(WideString(L"2"), 0);
  // Ending the entry clears its sinks but not its counter, which belongs to the entry's whole
  // life.
  ASSERT_TRUE(entry->terminate());
  ASSERT_TRUE(entry->initialize());
  // A restarted entry has no sinks.
  entry->exception(WideString(L"lost"), 0);
  entry->pushTracer(&sink);
  entry->exception(WideString(L"3"), 0);
  ASSERT_EQ(sink.count(), 3u);
  const unsigned long s1 = Parse(sink.deliveries()[0].line).sequence;
  EXPECT_EQ(Parse(sink.deliveries()[1].line).sequence, s1 + 1);
  // The report without a sink may use up a number as well: with s1 for the first, "2" has s1 + 1,
  // "lost" s1 + 2, and "3" at least s1 + 3.
  EXPECT_GE(Parse(sink.deliveries()[2].line).sequence, s1 + 3);
  EXPECT_EQ(Parse(sink.deliveries()[2].line).body, L"EXCEPTION: 3");
}

TEST(ReportingEntryLifecycle, ReportsBeforeInitializeAreDroppedAtOnce) {
  ReportingEntry entry;
  CaptureSink sink;
  entry.pushTracer(&sink);  // ignored before initialize()
  entry.exception(WideString(L"dropped"), 0);
  entry.info(WideString(L"dropped"), 1, 0);
  ASSERT_TRUE(entry.initialize());
  entry.exception(WideString(L"kept"), 0);
  // "kept" is accepted by a running entry, so a count of 0 shows that the early pushTracer() was
  // not remembered for later.
  EXPECT_EQ(sink.count(), 0u);
  EXPECT_TRUE(entry.terminate());
  EXPECT_TRUE(entry.terminate());  // again: nothing to do
}

// A sink that holds the worker inside its first line until released.
struct BlockingSink : CaptureSink {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  // Atomic because the test thread polls it without taking m.
  std::atomic<bool> entered{false};
  BlockingSink() {
    onLine = [this](Delivery const&) {
      // Set before the wait, since it tells the test that the worker is now parked here.
      entered = true;
      std::unique_lock<std::mutex> lock(m);
      // The predicate covers a release that came before the wait. released is never reset, so
      // later lines pass straight through.
      cv.wait(lock, [this] { return released; });
    };
  }
  void release() {
    std::lock_guard<std::mutex> g(m);
    released = true;
    cv.notify_all();
  }
};

// Registers sink and parks the worker inside it with a first line.
void HoldWorker(ReportingEntry& entry, BlockingSink& sink) {
  entry.pushTracer(&sink);
  entry.info(WideString(L"held"), 0, 0);
  // A failed ASSERT leaves only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to end the test too.
  ASSERT_TRUE(WaitFor([&] { return sink.entered.load(); }));
}

TEST_F(ReportingEntryTest, SeventeenthReportWaitsForAFreeSlot) {
  BlockingSink sink;
  ASSERT_NO_FATAL_FAILURE(HoldWorker(*entry, sink));
  // The report being delivered still occupies its slot, so 15 more fill all 16.
  for (int i = 0; i < 15; ++i) entry->info(WideString(L"queued"), 0, 0);
  std::atomic<bool> returned{false};
  std::thread seventeenth([&] {
    entry->info(WideString(L"seventeenth"), 0, 0);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // EXPECT rather than ASSERT: leaving the test here would destroy a thread that has not been
  // joined, which ends the program.
  EXPECT_FALSE(returned.load());
  // Must come before join(), because the waiting report gets a slot only once the worker moves on.
  sink.release();
  seventeenth.join();
  EXPECT_TRUE(WaitFor([&] { return sink.count() == 17; }));
}

TEST_F(ReportingEntryTest, StopDeliversWhatIsQueuedThenDropsLaterReports) {
  BlockingSink sink;
  ASSERT_NO_FATAL_FAILURE(HoldWorker(*entry, sink));
  for (int i = 0; i < 5; ++i) entry->warning(WideString(L"queued"), 0, 0);
  // Called while the worker is still blocked, so the stop must not wait for the ring to drain. The
  // held line and the five warnings, six in all, are delivered after the release.
  entry->pushTracer(nullptr);
  sink.release();
  ASSERT_TRUE(WaitFor([&] { return sink.count() == 6; }));
  entry->exception(WideString(L"after stop"), 0);  // dropped, and does not wait
  // Leaves time for a line that was wrongly accepted to show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sink.count(), 6u);
  // A stopped entry stays initialised; initialize() changes nothing.
  EXPECT_TRUE(entry->initialize());
  entry->exception(WideString(L"still dropped"), 0);
  EXPECT_EQ(sink.count(), 6u);
}

TEST_F(ReportingEntryTest, AThrowingSinkLosesOnlyItsLine) {
  CaptureSink thrower;
  CaptureSink next;
  // The throw leaves onLine before the line is recorded. The worker has to go on to the next sink
  // and also survive for the second report.
  thrower.onLine = [](Delivery const&) { throw 1; };
  entry->pushTracer(&thrower);
  entry->pushTracer(&next);
  entry->exception(WideString(L"x"), 0);
  entry->exception(WideString(L"y"), 0);
  EXPECT_EQ(next.count(), 2u);
}

TEST_F(ReportingEntryTest, ASinkMayReportAndRegisterWithoutDeadlock) {
  CaptureSink late;
  CaptureSink reporter;
  std::atomic<int> calls{0};
  reporter.onLine = [&](Delivery const& d) {
    // Only the first line runs the calls below; otherwise the nested report would trigger another
    // one without end.
    if (calls++ != 0) return;
    // On the worker: must neither wait for its own delivery nor deadlock.
    entry->exception(WideString(L"from a sink"), 0);
    entry->pushTracer(&late);
    EXPECT_TRUE(entry->initialize());
    // The worker cannot wait for its own end, so terminate() refuses when called from a sink.
    EXPECT_FALSE(entry->terminate());
    (void)d;
  };
  entry->pushTracer(&reporter);
  entry->exception(WideString(L"first"), 0);
  entry->exception(WideString(L"second"), 0);
  // Three lines: "first", the nested one and "second". Nobody waits for the nested one, so it has
  // to be polled for.
  ASSERT_TRUE(WaitFor([&] { return reporter.count() == 3; }));
  std::vector<std::wstring> bodies;
  for (auto const& d : reporter.deliveries()) bodies.push_back(Parse(d.line).body);
  EXPECT_NE(std::find(bodies.begin(), bodies.end(), L"EXCEPTION: from a sink"), bodies.end());
  // late joins in the middle of a delivery, so only a lower bound is checked.
  EXPECT_GE(late.count(), 1u);
}

TEST_F(ReportingEntryTest, ASinkFloodingTheRingDoesNotHang) {
  CaptureSink flooder;
  std::atomic<bool> once{false};
  flooder.onLine = [&](Delivery const&) {
    // exchange() returns the old value, so only the first line sets off the flood.
    if (once.exchange(true)) return;
    // This loop runs on the worker, the one thread that frees slots. Waiting for room here would
    // never end, so reports that do not fit have to be dropped.
    for (int i = 0; i < 100; ++i) entry->info(WideString(L"flood"), 0, 0);
  };
  entry->pushTracer(&flooder);
  entry->exception(WideString(L"start"), 0);
  // At most the 16 slots could take the flood; the rest was dropped.
  ASSERT_TRUE(WaitFor([&] { return flooder.count() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The start line plus at most 16 queued ones.
  EXPECT_LE(flooder.count(), 17u);
}

TEST(ReportingEntrySingleton, MutexReleaseOfAFreeLockIsReportedAsAnError) {
  ReportingEntry* entry = GetReportingEntry();
  EXPECT_EQ(entry, &ReportingEntry::GetInstance());
  EXPECT_EQ(entry->getTracer(), entry);
  ASSERT_TRUE(entry->initialize());
  CaptureSink sink;
  entry->pushTracer(&sink);
  thread::Mutex mutex;
  // The mutex was never locked, so this release breaks its precondition, which must reach the
  // shared entry as an error with code 0.
  mutex.releaseLock();
  EXPECT_TRUE(WaitFor([&] { return sink.count() == 1; }));
  // The shared entry outlives this test, so it is ended before the local sink goes out of scope.
  EXPECT_TRUE(entry->terminate());
  ASSERT_EQ(sink.count(), 1u);
  EXPECT_EQ(sink.deliveries()[0].kind, "error");
  EXPECT_EQ(Parse(sink.deliveries()[0].line).body,
            L"ERROR: Contract Precondition violated: quembral::platform::core::atomic::Fetch(&_nLockTID) != 0, "
            L"function __func__ returning void");
  // Still free: another lock and release work.
  mutex.acquireLock();
  mutex.releaseLock();
}

}  // namespace
