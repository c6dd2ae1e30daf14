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
    if (atomic::Fetch(&_nLockTID) == self) break;
    atomic::Pause();
  }
  ++_nCount;
}

void Mutex::releaseLock() noexcept {
  if (atomic::Fetch(&_nLockTID) == 0) {
    ZNK_REPORT_CONTRACT(
        L"Contract Precondition violated: quembral::platform::core::atomic::Fetch(&_nLockTID) != 0, "
        L"function __func__ returning void");
    return;
  }
  if (--_nCount == 0) atomic::Store(0ul, &_nLockTID);
}

}  // namespace quembral::platform::core::thread
