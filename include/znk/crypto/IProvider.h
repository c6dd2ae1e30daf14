#pragma once

#include <znk/crypto/CryptoTypes.h>
#include <znk/crypto/IKernel.h>
#include <znk/crypto/IKey.h>
#include <znk/crypto/IX509Certificate.h>
#include <znk/memory/SharedPtr.h>

namespace quembral::platform::core::crypto {

// Services a provider may offer beyond digests. The built-in provider offers
// none of them, so they are bare interfaces.
class IAlgorithm {
 public:
  virtual ~IAlgorithm() {}
};

class ISigner {
 public:
  virtual ~ISigner() {}
};

class ICipher {
 public:
  virtual ~ICipher() {}
};

// The cryptography services of the library.
class IProvider {
 public:
  virtual ~IProvider() {}
  // The set (sum) of the supported teDigest kinds.
  virtual unsigned int digests() const = 0;
  virtual unsigned int algorithms() const = 0;
  virtual unsigned int ciphers() const = 0;
  virtual unsigned int modes(teCipher cipher) const = 0;
  // A new kernel that the caller owns; null for a kind not offered.
  virtual IKernel* digest(teDigest kind) const = 0;
  virtual IAlgorithm* algorithm(teAlgorithm algorithm) const = 0;
  virtual ISigner* signer(teAlgorithm algorithm, teDigest digest) const = 0;
  virtual ICipher* cipher(teCipher cipher, teCipherMode mode) const = 0;
  virtual memory::SharedPtr<IKey> key(teCipher cipher, teCipherMode mode) const = 0;
  virtual memory::SharedPtr<IKey> key(teAlgorithm algorithm, tePKIKeyType type) const = 0;
  virtual memory::SharedPtr<IX509Certificate> x509certificate() const = 0;
};

}  // namespace quembral::platform::core::crypto
