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

// Every print with another second, as when stamps are each in a new
// second: the text is built afresh every time.
void BM_W3CTextOfNewFields(benchmark::State& state) {
  W3CTime value(2004, 3, 5, 10, 20, 1, 0, 0.0);
  int second = 0;
  for (auto _ : state) {
    value.setSecond(second);
    benchmark::DoNotOptimize(value.getW3CTime());
    second = second == 59 ? 0 : second + 1;
  }
}

void BM_StrftimeOfNewFields(benchmark::State& state) {
  char text[64];
  tm fields{};
  fields.tm_year = 104;
  fields.tm_mon = 2;
  fields.tm_mday = 5;
  fields.tm_hour = 10;
  fields.tm_min = 20;
  fields.tm_gmtoff = 3600;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &fields));
    benchmark::ClobberMemory();
    fields.tm_sec = fields.tm_sec == 59 ? 0 : fields.tm_sec + 1;
  }
}

}  // namespace

BENCHMARK(BM_CurrentTimeW3C);
BENCHMARK(BM_LocaltimeStrftime);
BENCHMARK(BM_W3CTextOfNewFields);
BENCHMARK(BM_StrftimeOfNewFields);

BENCHMARK_MAIN();
