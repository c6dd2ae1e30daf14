#pragma once

#include <znk/export.h>

namespace quembral::platform::core::thread {

// Recursive spin mutex for short sections. It never blocks in the operating
// system and never yields; a waiting thread only pauses the processor.
class ZNK_API Mutex {
 public:
  Mutex() noexcept = default;
  ~Mutex() = default;
  Mutex(Mutex const&) = delete;
  Mutex& operator=(Mutex const&) = delete;

  void acquireLock() noexcept;
  // Only the owner may release; releasing a free mutex reports a contract
  // violation and changes nothing.
  void releaseLock() noexcept;

  class ZNK_API ScopedLock {
   public:
    explicit ScopedLock(Mutex& mutex) noexcept : _rMutex(mutex) { _rMutex.acquireLock(); }
    ~ScopedLock() { _rMutex.releaseLock(); }
    ScopedLock(ScopedLock const&) = delete;
    ScopedLock& operator=(ScopedLock const&) = delete;

   private:
    Mutex& _rMutex;
  };

 private:
  // The lock word is the owner's pthread_self(), 0 while free: one swap
  // takes the lock and records the owner. The hold count is touched only
  // by the owner while it holds the lock.
  unsigned long volatile _nLockTID = 0;
  unsigned long _nCount = 0;
};

}  // namespace quembral::platform::core::thread
