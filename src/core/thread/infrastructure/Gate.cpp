#include <znk/thread/Gate.h>
#include <znk/thread/Key.h>
#include <znk/thread/ReadWriteMutex.h>

#include "core/platform/Atomic.h"
#include "core/thread/infrastructure/GrowablePool.h"
#include "core/thread/infrastructure/LockBlockCache.h"

#include <sched.h>

namespace quembral::platform::core::thread {

namespace {
constexpr unsigned long kReleasing = ~0ul;

// Every gate holds the default pool, whose class is final: calls through
// it need no virtual dispatch on the path of every first entry.
GrowablePool<ReadWriteMutex>& Pool(IGrowablePool<ReadWriteMutex>* pool) noexcept {
  return *static_cast<GrowablePool<ReadWriteMutex>*>(pool);
}

bool IsExclusive(Gate::teAccess access) noexcept { return access == Gate::eAccessExclusive; }

// The gates the calling thread is inside, each with the number of its locks
// on it. A thread never waits for a gate it already holds: entering one of
// them shared passes a waiting writer, which waits for this very thread
// (sibling gates each enter their common outer gate again). Beyond kHeld
// gates held at once a thread's further gates are not remembered and enter
// as any other.
constexpr int kHeld = 16;
struct HeldGates {
  Gate const* apGates[kHeld];
  unsigned long anLocks[kHeld];
  int nCount;
};
thread_local HeldGates tHeld;

int FindHeld(HeldGates const& held, Gate const* gate) noexcept {
  for (int i = 0; i < held.nCount; ++i) {
    if (held.apGates[i] == gate) return i;
  }
  return -1;
}

// at is FindHeld's answer for gate.
void RememberHeld(HeldGates& held, Gate const* gate, int at) noexcept {
  if (at >= 0) {
    ++held.anLocks[at];
  } else if (held.nCount < kHeld) {
    held.apGates[held.nCount] = gate;
    held.anLocks[held.nCount++] = 1;
  }
}

void ForgetHeld(HeldGates& held, Gate const* gate) noexcept {
  const int at = FindHeld(held, gate);
  if (at < 0 || --held.anLocks[at] != 0) return;
  const int last = --held.nCount;
  held.apGates[at] = held.apGates[last];
  held.anLocks[at] = held.anLocks[last];
}
}  // namespace

GrowablePool<ReadWriteMutex>& DefaultLockPool() noexcept {
  static GrowablePool<ReadWriteMutex> koDefaultLockPool;
  return koDefaultLockPool;
}

Lock::~Lock() {
  if (_pGate != nullptr) ForgetHeld(tHeld, _pGate);
  delete _pOuter;
  if (_pGate != nullptr) _pGate->leave();
}

void* Lock::operator new(std::size_t size) { return LockBlockMalloc(size); }

void Lock::operator delete(void* block, std::size_t size) noexcept { LockBlockFree(block, size); }

Lock* Lock::outer(Lock* lock) noexcept {
  Lock* previous = _pOuter;
  _pOuter = lock;
  return previous;
}

Gate::Gate() noexcept : _nMutex(0), _nUsers(0), _pPool(&DefaultLockPool()), _pOuter(nullptr) {}

Gate::~Gate() = default;

Gate* Gate::_outer(Gate* outer) noexcept {
  Gate* previous = _pOuter;
  _pOuter = outer;
  return previous;
}

// The first user finds no mutex (the last one to leave took it away), so
// it goes straight to the pool.
ReadWriteMutex* Gate::_mutex(bool first) {
  if (!first) {
    const unsigned long current = atomic::LoadAcquire(&_nMutex);
    if (current != 0) return reinterpret_cast<ReadWriteMutex*>(current);
  }
  ReadWriteMutex* taken = Pool(_pPool).acquire();
  if (atomic::CompareAndSwap64Barrier(0ul, reinterpret_cast<unsigned long>(taken), &_nMutex)) return taken;
  // Another user installed one first.
  Pool(_pPool).release(taken);
  return reinterpret_cast<ReadWriteMutex*>(atomic::LoadAcquire(&_nMutex));
}

Lock* Gate::_enter(teAccess access) {
  Lock* outerLock = _pOuter != nullptr ? _pOuter->_enter(eAccessShared) : nullptr;
  // An idle gate is the common case: try it before reading the count.
  unsigned long users = 0;
  for (; !atomic::CompareAndSwap64Barrier(users, users + 1, &_nUsers);) {
    users = atomic::LoadAcquire(&_nUsers);
    if (users == kReleasing) {
      ::sched_yield();
      users = 0;
    }
  }
  ReadWriteMutex* mutex = nullptr;
  Lock* lock = nullptr;
  HeldGates& held = tHeld;
  const int at = FindHeld(held, this);
  try {
    mutex = _mutex(users == 0);
    if (IsExclusive(access)) {
      lock = new ReadWriteMutex::ScopedWriteLock(*mutex);
    } else if (at >= 0) {
      lock = new ReadWriteMutex::ScopedReadLock(*mutex, ReadWriteMutex::ScopedReadLock::HeldByCaller{});
    } else {
      lock = new ReadWriteMutex::ScopedReadLock(*mutex);
    }
  } catch (...) {
    // Allocation failed: undo the entry so the gate stays consistent.
    leave();
    delete outerLock;
    throw;
  }
  lock->outer(outerLock);
  lock->setGate(this);
  RememberHeld(held, this, at);
  return lock;
}

void Gate::leave() noexcept {
  // The last user leaving is the common case: try it first.
  for (unsigned long users = 1;; users = atomic::LoadAcquire(&_nUsers)) {
    if (users >= 2 && users != kReleasing) {
      if (atomic::CompareAndSwap64Barrier(users, users - 1, &_nUsers)) return;
    } else if (users == 1) {
      if (atomic::CompareAndSwap64Barrier(1ul, kReleasing, &_nUsers)) {
        // While the count is all bits set nobody else touches the mutex
        // field, and the release store of the count publishes both.
        const unsigned long mutex = atomic::LoadAcquire(&_nMutex);
        atomic::StoreRelease(0ul, &_nMutex);
        if (mutex != 0) Pool(_pPool).release(reinterpret_cast<ReadWriteMutex*>(mutex));
        atomic::StoreRelease(0ul, &_nUsers);
        return;
      }
    } else {
      return;  // not a user: nothing to leave
    }
  }
}

bool Gate::_verify(Key const& key, teAccess access) const noexcept {
  if (IsExclusive(key.access()) != IsExclusive(access)) return false;
  for (Gate const* gate = this; gate != nullptr; gate = gate->_pOuter) {
    if (key.gate() == gate) return true;
  }
  return false;
}

namespace {
// Enters gate and answers the key that holds the lock taken.
Key* EnterWithKey(Gate& gate, Gate::teAccess access) {
  Lock* lock = gate._enter(access);
  try {
    return new Key(gate, lock, access);
  } catch (...) {
    delete lock;
    throw;
  }
}
}  // namespace

Gate::Access::Access(Gate& gate, teAccess access) : _rGate(gate), _pKey(EnterWithKey(gate, access)) {}

Gate::Access::~Access() { delete _pKey; }

void Gate::Access::_acquire(teAccess access) {
  delete _pKey;
  _pKey = nullptr;
  _pKey = EnterWithKey(_rGate, access);
}

Key::~Key() { delete _pLock; }

void* Key::operator new(std::size_t size) { return LockBlockMalloc(size); }

void Key::operator delete(void* block, std::size_t size) noexcept { LockBlockFree(block, size); }

}  // namespace quembral::platform::core::thread
