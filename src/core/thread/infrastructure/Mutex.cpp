#include <znk/thread/Mutex.h>

#include "core/infrastructure/Report.h"
#include "core/platform/Atomic.h"

#include <pthread.h>

namespace quembral::platform::core::thread {

namespace {
unsigned long CurrentThread() noexcept { return static_cast<unsigned long>(pthread_self()); }

constexpr unsigned kMaxPauses = 64;
}  // namespace

void Mutex::acquireLock() noexcept {
  const unsigned long self = CurrentThread();
  unsigned pauses = 1;
  while (!atomic::CompareAndSwap64Barrier(0ul, self, &_nLockTID)) {
    // Only the owner can find itself here: re-entry.
    const unsigned long owner = atomic::LoadAcquire(&_nLockTID);
    if (owner == self) break;
    // Spin on reads until the holder lets go, so that waiters do not fight
    // over the line while it is held; a waiter that lost the race for a
    // free lock pauses longer each time (never yielding), which spreads
    // the next attempts of many waiters apart.
    if (owner != 0) {
      do {
        atomic::Pause();
      } while (atomic::LoadAcquire(&_nLockTID) != 0);
    } else {
      for (unsigned i = 0; i < pauses; ++i) atomic::Pause();
      if (pauses < kMaxPauses) pauses *= 2;
    }
  }
  ++_nCount;
}

void Mutex::releaseLock() noexcept {
  if (atomic::LoadAcquire(&_nLockTID) == 0) {
    ZNK_REPORT_CONTRACT(
        L"Contract Precondition violated: quembral::platform::core::atomic::Fetch(&_nLockTID) != 0, "
        L"function __func__ returning void");
    return;
  }
  if (--_nCount == 0) atomic::StoreRelease(0ul, &_nLockTID);
}

}  // namespace quembral::platform::core::thread
