#pragma once

#include <znk/io/IDataWriter.h>
#include <znk/io/StreamPosition.h>

namespace quembral::platform::core::io {

// A byte sink that can seek.
class IDataWriteStream : public IDataWriter {
 public:
  // The absolute position after the seek; a refused seek answers the
  // unchanged position.
  virtual long long wseek(long long offset, teStreamPosition origin) = 0;
  virtual long long wfind(long long offset, teStreamPosition origin) = 0;
};

}  // namespace quembral::platform::core::io
