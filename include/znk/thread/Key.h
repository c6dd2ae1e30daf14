#pragma once

#include <znk/export.h>
#include <znk/thread/Gate.h>

#include <cstddef>

namespace quembral::platform::core::thread {

// What a Gate::Access holds: the gate, the lock chain taken on it (owned)
// and the access kind.
class ZNK_API Key {
 public:
  Key(Gate& gate, Lock* lock, Gate::teAccess access) noexcept
      : _pGate(&gate), _pLock(lock), _eAccess(access) {}
  virtual ~Key();
  Key(Key const&) = delete;
  Key& operator=(Key const&) = delete;

  bool operator==(Key const& other) const noexcept {
    return _pGate == other._pGate && _eAccess == other._eAccess && _pLock == other._pLock;
  }

  Gate* gate() const noexcept { return _pGate; }
  Lock* lock() const noexcept { return _pLock; }
  Gate::teAccess access() const noexcept { return _eAccess; }

  // Allocated as a Lock is: a gate access makes and drops one every time.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

 private:
  Gate* _pGate;
  Lock* _pLock;
  Gate::teAccess _eAccess;
};

}  // namespace quembral::platform::core::thread
