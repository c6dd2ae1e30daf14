#pragma once

#include "core/infrastructure/xml/OutputStream.h"
#include "core/infrastructure/xml/UTF8EncodingOutputStream.h"
#include "core/infrastructure/xml/XMLEncodingOutputStream.h"

#include <znk/io/IDataWriter.h>
#include <znk/memory/PooledHeap.h>
#include <znk/xml/XMLSerializer.h>

namespace quembral::platform::core::xml {

// The serializer's chain in front of its writer: escaper -> encoder -> this
// object -> writer. Bytes that are already final enter write() directly,
// after the encoder's pending text.
class ZNK_HIDDEN XMLSerializer::XMLOutputStream : public ZNKCore::OutputStream {
 public:
  explicit XMLOutputStream(io::IDataWriter* writer);
  ~XMLOutputStream() override;
  XMLOutputStream(XMLOutputStream const&) = delete;
  XMLOutputStream& operator=(XMLOutputStream const&) = delete;

  // The writer must take every byte: a short count is reported and thrown.
  unsigned long write(void const* bytes, unsigned long count) override;
  void flush() override {}
  // Wide text, counted in bytes, escaped or not as setEscape chose.
  unsigned long writeXML(void const* text, unsigned long count);
  unsigned long writeURI(void const* text, unsigned long count);
  void setEscape(bool on) { escape = on; }
  // Hands the pending text to the writer and lets go of the chain; the
  // chain is let go of also when the writer fails (which is passed on).
  void finish();

  ZNK_POOLED_ALLOCATION

 private:
  bool escape;
  XMLEncodingOutputStream escaper;
  UTF8EncodingOutputStream encoder;
  io::IDataWriter* writer;
};

}  // namespace quembral::platform::core::xml
