#pragma once

#include <new>
#include <utility>

namespace quembral::platform::core {

// A process-wide object made on first use and never destroyed, in static
// storage: exit handlers and static destructors that run after the
// library's statics still reach it, and it stays out of the pooled heap, so
// a host's PooledHeap::purge() cannot free it under the library.
template <typename T>
class ProcessLifetime {
 public:
  template <typename... Args>
  explicit ProcessLifetime(Args&&... args) {
    ::new (static_cast<void*>(_aStorage)) T(std::forward<Args>(args)...);
  }
  ProcessLifetime(ProcessLifetime const&) = delete;
  ProcessLifetime& operator=(ProcessLifetime const&) = delete;

  T& get() noexcept { return *std::launder(reinterpret_cast<T*>(_aStorage)); }

 private:
  alignas(T) unsigned char _aStorage[sizeof(T)];
};

}  // namespace quembral::platform::core
