#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>

#include <cstdio>

namespace quembral::platform::core::checksum {

// The abstract accumulator. Hosts never see a ChecksumCRC32 through it: the
// base is private, so the class itself is the public face.
class IChecksum {
 public:
  virtual unsigned int getChecksum() const = 0;
  virtual void reset() = 0;
  virtual void update(unsigned char b) = 0;
  virtual void update(unsigned char* data, unsigned int offset, unsigned int length) = 0;
  virtual ~IChecksum() {}
};

// The standard CRC-32 (reflected polynomial 0xEDB88320, as zlib, gzip and PNG
// use it), fed in any number of pieces. The value is kept in finished form, so
// it can be read at any time and feeding can go on afterwards.
class ZNK_API ChecksumCRC32 : private IChecksum {
 public:
  ChecksumCRC32() : _nValue(0) {}
  ~ChecksumCRC32() override;

  unsigned int getChecksum() const override { return _nValue; }
  void reset() override { _nValue = 0; }
  void update(unsigned char b) override;
  void update(unsigned char* data, unsigned int offset, unsigned int length) override;

  // Computes the lookup tables at run time into the writable process-wide
  // copy, once per process; any thread may call it.
  static void crcGenerateTable();
  // Writes the 256 entries of one table in the entry format of "crc32.h".
  // Answers false when the stream is null or a write fails.
  static bool write_table(FILE* stream, unsigned long const* table);
  // Writes the whole header text "crc32.h" to the file at path. Answers false
  // when the file cannot be opened or written.
  static bool printTable(char* path);

  ZNK_POOLED_ALLOCATION

 private:
  unsigned int _nValue;
};

}  // namespace quembral::platform::core::checksum
