#pragma once

#include <znk/export.h>

namespace quembral::platform::core::memory {

// Control block interface of the shared and weak pointers.
class ZNK_API IPointerCounter {
 public:
  virtual void addRef() = 0;
  virtual void release() = 0;
  virtual unsigned long count() const = 0;
  virtual bool addUse() = 0;
  virtual void releaseUse() = 0;
  virtual unsigned long countUse() const = 0;
  virtual ~IPointerCounter();
};

// Two atomic counts: refs (weak holders plus one for all strong holders
// together) keep the block alive, uses (strong holders) keep the object
// alive. Every decision is taken on the value an atomic step itself leaves,
// so exactly one owner disposes of the object and exactly one destroys the
// block.
class ZNK_API DefaultPointerCounterImp : public IPointerCounter {
 public:
  DefaultPointerCounterImp() noexcept = default;
  DefaultPointerCounterImp(const DefaultPointerCounterImp&) = delete;
  DefaultPointerCounterImp& operator=(const DefaultPointerCounterImp&) = delete;

  void addRef() override;
  void release() override;
  unsigned long count() const override;
  // Fails once the object is disposed: no strong holder can come back.
  bool addUse() override;
  void releaseUse() override;
  // 0 once the object is disposed.
  unsigned long countUse() const override;
  ~DefaultPointerCounterImp() override;

 protected:
  virtual void _doDestroy();
  virtual void _doDispose();

 private:
  unsigned long refs_ = 0;
  unsigned long uses_ = 0;
  // Reserved and always null; it keeps the block's layout.
  [[maybe_unused]] void* reserved_ = nullptr;
};

}  // namespace quembral::platform::core::memory
