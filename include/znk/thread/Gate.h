#pragma once

#include <znk/export.h>
#include <znk/thread/Lock.h>

namespace quembral::platform::core::thread {

class ReadWriteMutex;
class Key;
template <typename T>
class IGrowablePool;

// Read/write guard that holds no mutex while nobody is inside: the first
// user borrows a ReadWriteMutex from the shared lock pool and the last one
// gives it back. Entering a gate first enters its outer gates shared, so an
// exclusive holder of an outer gate excludes everybody inside it.
class ZNK_API Gate {
 public:
  enum teAccess { eAccessShared = 0, eAccessExclusive = 1 };

  Gate() noexcept;
  virtual ~Gate();
  Gate(Gate const&) = delete;
  Gate& operator=(Gate const&) = delete;

  // Sets the outer gate and answers the previous one.
  Gate* _outer(Gate* outer) noexcept;
  // Enters the gate; the caller owns the lock and leaves by deleting it.
  Lock* _enter(teAccess access);
  // Called by the destruction of a lock taken on this gate.
  void leave() noexcept;
  // True when key was made on this gate or one of its outer gates with access.
  bool _verify(Key const& key, teAccess access) const noexcept;

  // Holds a gate for as long as it lives.
  class ZNK_API Access {
   public:
    Access(Gate& gate, teAccess access);
    virtual ~Access();
    Access(Access const&) = delete;
    Access& operator=(Access const&) = delete;

    // Leaves the gate, then enters it again with access: another user may
    // get in between.
    void _acquire(teAccess access);
    Key const* _key() const noexcept { return _pKey; }

   private:
    Gate& _rGate;
    Key* _pKey;
  };

 private:
  ReadWriteMutex* _mutex(bool first);

  unsigned long volatile _nMutex;  // borrowed ReadWriteMutex*, 0 while idle
  unsigned long volatile _nUsers;  // all bits set while the last user gives the mutex back
  IGrowablePool<ReadWriteMutex>* _pPool;
  Gate* _pOuter;
};

}  // namespace quembral::platform::core::thread
