/*
 * Times copying and building a wide string beside the standard types, all on one text of 64
 * characters.
 */
#include <znk/string/WideString.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace qs = quembral::platform::core::string;

namespace {

wchar_t const kText64[] = L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-";
// 64 characters and the terminator; an edit that changes the length stops the build.
static_assert(sizeof kText64 / sizeof(wchar_t) == 65);

// A copy and its destruction: one atomic add each way.
void BM_WideStringCopy(benchmark::State& state) {
  qs::WideString source(kText64);
  for (auto _ : state) {
    qs::WideString copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_WideStringCopy);

// A shared_ptr is the peer here because copying it only raises a count, whereas copying a
// std::wstring would duplicate the text.
void BM_SharedPtrCopy(benchmark::State& state) {
  auto source = std::make_shared<std::wstring>(kText64);
  for (auto _ : state) {
    std::shared_ptr<std::wstring> copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SharedPtrCopy);

// Making a 64-unit string from terminated text.
void BM_WideStringBuild64(benchmark::State& state) {
  for (auto _ : state) {
    qs::WideString s(kText64);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_WideStringBuild64);

void BM_StdWstringBuild64(benchmark::State& state) {
  for (auto _ : state) {
    // Both builds measure the terminated text themselves, so finding its length is timed on either
    // side.
    std::wstring s(kText64);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StdWstringBuild64);

}  // namespace

BENCHMARK_MAIN();
