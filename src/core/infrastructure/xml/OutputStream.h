#pragma once

// The byte sink of the XML writer's output chain, in the legacy string's
// namespace. Internal: only the XML writer and its filters use it.

namespace quembral::platform::core::ZNKCore {

class OutputStream {
 public:
  virtual ~OutputStream() {}
  virtual void flush() = 0;
  // Answers the bytes accepted.
  virtual unsigned long write(void const* bytes, unsigned long count) = 0;
};

}  // namespace quembral::platform::core::ZNKCore
