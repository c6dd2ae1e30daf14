#pragma once

#include <znk/memory/SharedPtr.h>
#include <znk/storage/IEnumeration.h>

#include <vector>

namespace quembral::platform {

// Yields a copy of the element an iterator designates.
template <class T, class Iterator>
struct SimpleExtractor {
  T operator()(Iterator const& it) const { return *it; }
};

// Enumerates the range [begin, end) of a vector that someone else keeps
// alive. Every operation is safe on an empty range: the element answers are
// then default-constructed values.
template <class T, class I, class V, class Iterator, class Extractor>
class TRangeEnumerationBase : public I {
 public:
  TRangeEnumerationBase(Iterator begin, Iterator end) : _itBegin(begin), _itEnd(end), _itCurrent(begin) {}

  T first() override {
    _itCurrent = _itBegin;
    return current();
  }
  T last() override {
    _itCurrent = _itEnd;
    if (_itBegin != _itEnd) --_itCurrent;
    return current();
  }
  T current() override { return _itCurrent != _itEnd ? Extractor()(_itCurrent) : T(); }
  bool next() override {
    if (_itCurrent == _itEnd) return false;
    ++_itCurrent;
    return _itCurrent != _itEnd;
  }
  bool prev() override {
    if (_itCurrent == _itBegin) return false;
    --_itCurrent;
    return true;
  }
  bool valid() override { return _itCurrent != _itEnd; }

 protected:
  Iterator _itBegin;
  Iterator _itEnd;
  Iterator _itCurrent;
};

template <class T, class I, class V, class Iterator, class Extractor>
class TNoCopyPolicy : public TRangeEnumerationBase<T, I, V, Iterator, Extractor> {
 public:
  using TRangeEnumerationBase<T, I, V, Iterator, Extractor>::TRangeEnumerationBase;
  TNoCopyPolicy(TNoCopyPolicy const&) = delete;
  TNoCopyPolicy& operator=(TNoCopyPolicy const&) = delete;
};

template <class T, class I, class V, class Iterator, class Extractor>
class NoAccessPolicy : public TNoCopyPolicy<T, I, V, Iterator, Extractor> {
 public:
  using TNoCopyPolicy<T, I, V, Iterator, Extractor>::TNoCopyPolicy;
};

// Enumerates a vector that it shares: the vector and its elements live as
// long as the enumeration or any other holder of the pointer. A null pointer
// enumerates an empty list.
template <class T, class I = core::IEnumeration<T>, class V = std::vector<T>,
          class Iterator = typename V::const_iterator, class Extractor = SimpleExtractor<T, Iterator>>
class TContainerEnumeration : public NoAccessPolicy<T, I, V, Iterator, Extractor> {
  using Base = NoAccessPolicy<T, I, V, Iterator, Extractor>;

 public:
  explicit TContainerEnumeration(core::memory::SharedPtr<V> vector)
      : TContainerEnumeration(_nonNull(vector), 0) {}

 private:
  TContainerEnumeration(core::memory::SharedPtr<V> const& vector, int)
      : Base(static_cast<V const&>(*vector.get()).begin(), static_cast<V const&>(*vector.get()).end()),
        _pVector(vector) {}

  static core::memory::SharedPtr<V> _nonNull(core::memory::SharedPtr<V> const& vector) {
    return vector.get() ? vector : core::memory::SharedPtr<V>(new V());
  }

  core::memory::SharedPtr<V> _pVector;
};

}  // namespace quembral::platform
