#include <znk/thread/ReadWriteMutex.h>

#include "core/platform/Atomic.h"

#include <sched.h>

namespace quembral::platform::core::thread {

namespace {
constexpr unsigned long kFree = 0;
constexpr unsigned long kWriter = 1;
constexpr unsigned long kReaderEntering = 2;
}  // namespace

void ReadWriteMutex::acquireReadLock() noexcept {
  for (;;) {
    while (!atomic::CompareAndSwap64Barrier(kFree, kReaderEntering, &_nState)) ::sched_yield();
    if (atomic::Fetch(&_nPendingWriters) == 0) break;
    // A writer has announced itself: step aside until it has been in.
    atomic::Store(kFree, &_nState);
    ::sched_yield();
  }
  atomic::Add64Barrier(1, &_nReaders);
  atomic::Store(kFree, &_nState);
}

void ReadWriteMutex::releaseReadLock() noexcept { atomic::Add64Barrier(-1, &_nReaders); }

void ReadWriteMutex::acquireWriteLock() noexcept {
  atomic::Add64Barrier(1, &_nPendingWriters);
  for (;;) {
    while (atomic::Fetch(&_nReaders) != 0) ::sched_yield();
    while (!atomic::CompareAndSwap64Barrier(kFree, kWriter, &_nState)) ::sched_yield();
    if (atomic::Fetch(&_nReaders) == 0) break;
    // A reader that was entering counted itself in first.
    atomic::Store(kFree, &_nState);
  }
  atomic::Add64Barrier(-1, &_nPendingWriters);
}

void ReadWriteMutex::releaseWriteLock() noexcept {
  while (!atomic::CompareAndSwap64Barrier(kWriter, kFree, &_nState)) ::sched_yield();
}

ReadWriteMutex::ScopedReadLock::ScopedReadLock(ReadWriteMutex& mutex) noexcept : _pMutex(&mutex) {
  _pMutex->acquireReadLock();
}

ReadWriteMutex::ScopedReadLock::~ScopedReadLock() { _pMutex->releaseReadLock(); }

ReadWriteMutex::ScopedWriteLock::ScopedWriteLock(ReadWriteMutex& mutex) noexcept : _pMutex(&mutex) {
  _pMutex->acquireWriteLock();
}

ReadWriteMutex::ScopedWriteLock::~ScopedWriteLock() { _pMutex->releaseWriteLock(); }

}  // namespace quembral::platform::core::thread
