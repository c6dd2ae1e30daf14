#pragma once

#include <znk/export.h>

namespace quembral::platform::core::string {

// What every string class offers through one interface: lengths, emptiness,
// replacing the content by another string's and dropping it.
class ZNK_API IString {
 public:
  virtual ~IString() = default;

  // Replaces the content by that of another string of this library.
  virtual void set(IString const& other) = 0;
  // Length in bytes (length in units times the unit size).
  virtual unsigned long bytes() const = 0;
  // Length in code units.
  virtual unsigned long length() const = 0;
  // True for the null and the empty string.
  virtual bool isEmpty() const = 0;
  // Releases the content; the string becomes null.
  virtual void detach() = 0;

 protected:
  IString() = default;
  IString(IString const&) = default;
  IString& operator=(IString const&) = default;
};

}  // namespace quembral::platform::core::string
