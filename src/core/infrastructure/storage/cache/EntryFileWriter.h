#pragma once

#include <znk/io/IDataWriter.h>

namespace quembral::platform::core::storage::cache {

// Writes a new entry file through the descriptor that created it, which the
// caller owns. Reopening the file by name would truncate it, and ext4 flushes
// a truncated file to disk when it is closed (its replace-by-truncate
// heuristic): that costs far more than writing a small entry.
class EntryFileWriter : public io::IDataWriter {
 public:
  explicit EntryFileWriter(int descriptor) : _nFD(descriptor) {}

  bool openForWrite() override;
  bool closeForWrite() override;
  bool availableToWrite() const override { return _bOpen; }
  // Every byte, or IOException "File write error".
  unsigned long write(void const* buffer, unsigned long size) override;
  bool commit(void const* buffer, unsigned long size) override;

 private:
  int _nFD;
  bool _bOpen = false;
};

}  // namespace quembral::platform::core::storage::cache
