#include <znk/memory/PointerCounter.h>

#include "core/platform/Atomic.h"

namespace quembral::platform::core::memory {

namespace {

// Marks a disposed object. A failed addUse() still adds 1 to the word, so
// the mark is the top bit alone: those adds can never carry it back to a
// live count.
constexpr unsigned long kDisposed = 1UL << 63;

bool IsDisposed(unsigned long uses) noexcept { return (uses & kDisposed) != 0; }

}  // namespace

IPointerCounter::~IPointerCounter() = default;
DefaultPointerCounterImp::~DefaultPointerCounterImp() = default;

void DefaultPointerCounterImp::addRef() { atomic::Add64Barrier(1, &refs_); }

void DefaultPointerCounterImp::release() {
  if (atomic::Add64Barrier(-1, &refs_) == 0) _doDestroy();
}

unsigned long DefaultPointerCounterImp::count() const {
  return atomic::Fetch(const_cast<unsigned long*>(&refs_));
}

bool DefaultPointerCounterImp::addUse() {
  const unsigned long uses = atomic::Add64Barrier(1, &uses_);
  if (IsDisposed(uses)) return false;
  // The first strong holder of a run (the object's making, or a weak holder
  // taking the object back while its last strong holder is still leaving)
  // holds the strong holders' reference to the block for that run.
  if (uses == 1) addRef();
  return true;
}

void DefaultPointerCounterImp::releaseUse() {
  if (atomic::Add64Barrier(-1, &uses_) != 0) return;
  // A weak holder may take a new use between the subtraction and the mark;
  // it then owns the object in a run of its own, with its own reference, and
  // this holder only lets go of the reference of the run it ended. The
  // block stays alive until then, so the mark never touches freed memory.
  if (atomic::CompareAndSwap64Barrier(0UL, kDisposed, &uses_)) _doDispose();
  release();
}

unsigned long DefaultPointerCounterImp::countUse() const {
  const unsigned long uses = atomic::Fetch(const_cast<unsigned long*>(&uses_));
  return IsDisposed(uses) ? 0 : uses;
}

void DefaultPointerCounterImp::_doDestroy() { delete this; }

void DefaultPointerCounterImp::_doDispose() {}

}  // namespace quembral::platform::core::memory
