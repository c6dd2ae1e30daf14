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

// Scoped forms of the library's read/write mutex calls and gate accesses,
// so that every case below is one guard around the same body.
template <bool kWrite>
class ReadWriteGuard {
 public:
  explicit ReadWriteGuard(ReadWriteMutex& mutex) : _rMutex(mutex) {
    if (kWrite) {
      _rMutex.acquireWriteLock();
    } else {
      _rMutex.acquireReadLock();
    }
  }
  ~ReadWriteGuard() {
    if (kWrite) {
      _rMutex.releaseWriteLock();
    } else {
      _rMutex.releaseReadLock();
    }
  }

 private:
  ReadWriteMutex& _rMutex;
};

template <Gate::teAccess kAccess>
struct GateGuard {
  explicit GateGuard(Gate& gate) : access(gate, kAccess) {}
  Gate::Access access;
};

// A write section changes the counter, a read section only looks at it.
template <typename Guard, auto& kLock, bool kWrite>
void BM_Section(benchmark::State& state) {
  for (auto _ : state) {
    Guard guard(kLock);
    if (kWrite) {
      benchmark::DoNotOptimize(++gCounter);
    } else {
      benchmark::DoNotOptimize(gCounter);
    }
  }
}

constexpr auto& BM_Mutex = BM_Section<Mutex::ScopedLock, gMutex, true>;
constexpr auto& BM_StdRecursiveMutex = BM_Section<std::lock_guard<std::recursive_mutex>, gRecursive, true>;
constexpr auto& BM_ReadWriteMutexRead = BM_Section<ReadWriteGuard<false>, gReadWrite, false>;
constexpr auto& BM_StdSharedMutexRead = BM_Section<std::shared_lock<std::shared_mutex>, gShared, false>;
constexpr auto& BM_ReadWriteMutexWrite = BM_Section<ReadWriteGuard<true>, gReadWrite, true>;
constexpr auto& BM_StdSharedMutexWrite = BM_Section<std::unique_lock<std::shared_mutex>, gShared, true>;
constexpr auto& BM_GateAccessShared = BM_Section<GateGuard<Gate::eAccessShared>, gGate, false>;
constexpr auto& BM_GateAccessExclusive = BM_Section<GateGuard<Gate::eAccessExclusive>, gGate, true>;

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
