#pragma once

#include <znk/crypto/IProvider.h>
#include <znk/export.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core::crypto {

// The built-in provider: SHA-1, SHA-256, SHA-384 and SHA-512 digests. Every
// other service is refused with a warning and an empty result. Stateless:
// any thread may use it.
class ZNK_API Provider : public IProvider {
 public:
  ~Provider() override;
  unsigned int digests() const override;
  unsigned int algorithms() const override;
  unsigned int ciphers() const override;
  unsigned int modes(teCipher cipher) const override;
  IKernel* digest(teDigest kind) const override;
  IAlgorithm* algorithm(teAlgorithm algorithm) const override;
  ISigner* signer(teAlgorithm algorithm, teDigest digest) const override;
  ICipher* cipher(teCipher cipher, teCipherMode mode) const override;
  memory::SharedPtr<IKey> key(teCipher cipher, teCipherMode mode) const override;
  memory::SharedPtr<IKey> key(teAlgorithm algorithm, tePKIKeyType type) const override;
  memory::SharedPtr<IX509Certificate> x509certificate() const override;

  ZNK_POOLED_ALLOCATION
};

}  // namespace quembral::platform::core::crypto
