// A report time stamp: Time::CurrentTime() and getW3CTime() beside
// localtime_r and strftime.
#include <znk/time/Time.h>
#include <znk/time/W3CTime.h>

#include <benchmark/benchmark.h>

#include <ctime>

using quembral::platform::core::Time;
using quembral::platform::core::W3CTime;

namespace {

void BM_CurrentTimeW3C(benchmark::State& state) {
  for (auto _ : state) {
    W3CTime now = Time::CurrentTime();
    benchmark::DoNotOptimize(now.getW3CTime());
  }
}

void BM_LocaltimeStrftime(benchmark::State& state) {
  char text[64];
  for (auto _ : state) {
    time_t now = std::time(nullptr);
    tm local;
    localtime_r(&now, &local);
    benchmark::DoNotOptimize(std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local));
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_CurrentTimeW3C);
BENCHMARK(BM_LocaltimeStrftime);

BENCHMARK_MAIN();
