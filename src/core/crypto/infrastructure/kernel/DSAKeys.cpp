#include <znk/crypto/DSAKeys.h>

#include "core/crypto/infrastructure/kernel/KeyNumbers.h"

namespace quembral::platform::core::crypto::impl {

namespace {

// The lines hosts see in the exceptions of the allocations of P, Q, G, Y
// and X.
constexpr unsigned int kLineP = 72, kLineQ = 83, kLineG = 94, kLineY = 105, kLineX = 225;

std::size_t Bytes(unsigned int bits) { return bits / 8; }

}  // namespace

DSAPublicKeyValue::DSAPublicKeyValue(bool big)
    : bBig(big), nL(0), nN(0), pP(nullptr), pQ(nullptr), pG(nullptr), pY(nullptr) {}

DSAPublicKeyValue::~DSAPublicKeyValue() {
  ReleaseNumber(pP, Bytes(nL));
  ReleaseNumber(pQ, Bytes(nN));
  ReleaseNumber(pG, Bytes(nL));
  ReleaseNumber(pY, Bytes(nL));
}

unsigned long DSAPublicKeyValue::length() const { return sizeof(DSAPublicKeyValue); }

bool DSAPublicKeyValue::big() const { return bBig; }

bool DSAPublicKeyValue::big(bool b) const { return BringToOrder(*this, b); }

void DSAPublicKeyValue::_swapEndian() {
  ReverseNumber(pP, Bytes(nL));
  ReverseNumber(pQ, Bytes(nN));
  ReverseNumber(pG, Bytes(nL));
  ReverseNumber(pY, Bytes(nL));
}

void DSAPublicKeyValue::init(unsigned int L, unsigned int N, unsigned char const* P, unsigned char const* Q,
                             unsigned char const* G, unsigned char const* Y, bool srcBig) {
  NumberCopy const copies[] = {{&pP, Bytes(nL), Bytes(L), P, kLineP},
                               {&pQ, Bytes(nN), Bytes(N), Q, kLineQ},
                               {&pG, Bytes(nL), Bytes(L), G, kLineG},
                               {&pY, Bytes(nL), Bytes(L), Y, kLineY}};
  CopyNumbers(copies, 4, srcBig != bBig, ZNK_SOURCE_PATH);
  // X was sized by the old N.
  if (N != nN) _releasePrivate();
  nL = L;
  nN = N;
}

void DSAPublicKeyValue::_releasePrivate() {}

DSAKeyValue::DSAKeyValue(bool big) : DSAPublicKeyValue(big), pX(nullptr) {}

DSAKeyValue::~DSAKeyValue() { ReleaseNumber(pX, Bytes(nN)); }

unsigned long DSAKeyValue::length() const { return sizeof(DSAKeyValue); }

void DSAKeyValue::_swapEndian() {
  DSAPublicKeyValue::_swapEndian();
  ReverseNumber(pX, Bytes(nN));
}

void DSAKeyValue::init(unsigned char const* X, bool srcBig) {
  NumberCopy const copy{&pX, Bytes(nN), Bytes(nN), X, kLineX};
  CopyNumbers(&copy, 1, srcBig != bBig, ZNK_SOURCE_PATH);
}

void DSAKeyValue::_releasePrivate() { ReleaseNumber(pX, Bytes(nN)); }

}  // namespace quembral::platform::core::crypto::impl
