#pragma once

namespace quembral::platform::core {

// A result list handed to the caller, who deletes it through the virtual
// destructor. A new enumeration stands on its first element; next() answers
// false once it has moved onto the end.
template <class T>
class IEnumeration {
 public:
  virtual ~IEnumeration() {}

  // Move to the first or last element and answer a copy of it (a
  // default-constructed value when the list is empty).
  virtual T first() = 0;
  virtual T last() = 0;
  // A copy of the element at the current position; a default-constructed
  // value when the position is the end.
  virtual T current() = 0;
  virtual bool next() = 0;
  virtual bool prev() = 0;
  virtual bool valid() = 0;
};

}  // namespace quembral::platform::core
