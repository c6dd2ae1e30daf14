#include <znk/string/StringPointer.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using quembral::platform::core::StringPointer;

namespace {

wchar_t const kText64[] = L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-";

// A text of the given number of units (64, or 16 Mi units = 64 MiB).
std::wstring Text(long units) { return std::wstring(static_cast<std::size_t>(units), L'q'); }

// A copy and its destruction: one atomic add each way in both, whatever
// the size of the text.
void BM_StringPointerCopyDestroy(benchmark::State& state) {
  StringPointer source(Text(state.range(0)).c_str());
  for (auto _ : state) {
    StringPointer copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_StringPointerCopyDestroy)->Arg(64)->Arg(16 << 20);

void BM_SharedPtrCopyDestroy(benchmark::State& state) {
  auto source = std::make_shared<std::wstring>(Text(state.range(0)));
  for (auto _ : state) {
    std::shared_ptr<std::wstring> copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SharedPtrCopyDestroy)->Arg(64)->Arg(16 << 20);

// The same under contention: every thread copies one shared block.
void BM_StringPointerCopyDestroyShared(benchmark::State& state) {
  static StringPointer const source(kText64);
  for (auto _ : state) {
    StringPointer copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_StringPointerCopyDestroyShared)->Threads(4);

void BM_SharedPtrCopyDestroyShared(benchmark::State& state) {
  static std::shared_ptr<std::wstring> const source = std::make_shared<std::wstring>(kText64);
  for (auto _ : state) {
    std::shared_ptr<std::wstring> copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SharedPtrCopyDestroyShared)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
