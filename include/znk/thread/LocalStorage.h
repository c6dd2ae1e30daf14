#pragma once

#include <znk/export.h>

#include <pthread.h>

namespace quembral::platform::core::thread::local {

// One POSIX thread-specific-data key, without a per-thread destructor.
class ZNK_API Key {
 public:
  // Reports and throws Exception when the system has no key left.
  Key();
  ~Key();  // deletes the key
  Key(Key const&) = delete;
  Key& operator=(Key const&) = delete;

  void* get() const noexcept { return pthread_getspecific(_oKey); }
  void set(void* value) noexcept { (void)pthread_setspecific(_oKey, value); }

 private:
  pthread_key_t _oKey;
};

// What every Pointer<T> shares: the registry of the cells of all threads
// that ever stored a value, guarded by a spin-lock word. The key's slot of
// each thread holds that thread's cell.
class ZNK_API PointerBase {
 public:
  PointerBase(PointerBase const&) = delete;
  PointerBase& operator=(PointerBase const&) = delete;

 protected:
  using Deleter = void (*)(void*) noexcept;

  // Clears the calling thread's slot.
  PointerBase(Key& key, Deleter deleter) noexcept;
  // Under the registry lock deletes every thread's value and cell. The
  // slots of other threads are not cleared: destroy a pointer only when no
  // other thread uses it any more.
  ~PointerBase();

  // Owns value from now on (deleting it when no cell can be made for it).
  void _reset(void* value);
  void* _get() const noexcept;
  // The calling thread's value; reports and throws PreconditionException
  // "pT != 0" when there is none.
  void* _checked() const;

 private:
  struct Cell;
  struct Node;

  Key* _pKey;
  Node* _pFirst;
  Node* _pLast;
  unsigned long _nNodes;
  mutable unsigned long volatile _nLock;
  Deleter _pDelete;
};

// A typed value per thread over a Key: each thread reads and writes only
// its own value, with no lock; the first value of a thread registers a
// cell for it, which stays until the pointer is destroyed (threads that end
// leave theirs).
template <typename T>
class Pointer : private PointerBase {
 public:
  explicit Pointer(Key& key) noexcept : PointerBase(key, &Delete) {}
  ~Pointer() = default;

  // Replaces the calling thread's value, deleting the old one; the same
  // pointer again changes nothing, and null leaves the cell empty.
  void reset(T* value) { _reset(value); }
  T* get() const noexcept { return static_cast<T*>(_get()); }
  T& operator*() const { return *static_cast<T*>(_checked()); }

 private:
  static void Delete(void* value) noexcept { delete static_cast<T*>(value); }
};

}  // namespace quembral::platform::core::thread::local
