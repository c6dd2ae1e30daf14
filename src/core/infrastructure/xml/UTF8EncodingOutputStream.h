#pragma once

#include "core/infrastructure/xml/OutputStream.h"

#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core::xml {

// Buffers UTF-32 text (counted in bytes) and hands it on as UTF-8 in
// batches, so the target is called once per buffer, not once per piece.
class UTF8EncodingOutputStream : public ZNKCore::OutputStream {
 public:
  UTF8EncodingOutputStream(ZNKCore::OutputStream* target, bool own, unsigned long size);
  ~UTF8EncodingOutputStream() override;
  UTF8EncodingOutputStream(UTF8EncodingOutputStream const&) = delete;
  UTF8EncodingOutputStream& operator=(UTF8EncodingOutputStream const&) = delete;

  unsigned long write(void const* bytes, unsigned long count) override;
  // Hands the pending text on; never flushes the target itself.
  void flush() override;
  void _flush();
  // Both push the pending text to the current target first; a failure of
  // that push is passed on, but the target is let go of all the same.
  void attach(ZNKCore::OutputStream* next, bool own);
  void detach();
  unsigned long long bytes() const { return bytesWritten; }

  ZNK_POOLED_ALLOCATION

 private:
  void _push();
  void _encodeAndWrite(wchar_t const* text, unsigned long count, char* buffer);
  void _release() noexcept;

  ZNKCore::OutputStream* target;
  bool ownsTarget;
  unsigned long long bytesWritten;
  char* wideBuffer;
  unsigned long long wideCapacity;
  unsigned long long wideUsed;
  char* utf8Buffer;
  unsigned long long utf8Capacity;
};

}  // namespace quembral::platform::core::xml
