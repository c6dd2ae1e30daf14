#pragma once

#include <znk/memory/PointerCounter.h>

#include <cstddef>
#include <utility>

namespace quembral::platform::core::memory {

template <typename T>
class SharedPtr;
template <typename T>
class WeakPtr;

namespace _Private {

class _WeakCounter;

// What a handle holds of its block: a use (strong) or a reference (weak).
struct _UseHold {
  static void take(IPointerCounter* block) noexcept { block->addUse(); }
  static void drop(IPointerCounter* block) noexcept { block->releaseUse(); }
};
struct _RefHold {
  static void take(IPointerCounter* block) noexcept { block->addRef(); }
  static void drop(IPointerCounter* block) noexcept { block->release(); }
};

// A handle on a control block (null for no block) that owns one hold of
// the Hold kind: copying takes another, destruction drops it.
template <typename Hold>
class _Handle {
 public:
  _Handle() noexcept = default;
  _Handle(const _Handle& other) noexcept : block_(other.block_) { take(); }
  _Handle(_Handle&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  ~_Handle() {
    if (block_ != nullptr) Hold::drop(block_);
  }
  _Handle& operator=(const _Handle&) = delete;

  IPointerCounter* block() const noexcept { return block_; }
  void swap(_Handle& other) noexcept { std::swap(block_, other.block_); }

 protected:
  // Adopts a hold the caller has already taken.
  explicit _Handle(IPointerCounter* block) noexcept : block_(block) {}
  void take() noexcept {
    if (block_ != nullptr) Hold::take(block_);
  }

 private:
  IPointerCounter* block_ = nullptr;
};

// Handle that owns one use of a control block.
class _Counter : public _Handle<_UseHold> {
 public:
  // Control block over an object deleted with its own deletion (its virtual
  // destructor, or its class's pooled operator delete).
  template <typename T>
  class _CounterImp final : public DefaultPointerCounterImp {
   public:
    explicit _CounterImp(T* p) noexcept : p_(p) {}

   protected:
    void _doDispose() override {
      if (p_ != nullptr) delete p_;
    }

   private:
    T* p_;
  };

  // Control block over an object disposed of by a deleter object.
  template <typename T, typename D>
  class _CounterDImp final : public DefaultPointerCounterImp {
   public:
    _CounterDImp(T* p, D deleter) : p_(p), deleter_(std::move(deleter)) {}

   protected:
    void _doDispose() override {
      if (p_ != nullptr) deleter_(p_);
    }

   private:
    T* p_;
    D deleter_;
  };

  _Counter() noexcept = default;
  // Adopts a use the caller has already taken.
  explicit _Counter(IPointerCounter* block) noexcept : _Handle(block) {}
  // Takes a use when the object still lives; stays empty otherwise.
  explicit _Counter(const _WeakCounter& weak) noexcept;
};

// Handle that owns one reference of a control block.
class _WeakCounter : public _Handle<_RefHold> {
 public:
  _WeakCounter() noexcept = default;
  explicit _WeakCounter(const _Counter& strong) noexcept : _Handle(strong.block()) { take(); }
};

inline _Counter::_Counter(const _WeakCounter& weak) noexcept
    : _Handle(weak.block() != nullptr && weak.block()->addUse() ? weak.block() : nullptr) {}

// A block's counts, 0 for no block.
inline unsigned long _Refs(const IPointerCounter* block) { return block == nullptr ? 0 : block->count(); }
inline unsigned long _Uses(const IPointerCounter* block) { return block == nullptr ? 0 : block->countUse(); }

// Exchanges two handles of one kind; the counts end as they started.
template <typename Handle>
inline void swap_(Handle& a, Handle& b) noexcept {
  a.swap(b);
}

}  // namespace _Private

// Strong, counted ownership of an object. One SharedPtr object is not
// guarded: copies of it may be made and dropped on any threads at once, but
// two threads must not assign to or reset the same pointer object.
template <typename T>
class SharedPtr {
 public:
  using element_type = T;

  SharedPtr() noexcept = default;
  SharedPtr(std::nullptr_t) noexcept {}

  // Takes ownership of p; a null p gives an empty pointer and no block. When
  // the block cannot be made, p is deleted before the failure propagates.
  template <typename Y>
  explicit SharedPtr(Y* p) : p_(p) {
    if (p != nullptr) adopt(p, [p] { return new _Private::_Counter::_CounterImp<Y>(p); }, [p] { delete p; });
  }
  template <typename Y, typename D>
  SharedPtr(Y* p, D deleter) : p_(p) {
    if (p != nullptr)
      adopt(p, [&] { return new _Private::_Counter::_CounterDImp<Y, D>(p, deleter); }, [&] { deleter(p); });
  }

