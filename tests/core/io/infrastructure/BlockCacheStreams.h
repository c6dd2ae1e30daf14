#pragma once

// Test support for the block cache: known bytes, and a counting stream over
// them that can throw, seek wrongly, deliver short reads and tell when it is
// deleted.

#include <znk/exception/Exception.h>

#include "StreamModel.h"

#include <functional>
#include <string>

namespace blockcache {

// Bytes that differ from their neighbours and from a shifted copy of
// themselves, so that a misplaced copy shows.
inline std::string Pattern(std::size_t n, unsigned seed = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251 + seed * 17) % 251);
  return s;
}

class Stream : public model::MemoryStream {
 public:
  explicit Stream(std::string bytes, bool* deleted = nullptr) : MemoryStream(std::move(bytes)), _deleted(deleted) {
    open();
  }
  ~Stream() override {
    if (_deleted != nullptr) *_deleted = true;
  }

  unsigned long read(void* buffer, unsigned long size) override {
    if (onRead) onRead();
    if (throwOnRead != 0 && reads + 1 == throwOnRead) {
      ++reads;
      throw quembral::platform::core::IOException(L"File read error", "read", "test", 0);
    }
    return MemoryStream::read(buffer, size < maxPerRead ? size : maxPerRead);
  }
  long long rseek(long long offset, model::teStreamPosition origin) override {
    long long const at = MemoryStream::rseek(offset, origin);
    return at >= lieFrom ? at + 1 : at;
  }

  int throwOnRead = 0;  // the number of the read call that throws
  long long lieFrom = 1LL << 62;  // seeks to here or beyond answer one byte further
  unsigned long maxPerRead = ~0ul;
  std::function<void()> onRead;  // runs inside each read, before it

 private:
  bool* _deleted;
};

}  // namespace blockcache
