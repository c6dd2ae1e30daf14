#pragma once

namespace quembral::platform::core::crypto {

// A key. The digest kernels take one and ignore it.
class IKey {
 public:
  virtual ~IKey() {}

  // The numbers of a key as byte strings, in one of two byte orders.
  class tValue {
   public:
    virtual ~tValue() {}
    // The size of the record object, that is of its own class.
    virtual unsigned long length() const = 0;
    // True when the numbers are stored most significant byte first.
    virtual bool big() const = 0;
    // Brings every number into the requested order; always true.
    virtual bool big(bool b) const = 0;
  };
};

}  // namespace quembral::platform::core::crypto
