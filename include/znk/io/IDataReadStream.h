#pragma once

#include <znk/io/IDataReader.h>
#include <znk/io/StreamPosition.h>

namespace quembral::platform::core::io {

// A byte source that can seek.
class IDataReadStream : public IDataReader {
 public:
  // The absolute position after the seek; a refused seek answers the
  // unchanged position.
  virtual long long rseek(long long offset, teStreamPosition origin) = 0;
  virtual long long rfind(long long offset, teStreamPosition origin) = 0;
};

}  // namespace quembral::platform::core::io
