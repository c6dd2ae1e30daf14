#pragma once

#include <znk/crypto/IX509Certificate.h>
#include <znk/export.h>
#include <znk/memory/PooledHeap.h>

namespace quembral::platform::core::crypto::impl {

// The encoded bytes of a certificate, copied and owned; never parsed.
class ZNK_API EncodedX509Certificate : public IX509Certificate::tRep {
 public:
  EncodedX509Certificate();
  ~EncodedX509Certificate() override;
  EncodedX509Certificate(EncodedX509Certificate const&) = delete;
  EncodedX509Certificate& operator=(EncodedX509Certificate const&) = delete;

  // Replaces the copy with length bytes from data (which may lie in the
  // current copy). All or nothing: a failed allocation keeps the old copy,
  // length and flag.
  void init(unsigned char const* data, unsigned int length, bool flag);

  ZNK_POOLED_ALLOCATION

  unsigned char* pData;  // null until init, and for a length of 0
  unsigned int nLength;
  bool bFlag;  // stored as given; the library gives it no meaning
};

}  // namespace quembral::platform::core::crypto::impl
