#pragma once

#include <znk/crypto/IKey.h>
#include <znk/export.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core::crypto::impl {

// The numbers of a DSA public key as byte strings: P, G and Y of nL / 8
// bytes, Q of nN / 8 bytes, each null until init fills it. Hosts read the
// fields; a non-null buffer always holds exactly the bytes its length names.
class ZNK_API DSAPublicKeyValue : public IKey::tValue {
 public:
  explicit DSAPublicKeyValue(bool big);
  ~DSAPublicKeyValue() override;
  DSAPublicKeyValue(DSAPublicKeyValue const&) = delete;
  DSAPublicKeyValue& operator=(DSAPublicKeyValue const&) = delete;

  unsigned long length() const override;
  bool big() const override;
  bool big(bool b) const override;
  // Reverses the bytes of every number held.
  virtual void _swapEndian();

  // Copies P, Q, G and Y, given in the order srcBig names, into the record's
  // order. All or nothing: on a failed allocation the record is unchanged.
  // A new N releases the private number sized by it.
  void init(unsigned int L, unsigned int N, unsigned char const* P, unsigned char const* Q, unsigned char const* G,
            unsigned char const* Y, bool srcBig);

  ZNK_POOLED_ALLOCATION

  mutable bool bBig;  // true: most significant byte first
  unsigned int nL;    // bit length of P, G and Y
  unsigned int nN;    // bit length of Q
  unsigned char* pP;
  unsigned char* pQ;
  unsigned char* pG;
  unsigned char* pY;

 protected:
  // Releases the numbers sized by N that a subclass holds.
  virtual void _releasePrivate();
};

// A DSA private key: the public numbers and X of nN / 8 bytes.
class ZNK_API DSAKeyValue : public DSAPublicKeyValue {
 public:
  explicit DSAKeyValue(bool big);
  ~DSAKeyValue() override;

  unsigned long length() const override;
  void _swapEndian() override;

  using DSAPublicKeyValue::init;
  // Copies X by the N already stored; reverses only X when srcBig differs
  // from the record's order.
  void init(unsigned char const* X, bool srcBig);

  unsigned char* pX;

 protected:
  void _releasePrivate() override;
};

}  // namespace quembral::platform::core::crypto::impl
