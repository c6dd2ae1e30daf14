#pragma once

#include "core/infrastructure/xml/OutputStream.h"

#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core::xml {

// Escapes markup characters of wide text (counted in bytes) or of bytes and
// hands the escaped text on at once; it keeps nothing pending.
class XMLEncodingOutputStream : public ZNKCore::OutputStream {
 public:
  XMLEncodingOutputStream(ZNKCore::OutputStream* target, bool own, bool wide);
  ~XMLEncodingOutputStream() override;
  XMLEncodingOutputStream(XMLEncodingOutputStream const&) = delete;
  XMLEncodingOutputStream& operator=(XMLEncodingOutputStream const&) = delete;

  unsigned long write(void const* bytes, unsigned long count) override;
  void flush() override;
  void attach(ZNKCore::OutputStream* next, bool own);
  void detach();
  unsigned long long bytes() const { return bytesWritten; }

  ZNK_POOLED_ALLOCATION

 private:
  void _reserve(unsigned long long needed);

  ZNKCore::OutputStream* target;
  bool ownsTarget;
  bool wide;
  unsigned long long bytesWritten;
  char* scratch;
  unsigned long long scratchCapacity;
};

}  // namespace quembral::platform::core::xml
