#pragma once

#include <znk/crypto/IKey.h>
#include <znk/export.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core::crypto::impl {

// The numbers of an RSA public key: the modulus of nBits / 8 bytes (null
// until init fills it) and the public exponent, whose eight bytes stand in
// the record's order. Hosts read the fields.
class ZNK_API RSAPublicKeyValue : public IKey::tValue {
 public:
  explicit RSAPublicKeyValue(bool big);
  ~RSAPublicKeyValue() override;
  RSAPublicKeyValue(RSAPublicKeyValue const&) = delete;
  RSAPublicKeyValue& operator=(RSAPublicKeyValue const&) = delete;

  unsigned long length() const override;
  bool big() const override;
  bool big(bool b) const override;
  // Reverses the exponent's eight bytes and the bytes of every number held.
  virtual void _swapEndian();

  // Stores the exponent and copies the modulus, both converted when srcBig
  // differs from the record's order. All or nothing; a new bit length
  // releases the private numbers.
  void init(unsigned int bits, unsigned long long exponent, unsigned char const* modulus, bool srcBig);

  ZNK_POOLED_ALLOCATION

  mutable bool bBig;  // true: most significant byte first
  unsigned int nBits;  // bit length of the modulus
  mutable unsigned long long nExponent;
  unsigned char* pModulus;

 protected:
  virtual void _releasePrivate();
};

// An RSA private key: six more numbers, pValue1 of nBits / 8 bytes and
// pValue2 to pValue6 of nBits / 16 bytes each. The library gives them no
// meaning beyond their sizes.
class ZNK_API RSAKeyValue : public RSAPublicKeyValue {
 public:
  explicit RSAKeyValue(bool big);
  ~RSAKeyValue() override;

  unsigned long length() const override;
  void _swapEndian() override;

  using RSAPublicKeyValue::init;
  // Copies the six numbers by the bit length already stored; reverses only
  // them when srcBig differs from the record's order. All or nothing.
  void init(unsigned char const* value1, unsigned char const* value2, unsigned char const* value3,
            unsigned char const* value4, unsigned char const* value5, unsigned char const* value6, bool srcBig);

  unsigned char* pValue1;
  unsigned char* pValue2;
  unsigned char* pValue3;
  unsigned char* pValue4;
  unsigned char* pValue5;
  unsigned char* pValue6;

 protected:
  void _releasePrivate() override;
};

}  // namespace quembral::platform::core::crypto::impl
