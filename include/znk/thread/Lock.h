#pragma once

#include <znk/export.h>

#include <cstddef>

namespace quembral::platform::core::thread {

class Gate;

// Base of the scoped read/write locks. A lock taken on a gate chains the
// lock taken on the gate's outer gate and leaves its gate when destroyed.
class ZNK_API Lock {
 public:
  Lock() noexcept = default;
  // Deletes the outer lock first, then leaves the gate.
  virtual ~Lock();
  Lock(Lock const&) = delete;
  Lock& operator=(Lock const&) = delete;

  // Sets the outer lock (owned from now on) and answers the previous one.
  Lock* outer(Lock* lock) noexcept;
  void setGate(Gate* gate) noexcept { _pGate = gate; }

  // From the pooled heap through a small per-thread cache of blocks, for
  // every derived lock too: a gate makes and drops one on every access.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

 private:
  Lock* _pOuter = nullptr;
  Gate* _pGate = nullptr;
};

}  // namespace quembral::platform::core::thread
