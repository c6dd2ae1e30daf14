#pragma once

namespace quembral::platform::core::crypto {

// A certificate. The library parses none; it only carries encoded ones.
class IX509Certificate {
 public:
  virtual ~IX509Certificate() {}

  // Base of the representations a certificate may be held in.
  class tRep {
   public:
    virtual ~tRep() {}
  };
};

}  // namespace quembral::platform::core::crypto
