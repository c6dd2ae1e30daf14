#pragma once

#include <znk/export.h>

namespace quembral::platform::core::crypto {

// Digest kinds, one bit each, so that a set of kinds is their sum. A fixed
// unsigned type: sets and unknown values pass through it unharmed.
enum teDigest : unsigned int {
  eSHA1 = 16,     // 20-byte digest
  eSHA256 = 32,   // 32 bytes
  eSHA384 = 64,   // 48 bytes
  eSHA512 = 128,  // 64 bytes
};

// Cipher kinds, one bit each (their key lengths: KeyLength).
enum teCipher : unsigned int {
  eDES = 1,
  eTripleDES = 2,
  eAES128 = 4,
  eAES192 = 8,
  eAES256 = 16,
  eRC2_40 = 32,
  eRC2_128 = 64,
  eRC4_40 = 128,
  eRC4_128 = 256,
};

// Parameter types only: no value of these is interpreted by the library.
enum teAlgorithm : unsigned int { eDSA = 1, eRSA = 2 };
enum tePKIKeyType : unsigned int { ePublicKey = 1, ePrivateKey = 2 };
enum teCipherMode : unsigned int { eECB = 1, eCBC = 2, eCFB = 4, eOFB = 8 };

// The key length in bits of one cipher kind; 0 for 0 and for any set of
// several kinds.
ZNK_API unsigned int KeyLength(teCipher cipher);

}  // namespace quembral::platform::core::crypto
