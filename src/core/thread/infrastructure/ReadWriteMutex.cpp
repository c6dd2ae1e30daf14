/*
 * Packs a read/write lock into one word, changed only by atomic operations. The low 32 bits count
 * the readers inside, bit 32 marks the writer inside, and the bits from 33 up count the writers
 * waiting. Waiting threads yield the processor and look again, and announced writers go ahead of
 * new readers.
 */
#include <znk/thread/ReadWriteMutex.h>

#include "core/platform/Atomic.h"

#include <sched.h>

namespace quembral::platform::core::thread {

namespace {
constexpr unsigned long kReader = 1;
constexpr unsigned long kReaderMask = 0xFFFFFFFFul;
constexpr unsigned long kWriter = 1ul << 32;
constexpr unsigned long kPendingWriter = 1ul << 33;
constexpr unsigned long kPendingMask = ~(kReaderMask | kWriter);

// A reader steps aside while a writer is inside or announced.
bool WriterAhead(unsigned long state) noexcept { return (state & (kWriter | kPendingMask)) != 0; }
}  // namespace

void ReadWriteMutex::acquireReadLock() noexcept {
  if (atomic::CompareAndSwap64Barrier(0ul, kReader, &_nState)) return;
  for (;;) {
    const unsigned long state = atomic::LoadAcquire(&_nState);
    if (WriterAhead(state)) {
      ::sched_yield();
    } else if (atomic::CompareAndSwap64Barrier(state, state + kReader, &_nState)) {
      return;
    }
    // A swap lost to another reader is retried at once.
  }
}

// Counts the caller in without looking for writers. It must already hold a read lock: a waiting
// writer needs that lock released, so waiting for the writer here would never end.
void ReadWriteMutex::_acquireReadLockHeld() noexcept { atomic::Add64Barrier(static_cast<long>(kReader), &_nState); }

void ReadWriteMutex::releaseReadLock() noexcept { atomic::Add64Barrier(-static_cast<long>(kReader), &_nState); }

void ReadWriteMutex::acquireWriteLock() noexcept {
  if (atomic::CompareAndSwap64Barrier(0ul, kWriter, &_nState)) return;
  // Announced, the writer keeps new readers out while those inside leave.
  atomic::Add64Barrier(static_cast<long>(kPendingWriter), &_nState);
  for (;;) {
    const unsigned long state = atomic::LoadAcquire(&_nState);
    // One swap turns an announcement into ownership. With two writers waiting, 2 << 33 becomes (1
    // << 33) + (1 << 32), so the other stays announced.
    if ((state & (kReaderMask | kWriter)) == 0 &&
        atomic::CompareAndSwap64Barrier(state, state - kPendingWriter + kWriter, &_nState)) {
      return;
    }
    ::sched_yield();
  }
}

// Subtracts instead of storing zero, as writers may have announced themselves meanwhile.
void ReadWriteMutex::releaseWriteLock() noexcept { atomic::Add64Barrier(-static_cast<long>(kWriter), &_nState); }

ReadWriteMutex::ScopedReadLock::ScopedReadLock(ReadWriteMutex& mutex) noexcept : _pMutex(&mutex) {
  _pMutex->acquireReadLock();
}

ReadWriteMutex::ScopedReadLock::ScopedReadLock(ReadWriteMutex& mutex, HeldByCaller) noexcept : _pMutex(&mutex) {
  _pMutex->_acquireReadLockHeld();
}

ReadWriteMutex::ScopedReadLock::~ScopedReadLock() { _pMutex->releaseReadLock(); }

ReadWriteMutex::ScopedWriteLock::ScopedWriteLock(ReadWriteMutex& mutex) noexcept : _pMutex(&mutex) {
  _pMutex->acquireWriteLock();
}

ReadWriteMutex::ScopedWriteLock::~ScopedWriteLock() { _pMutex->releaseWriteLock(); }

}  // namespace quembral::platform::core::thread
