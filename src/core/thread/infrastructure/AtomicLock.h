#pragma once

// Scoped spin locks on a word owned by the guarded object, and the back-off
// that every spin lock of the library shares.

#include "core/platform/Atomic.h"

#include <sched.h>

namespace quembral::platform::core::thread {

// Back-off after a failed lock attempt: the first five retries follow at
// once (short hold times), every later one gives the processor up first.
class SpinBackoff {
 public:
  // Call after each failed attempt; answers whether it yielded.
  bool wait() noexcept {
    if (counter_ <= kImmediateLimit) {
      counter_ *= 2;
      return false;
    }
    ::sched_yield();
    return true;
  }

 private:
  static constexpr unsigned kImmediateLimit = 16;
  unsigned counter_ = 1;
};

// The retries after a failed first attempt, kept out of line so that the
// uncontended path of every lock stays a compare-and-swap and a branch.
template <typename Attempt>
[[gnu::noinline]] void SpinAfterFailure(Attempt attempt) noexcept(noexcept(attempt())) {
  SpinBackoff backoff;
  do {
    backoff.wait();
  } while (!attempt());
}

// Repeats attempt() with the shared back-off until it answers true.
template <typename Attempt>
inline void SpinUntil(Attempt attempt) noexcept(noexcept(attempt())) {
  if (!attempt()) SpinAfterFailure(attempt);
}

// One attempt at moving the word from seen to change(seen): it fails only
// when blocked(seen); a swap lost to any other change is retried at once.
template <typename Word, typename Blocked, typename Change>
inline bool SwapUnlessBlocked(Word volatile* word, Word seen, Blocked blocked, Change change) noexcept {
  for (;; seen = atomic::Fetch(word)) {
    if (blocked(seen)) return false;
    if (atomic::CompareAndSwap64Barrier(seen, change(seen), word)) return true;
  }
}

// Exclusive lock: the word goes from the free value to 1 while held.
template <typename Word = unsigned long>
class AtomicCompareAndSwapLock {
 public:
  explicit AtomicCompareAndSwapLock(Word volatile* word, Word freeValue = 0) noexcept
      : word_(word), free_(freeValue) {
    // Captured by value, so the scope object need not live in memory.
    SpinUntil([word, freeValue]() noexcept { return atomic::CompareAndSwap64Barrier(freeValue, Word(1), word); });
  }
  ~AtomicCompareAndSwapLock() { atomic::StoreRelease(free_, word_); }

  AtomicCompareAndSwapLock(const AtomicCompareAndSwapLock&) = delete;
  AtomicCompareAndSwapLock& operator=(const AtomicCompareAndSwapLock&) = delete;

 private:
  Word volatile* word_;
  Word free_;
};

// Bit lock: held while the mask's bits are set by this holder. Locks with
// disjoint masks on one word are independent.
template <typename Word = unsigned long>
class AtomicORLock {
 public:
  AtomicORLock(Word volatile* word, Word mask) noexcept : word_(word), mask_(mask) {
    // Guess a clear word: a free lock then costs one swap.
    if (atomic::CompareAndSwap64Barrier(Word(0), mask, word)) return;
    SpinAfterFailure([word, mask]() noexcept {
      return SwapUnlessBlocked(
          word, atomic::Fetch(word), [mask](Word seen) { return (seen & mask) != 0; },
          [mask](Word seen) { return Word(seen | mask); });
    });
  }
  // The bits are ours, so taking them away clears exactly them.
  ~AtomicORLock() { atomic::Add64Barrier(-static_cast<long>(mask_), word_); }

  AtomicORLock(const AtomicORLock&) = delete;
  AtomicORLock& operator=(const AtomicORLock&) = delete;

 private:
  Word volatile* word_;
  Word mask_;
};

// Shared lock: readers are counted in the reader count and hold the word at
// the read value together; an exclusive AtomicCompareAndSwapLock on the same
// word (free value, 1) excludes them all.
//
// The last reader leaving marks the count as releasing before it frees the
// word, and no reader can be counted in while that mark is set. So the word
// returns to free only while no reader is inside, and a reader that joins at
// that moment waits for the word to be free rather than entering beside a
// writer that takes it.
template <typename Word = unsigned long>
class AtomicCompareAndSwapReadLock {
 public:
  static constexpr Word kReleasing = Word(1) << (sizeof(Word) * 8 - 1);

  AtomicCompareAndSwapReadLock(Word volatile* word, Word readValue, Word freeValue,
                               Word volatile* readerCount) noexcept
      : word_(word), read_(readValue), free_(freeValue), count_(readerCount) {
    SpinUntil([this]() noexcept { return countIn(); });
    SpinUntil([this]() noexcept {
      return atomic::CompareAndSwap64Barrier(free_, read_, word_) || atomic::Fetch(word_) == read_;
    });
  }

  ~AtomicCompareAndSwapReadLock() {
    for (;;) {
      const Word seen = atomic::Fetch(count_);
      if (seen == 1) {
        if (atomic::CompareAndSwap64Barrier(Word(1), kReleasing, count_)) {
          atomic::Store(free_, word_);
          atomic::Store(Word(0), count_);
          return;
        }
      } else if (atomic::CompareAndSwap64Barrier(seen, Word(seen - 1), count_)) {
        return;
      }
    }
  }

  AtomicCompareAndSwapReadLock(const AtomicCompareAndSwapReadLock&) = delete;
  AtomicCompareAndSwapReadLock& operator=(const AtomicCompareAndSwapReadLock&) = delete;

 private:
  bool countIn() noexcept {
    return SwapUnlessBlocked(
        count_, atomic::Fetch(count_), [](Word seen) { return (seen & kReleasing) != 0; },
        [](Word seen) { return Word(seen + 1); });
  }

  Word volatile* word_;
  Word read_;
  Word free_;
  Word volatile* count_;
};

}  // namespace quembral::platform::core::thread
