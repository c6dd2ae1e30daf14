// The pool, the spin lock and the shared pointers, each beside its usual
// peer on the same work.
#include <znk/memory/PooledHeap.h>
#include <znk/memory/SharedPtr.h>

#include "core/thread/infrastructure/AtomicLock.h"

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdlib>
#include <memory>

using namespace quembral::platform::core;

namespace {

// Sizes 8 to 512 in a fixed spread, the same for both allocators.
constexpr unsigned long kSizes[] = {8, 24, 40, 64, 96, 128, 200, 256, 384, 512};
// Computed from the array, so a size added there joins both loops; it is 10 now.
constexpr int kSizeCount = sizeof kSizes / sizeof kSizes[0];

// With eight threads, each runs this function with its own i, so all of them start at 8 bytes and
// work on the pool at the same time.
void BM_PooledHeapMallocFree(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    const unsigned long size = kSizes[i];
    void* p = memory::PooledHeap::malloc(size);
    benchmark::DoNotOptimize(p);
    // The pool is told the size again on free, so it must be the one given to malloc; hence the
    // constant taken before i moves on.
    memory::PooledHeap::free(p, size);
    i = i + 1 == kSizeCount ? 0 : i + 1;
  }
}
BENCHMARK(BM_PooledHeapMallocFree)->Threads(1)->Threads(8);

void BM_GlibcMallocFree(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    void* p = std::malloc(kSizes[i]);
    benchmark::DoNotOptimize(p);
    std::free(p);
    i = i + 1 == kSizeCount ? 0 : i + 1;
  }
}
BENCHMARK(BM_GlibcMallocFree)->Threads(1)->Threads(8);

// The word starts at 0 and belongs to this call alone, so the lock is never contended. Each pass
// covers both taking it and the release when the object goes out of scope.
void BM_AtomicCompareAndSwapLock(benchmark::State& state) {
  unsigned long word = 0;
  for (auto _ : state) {
    thread::AtomicCompareAndSwapLock<> lock(&word);
    // Stands in for the guarded work: the compiler must assume memory changed here and cannot move
    // memory accesses across it.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AtomicCompareAndSwapLock);

void BM_PthreadSpinLock(benchmark::State& state) {
  pthread_spinlock_t spin;
  // Setup and destruction stay outside the loop, leaving one lock and one unlock per pass.
  pthread_spin_init(&spin, PTHREAD_PROCESS_PRIVATE);
  for (auto _ : state) {
    pthread_spin_lock(&spin);
    benchmark::ClobberMemory();
    pthread_spin_unlock(&spin);
  }
  pthread_spin_destroy(&spin);
}
BENCHMARK(BM_PthreadSpinLock);

// Each pointer kind beside the standard one, on the same object type.
template <template <typename> class Shared>
void BM_SharedCopy(benchmark::State& state) {
  Shared<long> shared(new long(1));
  for (auto _ : state) {
    // The copy dies at the end of the pass, so one count up and one count down are timed.
    Shared<long> copy(shared);
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK_TEMPLATE(BM_SharedCopy, memory::SharedPtr)->Name("BM_SharedPtrCopy");
BENCHMARK_TEMPLATE(BM_SharedCopy, std::shared_ptr)->Name("BM_StdSharedPtrCopy");

template <template <typename> class Shared, template <typename> class Weak>
void BM_WeakLock(benchmark::State& state) {
  // Held through the whole loop, so the object stays alive and lock() is timed only where it
  // succeeds.
  Shared<long> shared(new long(1));
  Weak<long> weak(shared);
  for (auto _ : state) {
    Shared<long> strong = weak.lock();
    benchmark::DoNotOptimize(strong.get());
  }
}
BENCHMARK_TEMPLATE(BM_WeakLock, memory::SharedPtr, memory::WeakPtr)->Name("BM_WeakPtrLock");
BENCHMARK_TEMPLATE(BM_WeakLock, std::shared_ptr, std::weak_ptr)->Name("BM_StdWeakPtrLock");

}  // namespace

BENCHMARK_MAIN();
