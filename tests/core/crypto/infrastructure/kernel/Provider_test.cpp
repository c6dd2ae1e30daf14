/*
 * Compares what the provider advertises with what it hands out. The digest mask is checked first,
 * then digest() is called with single bits, mixed bits and unknown values, and each kernel it
 * returns is run against an independent digest of the same message. The other services must answer
 * null or false and leave a warning. The file also covers a failing allocation inside digest() and
 * the free function KeyLength.
 */
#include <znk/crypto/Provider.h>
#include <znk/crypto/SHA1Kernel.h>
#include <znk/crypto/SHA2Kernel.h>

#include <gtest/gtest.h>

#include <memory>

#include "CryptoTestSupport.h"
#include "core/crypto/infrastructure/kernel/CryptoMemory.h"

using namespace crypto_test;
namespace crypto = quembral::platform::core::crypto;

TEST(Provider, OffersTheFourDigestsAndNothingElse) {
  crypto::Provider provider;
  // 0xF0 is 16 | 32 | 64 | 128, the four kinds the next test asks for one by one.
  EXPECT_EQ(provider.digests(), 0xF0u);
  EXPECT_EQ(provider.algorithms(), 0u);
  EXPECT_EQ(provider.ciphers(), 0u);
  EXPECT_EQ(provider.modes(crypto::eAES128), 0u);
}

TEST(Provider, DigestHandsOutAKernelOfEachOfferedKind) {
  // A kind must equal one offered value; sharing bits with the mask is not enough. So 48 (16 |
  // 32), 17 (16 | 1) and the full mask 0xF0 all give null.
  struct Case {
    unsigned kind;
    char const* oracle;  // null: no kernel
  } const cases[] = {{16, "sha1"}, {32, "sha256"}, {64, "sha384"}, {128, "sha512"}, {0, nullptr},
                     {48, nullptr}, {256, nullptr}, {17, nullptr}, {0xF0, nullptr}, {0xFFFFFFFFu, nullptr}};
  std::unique_ptr<crypto::IProvider> provider(new crypto::Provider());
  for (auto const& c : cases) {
    std::unique_ptr<crypto::IKernel> kernel(provider->digest(static_cast<crypto::teDigest>(c.kind)));
    if (c.oracle == nullptr) {
      EXPECT_EQ(kernel, nullptr) << c.kind;
      continue;
    }
    ASSERT_NE(kernel, nullptr) << c.kind;
    EXPECT_EQ(dynamic_cast<crypto::impl::SHA1Kernel*>(kernel.get()) != nullptr, c.kind == 16);
    Bytes const message = Message(1000);
    MemoryReader reader(message);
    EXPECT_EQ(Digest(*kernel, reader, 256), Oracle(c.oracle, message)) << c.kind;
  }
}

TEST(Provider, AKernelThatCannotBeMadeThrowsOutOfDigest) {
  crypto::Provider provider;
  // The failing allocator stays in force until it is put back, so the checks before that use
  // EXPECT, which does not leave the test early.
  auto const previous = crypto::impl::SetAllocatorForTesting({[](std::size_t) -> void* { return nullptr; }, nullptr});
  EXPECT_THROW(provider.digest(crypto::eSHA256), quembral::platform::core::MemoryException);
  std::unique_ptr<crypto::IKernel> sha1(provider.digest(crypto::eSHA1));  // allocates nothing of its own
  crypto::impl::SetAllocatorForTesting(previous);
  EXPECT_NE(sha1, nullptr);
}

TEST(Provider, RefusesEveryOtherServiceWithAWarning) {
  Reports reports;
  crypto::Provider const provider;
  EXPECT_EQ(provider.algorithm(crypto::eRSA), nullptr);
  EXPECT_EQ(provider.signer(crypto::eDSA, crypto::eSHA1), nullptr);
  EXPECT_EQ(provider.cipher(crypto::eAES256, crypto::eCBC), nullptr);
  EXPECT_FALSE(provider.key(crypto::eDES, crypto::eECB));
  EXPECT_FALSE(provider.key(crypto::eRSA, crypto::ePrivateKey));
  EXPECT_FALSE(provider.x509certificate());
  // Six refusals give six warnings in call order. The two key() overloads are told apart by their
  // texts, one for ciphers and one for asymmetric algorithms.
  EXPECT_EQ(reports.wait(6), (std::vector<std::string>{
                                 "warning|No algorithms supported by this provider.",
                                 "warning|No signing algorithms supported by this provider.",
                                 "warning|No ciphers supported by this provider.",
                                 "warning|No ciphers supported by this provider -- cannot generate key.",
                                 "warning|No assymetric algorithms supported by this provider -- cannot generate key.",
                                 "warning|No certificates are supported by this provider.",
                             }));
}

TEST(KeyLength, GivesTheBitsOfEachCipherKind) {
  // Zero bits is the answer for whatever is not exactly one known kind: 3 combines 1 and 2, 0x1FF
  // combines all nine, and 512 is the first bit above them.
  struct Case {
    unsigned cipher;
    unsigned bits;
  } const cases[] = {{1, 64},  {2, 192}, {4, 128},   {8, 192}, {16, 256},          {32, 40}, {64, 128},
                     {128, 40}, {256, 128}, {0, 0}, {3, 0}, {0x1FF, 0}, {512, 0}, {0xFFFFFFFFu, 0}};
  for (auto const& c : cases) EXPECT_EQ(crypto::KeyLength(static_cast<crypto::teCipher>(c.cipher)), c.bits) << c.cipher;
}
