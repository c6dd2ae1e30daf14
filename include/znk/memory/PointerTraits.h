#pragma once

namespace quembral::platform::core::memory {

// Deleter functions over void const*, for owners that keep one function
// pointer whatever the object type.
template <typename T>
struct PointerTraits {
  static void _Deletor(void const* p) { delete static_cast<T const*>(p); }
};

template <>
struct PointerTraits<char> {
  static void _Deletor(void const* p) { delete static_cast<char const*>(p); }
  static void _ArrayDeletor(void const* p) { delete[] static_cast<char const*>(p); }
};

namespace _Private {

// Single owner of an object: calls its deleter on destruction.
template <typename T, typename D = PointerTraits<T>>
class _PointerBase {
 public:
  using Deleter = void (*)(void const*);

  explicit _PointerBase(T* p = nullptr, Deleter deleter = &D::_Deletor) noexcept : p_(p), deleter_(deleter) {}
  ~_PointerBase() {
    if (p_ != nullptr) deleter_(p_);
  }
  _PointerBase(const _PointerBase&) = delete;
  _PointerBase& operator=(const _PointerBase&) = delete;

  T* get() const noexcept { return p_; }

 private:
  T* p_;
  Deleter deleter_;
};

}  // namespace _Private
}  // namespace quembral::platform::core::memory
