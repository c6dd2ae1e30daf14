#include <znk/thread/Mutex.h>

#include "core/infrastructure/Report.h"
#include "core/platform/Atomic.h"

#include <pthread.h>

namespace quembral::platform::core::thread {

namespace {
unsigned long CurrentThread() noexcept { return static_cast<unsigned long>(pthread_self()); }
}  // namespace

void Mutex::acquireLock() noexcept {
  const unsigned long self = CurrentThread();
  while (!atomic::CompareAndSwap64Barrier(0ul, self, &_nLockTID)) {
    // Only the owner can find itself here: re-entry.
    const unsigned long owner = atomic::LoadAcquire(&_nLockTID);
    if (owner == self) break;
    // Spin on reads until the holder lets go, so that waiters do not fight
    // over the line while it is held.
    if (owner != 0) {
      do {
        atomic::Pause();
      } while (atomic::LoadAcquire(&_nLockTID) != 0);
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
