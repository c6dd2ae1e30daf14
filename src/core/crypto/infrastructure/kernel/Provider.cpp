/*
 * Offers the SHA-1 and SHA-2 kernels and declines everything else. The capability queries answer
 * zero for algorithms, ciphers and modes, in step with the factories below, which report a warning
 * and return null or an empty pointer.
 */
#include <znk/crypto/Provider.h>

#include <znk/crypto/SHA1Kernel.h>
#include <znk/crypto/SHA2Kernel.h>
#include <znk/reporting/ReportingEntry.h>
#include <znk/string/WideString.h>

namespace quembral::platform::core::crypto {

namespace {

void Refuse(wchar_t const* text) { GetReportingEntry()->warning(string::WideString(text), 0, 0); }

}  // namespace

unsigned int KeyLength(teCipher cipher) {
  // Switching on the plain integer lets values outside the enumeration reach the default, which
  // answers 0. The DES lengths count the parity bits: 64 per key, and 3 * 64 = 192 for triple DES.
  switch (static_cast<unsigned int>(cipher)) {
    case eDES: return 64;
    case eTripleDES: return 192;
    case eAES128: return 128;
    case eAES192: return 192;
    case eAES256: return 256;
    case eRC2_40: return 40;
    case eRC2_128: return 128;
    case eRC4_40: return 40;
    case eRC4_128: return 128;
    default: return 0;
  }
}

Provider::~Provider() {}

// The sum equals a bitwise OR only as long as the four values are distinct bits.
unsigned int Provider::digests() const { return eSHA1 + eSHA256 + eSHA384 + eSHA512; }
unsigned int Provider::algorithms() const { return 0; }
unsigned int Provider::ciphers() const { return 0; }
unsigned int Provider::modes(teCipher) const { return 0; }

// The provider keeps no pointer to the new kernel, so the caller owns it. An unknown kind gives
// null without a warning, and the SHA2Kernel constructor may throw MemoryException.
IKernel* Provider::digest(teDigest kind) const {
  switch (static_cast<unsigned int>(kind)) {
    case eSHA1: return new impl::SHA1Kernel();
    case eSHA256:
    case eSHA384:
    case eSHA512: return new impl::SHA2Kernel(kind);
    default: return nullptr;
  }
}

IAlgorithm* Provider::algorithm(teAlgorithm) const {
  Refuse(L"No algorithms supported by this provider.");
  return nullptr;
}

ISigner* Provider::signer(teAlgorithm, teDigest) const {
  Refuse(L"No signing algorithms supported by this provider.");
  return nullptr;
}

ICipher* Provider::cipher(teCipher, teCipherMode) const {
  Refuse(L"No ciphers supported by this provider.");
  return nullptr;
}

memory::SharedPtr<IKey> Provider::key(teCipher, teCipherMode) const {
  Refuse(L"No ciphers supported by this provider -- cannot generate key.");
  return memory::SharedPtr<IKey>();
}

memory::SharedPtr<IKey> Provider::key(teAlgorithm, tePKIKeyType) const {
  Refuse(L"No assymetric algorithms supported by this provider -- cannot generate key.");
  return memory::SharedPtr<IKey>();
}

memory::SharedPtr<IX509Certificate> Provider::x509certificate() const {
  Refuse(L"No certificates are supported by this provider.");
  return memory::SharedPtr<IX509Certificate>();
}

}  // namespace quembral::platform::core::crypto
