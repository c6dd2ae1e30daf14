#pragma once

// The scan phase of a list that many threads read at once and that only the
// opener of a phase reorders. State and participant count share one word, so
// joining a phase and ending it are one atomic step each and can never
// interleave: a thread joins only while the opener sorts (the count cannot
// reach 0 then), and a joiner scans only after the sort.

#include "core/platform/Atomic.h"
#include "core/thread/infrastructure/AtomicLock.h"

#include <sched.h>

namespace quembral::platform::core::io {

class ScanPhase {
 public:
  // The low two bits are the state; the participants are counted above them.
  static constexpr unsigned long kIdle = 0;
  static constexpr unsigned long kScanning = 1;
  static constexpr unsigned long kSorting = 2;
  static constexpr unsigned long kStateMask = 3;
  static constexpr unsigned long kParticipant = 4;

  // Scoped participation: sort() runs in the thread that opens the phase,
  // before any participant scans. A thread finding a phase scanning waits for
  // its end; yieldAlways gives the processor up on every retry instead of
  // the shared back-off.
  class Scope {
   public:
    template <typename Sort>
    Scope(ScanPhase& phase, bool yieldAlways, Sort sort) : _rPhase(phase) {
      if (phase._enter(yieldAlways)) {
        try {
          sort();
        } catch (...) {
          phase._opened();
          phase._leave();
          throw;
        }
        phase._opened();
      } else {
        phase._waitWhileSorting();
      }
    }
    ~Scope() { _rPhase._leave(); }
    Scope(Scope const&) = delete;
    Scope& operator=(Scope const&) = delete;

   private:
    ScanPhase& _rPhase;
  };

  // The word taken as a lock while no phase is open: from idle to scanning
  // with no participant, so that entering threads wait as for a phase.
  class IdleLock {
   public:
    IdleLock(ScanPhase& phase, bool yieldAlways) : _rPhase(phase) {
      unsigned long volatile* word = &phase._nWord;
      _spin(yieldAlways, [word]() noexcept { return atomic::CompareAndSwap64Barrier(kIdle, kScanning, word); });
    }
    ~IdleLock() { atomic::StoreRelease(kIdle, &_rPhase._nWord); }
    IdleLock(IdleLock const&) = delete;
    IdleLock& operator=(IdleLock const&) = delete;

   private:
    ScanPhase& _rPhase;
  };

 private:
  // True when this thread opened the phase (and must sort); false when it
  // joined one that is still sorting.
  bool _enter(bool yieldAlways) noexcept {
    bool opened = false;
    // Fails only while a phase scans; a swap lost to another joiner is
    // retried at once.
    _spin(yieldAlways, [this, &opened]() noexcept {
      for (;;) {
        unsigned long const seen = atomic::LoadAcquire(&_nWord);
        unsigned long const state = seen & kStateMask;
        if (state == kIdle) {
          if (atomic::CompareAndSwap64Barrier(seen, kSorting | kParticipant, &_nWord)) return opened = true;
        } else if (state == kSorting) {
          if (atomic::CompareAndSwap64Barrier(seen, seen + kParticipant, &_nWord)) return true;
        } else {
          return false;
        }
      }
    });
    return opened;
  }

  // Retries attempt() until it answers true: with the shared back-off, or
  // giving the processor up before every retry.
  template <typename Attempt>
  static void _spin(bool yieldAlways, Attempt attempt) noexcept {
    if (!yieldAlways) {
      thread::SpinUntil(attempt);
      return;
    }
    while (!attempt()) ::sched_yield();
  }

  // Sorting to scanning, the count kept.
  void _opened() noexcept { atomic::Add64Barrier(-static_cast<long>(kSorting - kScanning), &_nWord); }

  void _waitWhileSorting() noexcept {
    unsigned long volatile* word = &_nWord;
    thread::SpinUntil([word]() noexcept { return (atomic::LoadAcquire(word) & kStateMask) != kSorting; });
  }

  // The last participant out ends the phase in the same step.
  void _leave() noexcept {
    for (;;) {
      unsigned long const seen = atomic::LoadAcquire(&_nWord);
      unsigned long const next = seen / kParticipant == 1 ? kIdle : seen - kParticipant;
      if (atomic::CompareAndSwap64Barrier(seen, next, &_nWord)) return;
    }
  }

  unsigned long volatile _nWord = kIdle;
};

}  // namespace quembral::platform::core::io
