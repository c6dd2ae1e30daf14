/*
 * Holds RSA keys as byte strings plus an integer exponent, all kept in the byte order that bBig
 * names. The public init fixes the bit length, which sizes the modulus and the private numbers, so
 * it has to run before the private init. Changing that length later discards the private numbers,
 * and the private init must then be repeated.
 */
#include <znk/crypto/RSAKeys.h>

#include "core/crypto/infrastructure/kernel/KeyNumbers.h"

namespace quembral::platform::core::crypto::impl {

namespace {

// The lines hosts see in the exceptions of the allocations of the modulus
// and of the six private numbers.
constexpr unsigned int kLineModulus = 63;
constexpr unsigned int kLineValues[6] = {179, 190, 201, 212, 223, 234};

// The first private number is as long as the modulus, the others half.
std::array<HeldNumber, 6> PrivateNumbers(RSAKeyValue& key) {
  // For 2048 bits this gives 256 and 128 bytes. Both divisions round down: 1032 bits give 129 and
  // 516 / 8 = 64.
  std::size_t const full = NumberBytes(key.nBits), half = NumberBytes(key.nBits / 2);
  return {{{&key.pValue1, full},
           {&key.pValue2, half},
           {&key.pValue3, half},
           {&key.pValue4, half},
           {&key.pValue5, half},
           {&key.pValue6, half}}};
}

}  // namespace

RSAPublicKeyValue::RSAPublicKeyValue(bool big) : bBig(big), nBits(0), nExponent(0), pModulus(nullptr) {}

RSAPublicKeyValue::~RSAPublicKeyValue() { ReleaseNumber(pModulus, NumberBytes(nBits)); }

unsigned long RSAPublicKeyValue::length() const { return sizeof(RSAPublicKeyValue); }

bool RSAPublicKeyValue::big() const { return bBig; }

bool RSAPublicKeyValue::big(bool b) const { return BringToOrder(*this, b); }

void RSAPublicKeyValue::_swapEndian() {
  // The exponent follows the record's byte order too: 65537, or 0x10001, turns into
  // 0x0100010000000000.
  nExponent = __builtin_bswap64(nExponent);
  ReverseNumber(pModulus, NumberBytes(nBits));
}

void RSAPublicKeyValue::init(unsigned int bits, unsigned long long exponent, unsigned char const* modulus,
                             bool srcBig) {
  bool const reverse = srcBig != bBig;
  NumberCopy const copy{&pModulus, NumberBytes(nBits), NumberBytes(bits), modulus, kLineModulus};
  CopyNumbers(&copy, 1, reverse, ZNK_SOURCE_PATH);
  // The private numbers were sized by the old bit length.
  if (bits != nBits) _releasePrivate();
  // Changed only after the copy and the release above, which size their wipes by the old bit
  // length.
  nBits = bits;
  nExponent = reverse ? __builtin_bswap64(exponent) : exponent;
}

void RSAPublicKeyValue::_releasePrivate() {}

RSAKeyValue::RSAKeyValue(bool big)
    : RSAPublicKeyValue(big),
      pValue1(nullptr),
      pValue2(nullptr),
      pValue3(nullptr),
      pValue4(nullptr),
      pValue5(nullptr),
      pValue6(nullptr) {}

// The base destructor runs afterwards, so nBits is still there to size the wipes.
RSAKeyValue::~RSAKeyValue() { _releasePrivate(); }

unsigned long RSAKeyValue::length() const { return sizeof(RSAKeyValue); }

void RSAKeyValue::_swapEndian() {
  // Public and private numbers turn together, as one flag describes them all; private numbers not
  // yet set are null and skipped.
  RSAPublicKeyValue::_swapEndian();
  ReverseNumbers(PrivateNumbers(*this));
}

void RSAKeyValue::init(unsigned char const* value1, unsigned char const* value2, unsigned char const* value3,
                       unsigned char const* value4, unsigned char const* value5, unsigned char const* value6,
                       bool srcBig) {
  // The current buffer sizes serve as the new sizes as well, since nBits does not change here.
  // While it is 0, all six fields end up null.
  std::array<HeldNumber, 6> const held = PrivateNumbers(*this);
  unsigned char const* const sources[6] = {value1, value2, value3, value4, value5, value6};
  NumberCopy copies[6];
  for (int i = 0; i < 6; ++i)
    copies[i] = NumberCopy{held[i].field, held[i].size, held[i].size, sources[i], kLineValues[i]};
  CopyNumbers(copies, 6, srcBig != bBig, ZNK_SOURCE_PATH);
}

void RSAKeyValue::_releasePrivate() { ReleaseNumbers(PrivateNumbers(*this)); }

}  // namespace quembral::platform::core::crypto::impl
