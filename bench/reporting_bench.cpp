// The reporting service beside spdlog's asynchronous logger: the cost of one
// info() call into a sink that does nothing, and the throughput of 1e6
// reports from 4 threads into a file.
#include <znk/reporting/FileStreamTracerSink.h>
#include <znk/reporting/ReportingEntry.h>
#include <znk/string/WideString.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#ifdef ZNK_HAVE_SPDLOG
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#endif

using namespace quembral::platform::core;
using reporting::ReportingEntry;
using string::WideString;

namespace {

// Each thread sends 1000000 / 4 = 250000 reports. The division must leave no remainder, or the
// reported item count would be too high.
constexpr int kThreads = 4;
constexpr int kReports = 1000000;
wchar_t const kMessage[] = L"cache entry 6F9619FF-8B86-D011-B42D-00C04FC964FF stored";
// The same text as kMessage in narrow form, so both loggers carry equal content; change the two
// together.
char const kMessageUTF8[] = "cache entry 6F9619FF-8B86-D011-B42D-00C04FC964FF stored";

// Empty overrides for the whole interface, so that what remains in the figure is the cost of
// reporting and delivery, not of output.
class NoopSink : public tracer::ISink {
 public:
  void info(WideString, unsigned long long, unsigned long) override {}
  void warning(WideString, unsigned long long, unsigned long) override {}
  void error(WideString, unsigned long long, unsigned long) override {}
  void assertion(WideString, unsigned long) override {}
  void exception(WideString, unsigned long) override {}
  void exception(Exception const&, unsigned long) override {}
};

// Counts its lines, so that a caller can wait until the worker caught up.
class CountingSink : public NoopSink {
 public:
  // The release here pairs with the acquire in lines(): a caller that sees the new count also sees
  // what the worker did before it.
  void info(WideString, unsigned long long, unsigned long) override { _nLines.fetch_add(1, std::memory_order_release); }
  long lines() const { return _nLines.load(std::memory_order_acquire); }

 private:
  std::atomic<long> _nLines{0};
};

// An entry started with one sink, terminated when it goes.
struct RunningEntry {
  // The entry keeps using the sink it is given here, so callers declare the sink first; it is then
  // destroyed after the entry has been terminated.
  explicit RunningEntry(tracer::ISink& sink) {
    entry.initialize();
    entry.pushTracer(&sink);
  }
  ~RunningEntry() { entry.terminate(); }
  ReportingEntry entry;
};

// The process id keeps two runs at the same time from writing to the same file.
std::string TempPath(char const* name) {
  return "/tmp/znk_reporting_bench_" + std::to_string(getpid()) + "_" + name;
}

void BM_ReportingInfoNoopSink(benchmark::State& state) {
  NoopSink sink;
  RunningEntry running(sink);
  const WideString text(kMessage);
  // Calls follow one another without waiting for the worker, so when reports come faster than they
  // are delivered, the figure includes what a full ring costs the caller.
  for (auto _ : state) running.entry.info(text, 0, 0);
}

// The caller's cost of one info() while the ring has room: each report is
// timed alone, after the worker delivered the one before.
void BM_ReportingInfoNoopSinkRingFree(benchmark::State& state) {
  CountingSink sink;
  RunningEntry running(sink);
  const WideString text(kMessage);
  // Counts from 0 like the new sink, so the two can be compared directly: after the third report,
  // sent is 3 and the loop below spins until lines() reaches 3.
  long sent = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    running.entry.info(text, 0, 0);
    const auto end = std::chrono::steady_clock::now();
    // Hands over only the span around info(); the wait for the worker that follows is left out.
    // This relies on UseManualTime in the registration.
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    ++sent;
    while (sink.lines() < sent) {
    }
  }
}

void BM_ReportingFileThroughput(benchmark::State& state) {
  const std::string path = TempPath("znk.log");
  const std::wstring widePath(path.begin(), path.end());
  for (auto _ : state) {
    // Sink and entry are made anew for each pass, before the clock starts, because the pass ends
    // by terminating its worker.
    reporting::FileStreamTracerSink sink(widePath.c_str());
    RunningEntry running(sink);
    ReportingEntry& entry = running.entry;
    const WideString text(kMessage);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kReports / kThreads; ++i) entry.info(text, 0, 0);
      });
    }
    // All senders must have finished before the drain below, so that no report arrives at an entry
    // that is shutting down.
    for (auto& th : threads) th.join();
    entry.pushTracer(nullptr);  // drain, then end the worker
    // Called inside the timed span, so the time covers delivery and not just queueing. The
    // destructor of running calls terminate a second time.
    entry.terminate();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kReports);
  std::remove(path.c_str());
}

// User and system time of all threads in the process, in seconds: 1 s 250000 us of user time and
// 500000 us of system time give 1.75.
double ProcessCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU that an idle worker burns over two seconds once its idle wait began.
void BM_ReportingIdleWorkerCpu(benchmark::State& state) {
  for (auto _ : state) {
    // Runs without any sink; the single report just gives the worker something to handle before it
    // goes idle.
    ReportingEntry entry;
    entry.initialize();
    entry.info(WideString(kMessage), 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // into the idle wait
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The calling thread sleeps between the two readings, so the difference is essentially the
    // worker's use. Seconds become milliseconds: 0.004 is shown as 4.
    state.counters["idle_cpu_ms"] = (ProcessCpuSeconds() - before) * 1000;
    entry.terminate();
  }
}

#ifdef ZNK_HAVE_SPDLOG
void BM_SpdlogAsyncInfoNullSink(benchmark::State& state) {
  // A queue of 8192 messages served by one worker thread.
  spdlog::init_thread_pool(8192, 1);
  auto logger = spdlog::create_async<spdlog::sinks::null_sink_mt>("null");
  for (auto _ : state) logger->info(kMessageUTF8);
  // The local reference goes first, then shutdown clears the registry and the pool. That frees the
  // name "null", which spdlog would refuse to register twice if the library runs this function
  // again.
  logger.reset();
  spdlog::shutdown();
}

void BM_SpdlogAsyncFileThroughput(benchmark::State& state) {
  const std::string path = TempPath("spdlog.log");
  for (auto _ : state) {
    // Made again for each pass, since the shutdown at its end takes the pool away. This happens
    // before the clock starts.
    spdlog::init_thread_pool(8192, 1);
    // The last argument truncates the file, so each pass starts with an empty one.
    auto logger = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("file", path, true);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kReports / kThreads; ++i) logger->info(kMessageUTF8);
      });
    }
    for (auto& th : threads) th.join();
    logger.reset();
    spdlog::shutdown();  // the pool's worker writes the queue out before it ends
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kReports);
  std::remove(path.c_str());
}
#endif

}  // namespace

BENCHMARK(BM_ReportingInfoNoopSink);
// Manual time makes the library use the spans given to SetIterationTime instead of its own clock,
// which would count the wait for the worker.
BENCHMARK(BM_ReportingInfoNoopSinkRingFree)->UseManualTime();
#ifdef ZNK_HAVE_SPDLOG
BENCHMARK(BM_SpdlogAsyncInfoNullSink);
#endif
// One pass is enough, as it sleeps for 3.2 seconds; the result to read is the idle_cpu_ms counter,
// not the time.
BENCHMARK(BM_ReportingIdleWorkerCpu)->Iterations(1)->Unit(benchmark::kMillisecond);
// Three passes of a million reports each, the same as for spdlog, so both figures rest on equal
// work.
BENCHMARK(BM_ReportingFileThroughput)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
#ifdef ZNK_HAVE_SPDLOG
BENCHMARK(BM_SpdlogAsyncFileThroughput)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
