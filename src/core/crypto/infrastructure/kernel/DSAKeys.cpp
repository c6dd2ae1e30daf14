/*
 * Holds DSA keys as byte strings in one chosen byte order, with the buffer sizes implied by the
 * bit lengths nL and nN. The public init sets those lengths and copies P, Q, G and Y; the private
 * init then copies X, sized by nN, so it has to come second. Copying, reversing and wiping are
 * left to the KeyNumbers helpers.
 */
#include <znk/crypto/DSAKeys.h>

#include "core/crypto/infrastructure/kernel/KeyNumbers.h"

namespace quembral::platform::core::crypto::impl {

namespace {

// The lines hosts see in the exceptions of the allocations of P, Q, G, Y
// and X.
constexpr unsigned int kLineP = 72, kLineQ = 83, kLineG = 94, kLineY = 105, kLineX = 225;

// P, Q, G and Y with the sizes their buffers have.
std::array<HeldNumber, 4> PublicNumbers(DSAPublicKeyValue& key) {
  // With nL = 2048 and nN = 256, P, G and Y have 256 bytes each and Q has 32.
  return {{{&key.pP, NumberBytes(key.nL)},
           {&key.pQ, NumberBytes(key.nN)},
           {&key.pG, NumberBytes(key.nL)},
           {&key.pY, NumberBytes(key.nL)}}};
}

}  // namespace

DSAPublicKeyValue::DSAPublicKeyValue(bool big)
    : bBig(big), nL(0), nN(0), pP(nullptr), pQ(nullptr), pG(nullptr), pY(nullptr) {}

DSAPublicKeyValue::~DSAPublicKeyValue() { ReleaseNumbers(PublicNumbers(*this)); }

unsigned long DSAPublicKeyValue::length() const { return sizeof(DSAPublicKeyValue); }

bool DSAPublicKeyValue::big() const { return bBig; }

bool DSAPublicKeyValue::big(bool b) const { return BringToOrder(*this, b); }

void DSAPublicKeyValue::_swapEndian() { ReverseNumbers(PublicNumbers(*this)); }

void DSAPublicKeyValue::init(unsigned int L, unsigned int N, unsigned char const* P, unsigned char const* Q,
                             unsigned char const* G, unsigned char const* Y, bool srcBig) {
  NumberCopy const copies[] = {{&pP, NumberBytes(nL), NumberBytes(L), P, kLineP},
                               {&pQ, NumberBytes(nN), NumberBytes(N), Q, kLineQ},
                               {&pG, NumberBytes(nL), NumberBytes(L), G, kLineG},
                               {&pY, NumberBytes(nL), NumberBytes(L), Y, kLineY}};
  CopyNumbers(copies, 4, srcBig != bBig, ZNK_SOURCE_PATH);
  // X was sized by the old N.
  if (N != nN) _releasePrivate();
  // Set last: the wipes above still need the old lengths, and a failed copy must leave them
  // matching the old buffers.
  nL = L;
  nN = N;
}

void DSAPublicKeyValue::_releasePrivate() {}

DSAKeyValue::DSAKeyValue(bool big) : DSAPublicKeyValue(big), pX(nullptr) {}

// Runs before the base destructor, while nN still gives the size of X.
DSAKeyValue::~DSAKeyValue() { ReleaseNumber(pX, NumberBytes(nN)); }

unsigned long DSAKeyValue::length() const { return sizeof(DSAKeyValue); }

void DSAKeyValue::_swapEndian() {
  DSAPublicKeyValue::_swapEndian();
  ReverseNumber(pX, NumberBytes(nN));
}

void DSAKeyValue::init(unsigned char const* X, bool srcBig) {
  // Old and new size agree because a change of nN drops X. While nN is 0, pX stays null.
  NumberCopy const copy{&pX, NumberBytes(nN), NumberBytes(nN), X, kLineX};
  CopyNumbers(&copy, 1, srcBig != bBig, ZNK_SOURCE_PATH);
}

void DSAKeyValue::_releasePrivate() { ReleaseNumber(pX, NumberBytes(nN)); }

}  // namespace quembral::platform::core::crypto::impl
