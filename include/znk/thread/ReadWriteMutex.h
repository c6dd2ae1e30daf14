#pragma once

#include <znk/export.h>
#include <znk/thread/Lock.h>

namespace quembral::platform::core::thread {

// Spin read/write lock in which writers take precedence: once a writer has
// announced itself, new readers wait. Not recursive. Every retry yields.
class ZNK_API ReadWriteMutex {
 public:
  ReadWriteMutex() noexcept = default;
  ReadWriteMutex(ReadWriteMutex const&) = delete;
  ReadWriteMutex& operator=(ReadWriteMutex const&) = delete;

  void acquireReadLock() noexcept;
  // For a thread that already holds this mutex (read or write): counts one
  // more reader in at once, ahead of waiting writers, which wait for this
  // very thread anyway.
  void _acquireReadLockHeld() noexcept;
  void releaseReadLock() noexcept;
  void acquireWriteLock() noexcept;
  void releaseWriteLock() noexcept;

  // Allocated as every Lock is (see Lock).
  class ZNK_API ScopedReadLock : public Lock {
   public:
    explicit ScopedReadLock(ReadWriteMutex& mutex) noexcept;
    // Through _acquireReadLockHeld(): the calling thread holds mutex already.
    struct HeldByCaller {};
    ScopedReadLock(ReadWriteMutex& mutex, HeldByCaller) noexcept;
    ~ScopedReadLock() override;

   private:
    ReadWriteMutex* _pMutex;
  };

  class ZNK_API ScopedWriteLock : public Lock {
   public:
    explicit ScopedWriteLock(ReadWriteMutex& mutex) noexcept;
    ~ScopedWriteLock() override;

   private:
    ReadWriteMutex* _pMutex;
  };

 private:
  // One word holds the three counts, so that each step is one swap: the
  // readers inside (bits 0-31), the writer inside (bit 32) and the writers
  // announced and not yet inside (bits 33-63).
  unsigned long volatile _nState = 0;
};

}  // namespace quembral::platform::core::thread
