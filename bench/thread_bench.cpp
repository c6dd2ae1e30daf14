// The library's locks beside the standard library's: uncontended cost of a
// lock and unlock pair, and the same under contention from 8 threads.
#include <znk/thread/Gate.h>
#include <znk/thread/Mutex.h>
#include <znk/thread/ReadWriteMutex.h>

#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>

using namespace quembral::platform::core::thread;

namespace {

Mutex gMutex;
std::recursive_mutex gRecursive;
ReadWriteMutex gReadWrite;
std::shared_mutex gShared;
Gate gGate;
long gCounter = 0;

void BM_Mutex(benchmark::State& state) {
  for (auto _ : state) {
    Mutex::ScopedLock lock(gMutex);
    benchmark::DoNotOptimize(++gCounter);
  }
}

void BM_StdRecursiveMutex(benchmark::State& state) {
  for (auto _ : state) {
    std::lock_guard<std::recursive_mutex> lock(gRecursive);
    benchmark::DoNotOptimize(++gCounter);
  }
}

void BM_ReadWriteMutexRead(benchmark::State& state) {
  for (auto _ : state) {
    gReadWrite.acquireReadLock();
    benchmark::DoNotOptimize(gCounter);
    gReadWrite.releaseReadLock();
  }
}

void BM_StdSharedMutexRead(benchmark::State& state) {
  for (auto _ : state) {
    std::shared_lock<std::shared_mutex> lock(gShared);
    benchmark::DoNotOptimize(gCounter);
  }
}

void BM_ReadWriteMutexWrite(benchmark::State& state) {
  for (auto _ : state) {
    gReadWrite.acquireWriteLock();
    benchmark::DoNotOptimize(++gCounter);
    gReadWrite.releaseWriteLock();
  }
}

void BM_StdSharedMutexWrite(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_lock<std::shared_mutex> lock(gShared);
    benchmark::DoNotOptimize(++gCounter);
  }
}

void BM_GateAccessShared(benchmark::State& state) {
  for (auto _ : state) {
    Gate::Access access(gGate, Gate::eAccessShared);
    benchmark::DoNotOptimize(gCounter);
  }
}

void BM_GateAccessExclusive(benchmark::State& state) {
  for (auto _ : state) {
    Gate::Access access(gGate, Gate::eAccessExclusive);
    benchmark::DoNotOptimize(++gCounter);
  }
}

}  // namespace

BENCHMARK(BM_Mutex);
BENCHMARK(BM_StdRecursiveMutex);
BENCHMARK(BM_ReadWriteMutexRead);
BENCHMARK(BM_StdSharedMutexRead);
BENCHMARK(BM_ReadWriteMutexWrite);
BENCHMARK(BM_StdSharedMutexWrite);
BENCHMARK(BM_GateAccessShared);
BENCHMARK(BM_StdSharedMutexRead)->Name("BM_StdSharedMutexRead/peer_of_gate");
BENCHMARK(BM_GateAccessExclusive);
BENCHMARK(BM_StdSharedMutexWrite)->Name("BM_StdSharedMutexWrite/peer_of_gate");

BENCHMARK(BM_Mutex)->Threads(8)->UseRealTime();
BENCHMARK(BM_StdRecursiveMutex)->Threads(8)->UseRealTime();
BENCHMARK(BM_ReadWriteMutexRead)->Threads(8)->UseRealTime();
BENCHMARK(BM_StdSharedMutexRead)->Threads(8)->UseRealTime();
BENCHMARK(BM_ReadWriteMutexWrite)->Threads(8)->UseRealTime();
BENCHMARK(BM_StdSharedMutexWrite)->Threads(8)->UseRealTime();
BENCHMARK(BM_GateAccessShared)->Threads(8)->UseRealTime();
BENCHMARK(BM_GateAccessExclusive)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
