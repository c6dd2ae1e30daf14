#pragma once

// 64-bit atomic add and compare-and-swap with full barriers. Every spin lock,
// reference count and state word of the library goes through these, so the
// memory ordering of the whole library is decided here.

namespace quembral::platform::core::atomic {

// Adds amount to *word and answers the new value.
inline long Add64Barrier(long amount, long volatile* word) noexcept {
  return __atomic_add_fetch(word, amount, __ATOMIC_SEQ_CST);
}
inline unsigned long Add64Barrier(long amount, unsigned long volatile* word) noexcept {
  return __atomic_add_fetch(word, static_cast<unsigned long>(amount), __ATOMIC_SEQ_CST);
}

// Stores newValue when *word holds oldValue; answers whether it swapped.
inline bool CompareAndSwap64Barrier(long oldValue, long newValue, long volatile* word) noexcept {
  return __atomic_compare_exchange_n(word, &oldValue, newValue, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}
inline bool CompareAndSwap64Barrier(unsigned long oldValue, unsigned long newValue,
                                    unsigned long volatile* word) noexcept {
  return __atomic_compare_exchange_n(word, &oldValue, newValue, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}

// An add of 0 serves as the atomic read.
inline long Fetch(long volatile* word) noexcept { return Add64Barrier(0, word); }
inline unsigned long Fetch(unsigned long volatile* word) noexcept { return Add64Barrier(0, word); }

// Acquire load: a plain read that later accesses cannot move before. For
// spins and fast paths that only look, where a locked add of 0 would cost
// a full barrier and write ownership of the line.
inline unsigned long LoadAcquire(unsigned long const volatile* word) noexcept {
  return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

// Relaxed load and store: for counters that only need to be free of tearing
// while others read them (a sort key, a statistic), never for locks.
inline unsigned long LoadRelaxed(unsigned long const volatile* word) noexcept {
  return __atomic_load_n(word, __ATOMIC_RELAXED);
}
inline void StoreRelaxed(unsigned long value, unsigned long volatile* word) noexcept {
  __atomic_store_n(word, value, __ATOMIC_RELAXED);
}

// Atomic store with a full barrier.
inline void Store(long value, long volatile* word) noexcept {
  __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
}
inline void Store(unsigned long value, unsigned long volatile* word) noexcept {
  __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
}

// Release store: what a lock release needs. Accesses inside the section
// cannot move past it, and it costs a plain store instead of a locked one.
inline void StoreRelease(unsigned long value, unsigned long volatile* word) noexcept {
  __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

// Exchange with a full barrier; answers the previous value.
inline unsigned long Exchange(unsigned long value, unsigned long volatile* word) noexcept {
  return __atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
}

// The processor's pause hint for spins that never yield.
inline void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

}  // namespace quembral::platform::core::atomic
