#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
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
  void releaseReadLock() noexcept;
  void acquireWriteLock() noexcept;
  void releaseWriteLock() noexcept;

  class ZNK_API ScopedReadLock : public Lock {
   public:
    explicit ScopedReadLock(ReadWriteMutex& mutex) noexcept;
    ~ScopedReadLock() override;
    ZNK_POOLED_ALLOCATION

   private:
    ReadWriteMutex* _pMutex;
  };

  class ZNK_API ScopedWriteLock : public Lock {
   public:
    explicit ScopedWriteLock(ReadWriteMutex& mutex) noexcept;
    ~ScopedWriteLock() override;
    ZNK_POOLED_ALLOCATION

   private:
    ReadWriteMutex* _pMutex;
  };

 private:
  unsigned long volatile _nState = 0;           // 0 free, 1 writer, 2 reader entering
  unsigned long volatile _nPendingWriters = 0;  // announced, not yet inside
  unsigned long volatile _nReaders = 0;         // readers inside
};

}  // namespace quembral::platform::core::thread
