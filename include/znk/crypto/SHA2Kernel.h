#pragma once

#include <znk/crypto/CryptoTypes.h>
#include <znk/crypto/IKernel.h>
#include <znk/export.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core::crypto::impl {

// SHA-256, SHA-384 or SHA-512 as a kernel. Each update reads up to the
// buffer size given to initialize and hashes it in one go; the writer given
// to update is not used. Owns its read buffer and its hash context.
class ZNK_API SHA2Kernel : public IKernel {
 public:
  // eSHA256, eSHA384 or eSHA512; any other kind throws MemoryException.
  explicit SHA2Kernel(teDigest kind);
  ~SHA2Kernel() override;
  SHA2Kernel(SHA2Kernel const&) = delete;
  SHA2Kernel& operator=(SHA2Kernel const&) = delete;

  teResult initialize(unsigned long bufferSize, memory::SharedPtr<IKey> key, teMode mode) override;
  teResult update(io::IDataReader* pReader, io::IDataWriter* writer) override;
  teResult finalize(io::IDataWriter* writer) override;

  ZNK_POOLED_ALLOCATION

 private:
  using tInit = void (*)(void*);
  using tUpdate = void (*)(void*, unsigned char const*, unsigned int);
  using tFinal = void (*)(void*, unsigned char*);

  teResult _writeDigest(io::IDataWriter* writer, teResult result) const;

  unsigned long long _nBufferSize;
  unsigned char* _pBuffer;
  unsigned char _aDigest[64];
  unsigned int _nDigestLength;
  tInit _fInit;
  tUpdate _fUpdate;
  tFinal _fFinal;
  void* _pContext;
  // A digest has been computed: until then there is none to write.
  bool _bDigest;
};

}  // namespace quembral::platform::core::crypto::impl
