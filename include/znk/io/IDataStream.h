#pragma once

#include <znk/io/IDataReadStream.h>
#include <znk/io/IDataWriteStream.h>

namespace quembral::platform::core::io {

// One object that reads and writes. The writer operations are declared again
// here so that a caller holding only an IDataStream* reaches every operation
// through the first table; through the second base they behave the same.
class IDataStream : public IDataReadStream, public IDataWriteStream {
 public:
  virtual bool open() = 0;
  virtual bool close() = 0;
  // Cuts the data at the current position.
  virtual bool truncate() = 0;

  long long wseek(long long offset, teStreamPosition origin) override = 0;
  long long wfind(long long offset, teStreamPosition origin) override = 0;
  bool openForWrite() override = 0;
  bool closeForWrite() override = 0;
  bool availableToWrite() const override = 0;
  unsigned long write(void const* buffer, unsigned long size) override = 0;
  bool commit(void const* buffer, unsigned long size) override = 0;
};

}  // namespace quembral::platform::core::io
