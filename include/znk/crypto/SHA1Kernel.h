#pragma once

#include <znk/crypto/IKernel.h>
#include <znk/export.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core::crypto::impl {

struct SHA1KernelProbe;

// SHA-1 as a kernel. Reads at most 64 bytes per update and, when given a
// writer there, writes the chaining value after every update that answers
// eSuccess. Allocates nothing; initialize ignores its arguments.
class ZNK_API SHA1Kernel : public IKernel {
 public:
  SHA1Kernel();
  ~SHA1Kernel() override;

  teResult initialize(unsigned long bufferSize, memory::SharedPtr<IKey> key, teMode mode) override;
  teResult update(io::IDataReader* pReader, io::IDataWriter* writer) override;
  teResult finalize(io::IDataWriter* writer) override;

  ZNK_POOLED_ALLOCATION

 private:
  friend struct SHA1KernelProbe;  // white-box tests preset the bit count

  void _reset();
  // Appends n bytes to the message; false when the bit count overflowed.
  bool _append(unsigned char const* data, unsigned long n);
  void _writeWords(io::IDataWriter* writer) const;

  unsigned int _nH[5];
  unsigned int _nLengthLow;
  unsigned int _nLengthHigh;
  unsigned char _aBlock[64];
  unsigned char _aRead[64];
  int _nBlockIndex;
  bool _bFinal;
  bool _bCorrupt;
};

}  // namespace quembral::platform::core::crypto::impl
