#pragma once

namespace quembral::platform::core::io {

// A byte sink.
class IDataWriter {
 public:
  virtual ~IDataWriter() {}
  virtual bool openForWrite() = 0;
  virtual bool closeForWrite() = 0;
  // True while open.
  virtual bool availableToWrite() const = 0;
  // Bytes accepted: all of them, or an exception.
  virtual unsigned long write(void const* buffer, unsigned long size) = 0;
  // Writes as write does and pushes what is buffered onward.
  virtual bool commit(void const* buffer, unsigned long size) = 0;
};

}  // namespace quembral::platform::core::io
