#pragma once

#include <znk/export.h>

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

 private:
  Lock* _pOuter = nullptr;
  Gate* _pGate = nullptr;
};

}  // namespace quembral::platform::core::thread
