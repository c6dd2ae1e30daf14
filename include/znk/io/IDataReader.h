#pragma once

#include <znk/io/IDataAttachment.h>

namespace quembral::platform::core::io {

// A byte source.
class IDataReader {
 public:
  virtual ~IDataReader() {}
  // True when open afterwards (also when it already was).
  virtual bool openForRead() = 0;
  // True when closed afterwards; false when the platform reported an error.
  virtual bool closeForRead() = 0;
  // Open and no read has yet run into the end of the data.
  virtual bool availableToRead() const = 0;
  // Bytes placed at buffer: size while data lasts, fewer at the end, 0 past
  // it. Errors are thrown, never told by the count.
  virtual unsigned long read(void* buffer, unsigned long size) = 0;
  // All or nothing: true only when exactly size bytes were delivered.
  virtual bool fill(void* buffer, unsigned long size) = 0;
  // Give up the underlying resource while remembering the position.
  virtual bool detachFromRead(IDataAttachment* /*attachment*/) { return false; }
  // Take it back at the remembered position.
  virtual bool reattachToRead(IDataAttachment* /*attachment*/) { return false; }
};

}  // namespace quembral::platform::core::io
