#pragma once

#include "core/platform/Atomic.h"

#include <znk/thread/ReadWriteMutex.h>

namespace quembral::platform::core::thread {

// A pool of objects lent out by address.
template <typename T>
class IGrowablePool {
 public:
  using Handle = T*;
  virtual T* acquire() = 0;
  virtual void release(Handle handle) noexcept = 0;
  virtual ~IGrowablePool() = default;
};

// Lock-free pool that grows on demand and shrinks when many objects lie
// idle. The free-list head holds all bits set while a thread takes an
// object off the list or puts one on, which is the pool's only exclusion.
template <typename T>
class GrowablePool final : public IGrowablePool<T> {
 public:
  using Handle = typename IGrowablePool<T>::Handle;

  GrowablePool() noexcept = default;
  GrowablePool(GrowablePool const&) = delete;
  GrowablePool& operator=(GrowablePool const&) = delete;

  ~GrowablePool() override {
    while (Node* node = _take()) _destroy(node);
  }

  T* acquire() override {
    if (Node* node = _take()) return &node->value;
    Node* node = new Node;
    atomic::Add64Barrier(1, &_nCreated);
    return &node->value;
  }

  void release(Handle handle) noexcept override {
    if (static_cast<int>(_push(reinterpret_cast<Node*>(handle))) >= kShrinkAt) _shrink();
  }

  long created() noexcept { return static_cast<long>(atomic::Fetch(&_nCreated)); }
  long free() noexcept { return static_cast<long>(atomic::LoadAcquire(&_nFree)); }

 private:
  static constexpr unsigned long kTaking = ~0ul;
  static constexpr int kShrinkAt = 101;

  // The object comes first so that its address is the node's.
  struct Node {
    T value;
    unsigned long link = 0;
  };

  // Pushes and takes both hold the list for a moment (the head all bits
  // set), so the links and the free count change only in the holder's
  // hands: plain stores, published by the release store of the head.
  // Answers the head held, or 0 (not holding) when the list is empty and
  // emptyToo is false.
  unsigned long _hold(bool emptyToo) noexcept {
    for (;;) {
      const unsigned long head = atomic::LoadAcquire(&_nHead);
      if (head == 0 && !emptyToo) return 0;
      if (head == kTaking) {
        atomic::Pause();
      } else if (atomic::CompareAndSwap64Barrier(head, kTaking, &_nHead)) {
        return head;
      }
    }
  }

  unsigned long _countFree(long amount) noexcept {
    const unsigned long count = atomic::LoadAcquire(&_nFree) + static_cast<unsigned long>(amount);
    atomic::StoreRelease(count, &_nFree);
    return count;
  }

  Node* _take() noexcept {
    Node* node = reinterpret_cast<Node*>(_hold(false));
    if (node == nullptr) return nullptr;
    _countFree(-1);
    const unsigned long next = node->link;
    node->link = 0;
    atomic::StoreRelease(next, &_nHead);
    return node;
  }

  // Answers the free count after the push.
  unsigned long _push(Node* node) noexcept {
    node->link = _hold(true);
    const unsigned long count = _countFree(1);
    atomic::StoreRelease(reinterpret_cast<unsigned long>(node), &_nHead);
    return count;
  }

  // Gives back 15 % of the created objects when more than 100 lie free and
  // at least a fifth of the created ones are in use. Only free objects are
  // destroyed, so the pool never loses more than it holds.
  void _shrink() noexcept {
    const int created = static_cast<int>(atomic::Fetch(&_nCreated));
    const int freeCount = static_cast<int>(atomic::LoadAcquire(&_nFree));
    if (freeCount < kShrinkAt || created <= 0) return;
    if (static_cast<long>(created - freeCount) * 100 / created < 21) return;
    if (static_cast<long>(created) * 15 < 100) return;
    const long n = static_cast<long>(created) * 15 / 100;
    for (long i = 0; i < n; ++i) {
      Node* node = _take();
      if (node == nullptr) break;
      _destroy(node);
    }
  }

  void _destroy(Node* node) noexcept {
    delete node;
    atomic::Add64Barrier(-1, &_nCreated);
  }

  unsigned long volatile _nHead = 0;
  unsigned long volatile _nCreated = 0;
  unsigned long volatile _nFree = 0;
};

// The pool from which every gate borrows its read/write mutex.
GrowablePool<ReadWriteMutex>& DefaultLockPool() noexcept;

}  // namespace quembral::platform::core::thread