  SharedPtr(const SharedPtr& other) noexcept = default;
  SharedPtr(SharedPtr&& other) noexcept : p_(other.p_), counter_(std::move(other.counter_)) { other.p_ = nullptr; }
  template <typename Y>
  SharedPtr(const SharedPtr<Y>& other) noexcept : p_(other.p_), counter_(other.counter_) {}

  // Empty when the object is already disposed.
  explicit SharedPtr(const WeakPtr<T>& weak) noexcept : counter_(weak.counter_) {
    if (counter_.block() != nullptr) p_ = weak.p_;
  }

  SharedPtr& operator=(const SharedPtr& other) noexcept {
    if (counter_.block() != other.counter_.block()) SharedPtr(other).swap(*this);
    return *this;
  }
  SharedPtr& operator=(SharedPtr&& other) noexcept {
    SharedPtr(std::move(other)).swap(*this);
    return *this;
  }

  void reset() noexcept { SharedPtr().swap(*this); }
  void reset(std::nullptr_t) noexcept { reset(); }
  template <typename Y>
  void reset(Y* p) {
    if (p != p_) SharedPtr(p).swap(*this);
  }

  void swap(SharedPtr& other) noexcept {
    std::swap(p_, other.p_);
    _Private::swap_(counter_, other.counter_);
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // The block's counts, 0 for an empty pointer.
  unsigned long count() const { return _Private::_Refs(counter_.block()); }
  unsigned long countUse() const { return _Private::_Uses(counter_.block()); }
  IPointerCounter* counter() const noexcept { return counter_.block(); }

 private:
  template <typename>
  friend class SharedPtr;
  template <typename>
  friend class WeakPtr;

  template <typename Y, typename Make, typename Dispose>
  void adopt(Y*, Make make, Dispose dispose) {
    IPointerCounter* block;
    try {
      block = make();
    } catch (...) {
      dispose();
      throw;
    }
    block->addUse();  // the first use also takes the strong holders' reference
    _Private::_Counter(block).swap(counter_);
  }

  T* p_ = nullptr;
  _Private::_Counter counter_;
};

template <typename T, typename U>
inline bool operator==(const SharedPtr<T>& a, const SharedPtr<U>& b) noexcept {
  return a.get() == b.get();
}
template <typename T>
inline bool operator==(const SharedPtr<T>& a, std::nullptr_t) noexcept {
  return a.get() == nullptr;
}

// Observes an object owned by SharedPtr holders without keeping it alive.
template <typename T>
class WeakPtr {
 public:
  WeakPtr() noexcept = default;
  template <typename Y>
  WeakPtr(const SharedPtr<Y>& s) noexcept : p_(s.p_), counter_(s.counter_) {}
  WeakPtr(const WeakPtr& other) noexcept = default;
  WeakPtr(WeakPtr&& other) noexcept : p_(other.p_), counter_(std::move(other.counter_)) { other.p_ = nullptr; }

  // Compares control blocks, not object addresses: a new object made at a
  // disposed object's address must still be observed.
  template <typename Y>
  WeakPtr& operator=(const SharedPtr<Y>& s) noexcept {
    if (counter_.block() != s.counter_.block()) WeakPtr(s).swap(*this);
    return *this;
  }
  WeakPtr& operator=(const WeakPtr& other) noexcept {
    if (counter_.block() != other.counter_.block()) WeakPtr(other).swap(*this);
    return *this;
  }
  WeakPtr& operator=(WeakPtr&& other) noexcept {
    WeakPtr(std::move(other)).swap(*this);
    return *this;
  }

  void reset() noexcept { WeakPtr().swap(*this); }
  void swap(WeakPtr& other) noexcept {
    std::swap(p_, other.p_);
    _Private::swap_(counter_, other.counter_);
  }

  // A strong pointer to the object, empty once it is disposed.
  SharedPtr<T> lock() const noexcept { return SharedPtr<T>(*this); }
  bool expired() const { return countUse() == 0; }

  unsigned long count() const { return _Private::_Refs(counter_.block()); }
  unsigned long countUse() const { return _Private::_Uses(counter_.block()); }
  IPointerCounter* counter() const noexcept { return counter_.block(); }

 private:
  template <typename>
  friend class SharedPtr;
  template <typename>
  friend class WeakPtr;

  T* p_ = nullptr;
  _Private::_WeakCounter counter_;
};

}  // namespace quembral::platform::core::memory
