/*
 * Tests the DSA, RSA and certificate records, which hold their own copies of key numbers and
 * encoded data. A public init sets the lengths and a private init relies on them, so the public
 * one comes first; each number is reversed when the source's byte order differs from the record's.
 * TestAllocator replaces the allocation functions behind the records to make a chosen allocation
 * fail and to see whether blocks are wiped before release. The failure tests then compare the
 * whole record with its earlier state and, where Reports is used, count the exceptions reported.
 */
#include <znk/crypto/DSAKeys.h>
#include <znk/crypto/RSAKeys.h>
#include <znk/crypto/X509CertificateReps.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "CryptoTestSupport.h"
#include "core/crypto/infrastructure/kernel/CryptoMemory.h"

using namespace crypto_test;
namespace core = quembral::platform::core;
using core::crypto::impl::DSAKeyValue;
using core::crypto::impl::DSAPublicKeyValue;
using core::crypto::impl::EncodedX509Certificate;
using core::crypto::impl::RSAKeyValue;
using core::crypto::impl::RSAPublicKeyValue;

namespace {

// The exceptions name their source by this path plus a name without extension, such as "DSAKeys".
char const kSource[] = "src/core/crypto/infrastructure/kernel/";

// A null buffer compares as empty, so a missing number shows up as a failed comparison and not as
// a read through null.
Bytes Held(unsigned char const* p, std::size_t n) { return p == nullptr ? Bytes() : Bytes(p, p + n); }
Bytes Reversed(Bytes b) { return Bytes(b.rbegin(), b.rend()); }

// While it lives, the record buffers come from here: the n-th allocation
// from now fails (0: none), and each release notes whether the block was
// wiped.
class TestAllocator {
 public:
  // The counters are static, so each new allocator starts them afresh; two alive at once would
  // share them.
  explicit TestAllocator(int n) {
    gCountdown = n;
    gSizes.clear();
    gReleases = gWiped = 0;
    _previous = core::crypto::impl::SetAllocatorForTesting({&Allocate, &Release});
  }
  // Blocks taken from Allocate should be released before this runs, or their release is not
  // counted.
  ~TestAllocator() { core::crypto::impl::SetAllocatorForTesting(_previous); }

  static inline int gReleases = 0;
  static inline int gWiped = 0;

 private:
  static void* Allocate(std::size_t size) {
    // The countdown fails one allocation and then stays at 0, which lets the rest through. With n
    // = 3 it goes 3, 2, 1, 0: two succeed, the third answers null, the fourth succeeds again.
    if (gCountdown > 0 && --gCountdown == 0) return nullptr;
    void* p = std::malloc(size);
    gSizes[p] = size;
    return p;
  }
  static void Release(void* p) {
    auto const* bytes = static_cast<unsigned char const*>(p);
    ++gReleases;
    // The bytes must be looked at before free. A block allocated before this object was installed
    // has no size on record, so gSizes answers 0 and the block counts as wiped without being
    // examined.
    if (std::all_of(bytes, bytes + gSizes[p], [](unsigned char b) { return b == 0; })) ++gWiped;
    gSizes.erase(p);
    std::free(p);
  }
  static inline int gCountdown = 0;
  static inline std::map<void*, std::size_t> gSizes;
  core::crypto::impl::Allocator _previous;
};

// Runs f, which must throw "Memory allocation failed" from init at the
// source and line given.
template <typename F>
void ExpectAllocationFailure(F f, std::string const& source, unsigned line) {
  // Only MemoryException is caught; any other exception escapes to googletest and fails the test
  // there.
  try {
    f();
    ADD_FAILURE() << "no exception, line " << line;
  } catch (core::MemoryException const& e) {
    EXPECT_STREQ(e.message(), L"Memory allocation failed");
    EXPECT_STREQ(e.function(), "init");
    EXPECT_EQ(std::string(e.file()), kSource + source);
    EXPECT_EQ(e.line(), line);
  }
}

// Sizes for a 1024 bit P and a 160 bit Q: 1024 / 8 = 128 and 160 / 8 = 20 bytes. Each number has
// its own seed, so a mixed-up buffer cannot pass for the right one.
struct DsaInput {
  Bytes P = Message(128, 1), Q = Message(20, 2), G = Message(128, 3), Y = Message(128, 4), X = Message(20, 5);
};

}  // namespace

// The record is big-endian and the source is declared not to be, so each number arrives reversed;
// converting the record to the other order gives the input back.
TEST(DSAKeyValue, ConvertsFromTheSourceOrderAndBack) {
  DsaInput in;
  DSAKeyValue key(true);
  EXPECT_EQ(key.pP, nullptr);
  EXPECT_EQ(key.nL, 0u);
  key.init(1024, 160, in.P.data(), in.Q.data(), in.G.data(), in.Y.data(), false);
  // No length is passed: X takes its 20 bytes from the N set by the call before.
  key.init(in.X.data(), false);
  EXPECT_TRUE(key.big());
  EXPECT_EQ(key.nL, 1024u);
  EXPECT_EQ(key.nN, 160u);
  EXPECT_EQ(Held(key.pP, 128), Reversed(in.P));
  EXPECT_EQ(Held(key.pQ, 20), Reversed(in.Q));
  EXPECT_EQ(Held(key.pG, 128), Reversed(in.G));
  EXPECT_EQ(Held(key.pY, 128), Reversed(in.Y));
  EXPECT_EQ(Held(key.pX, 20), Reversed(in.X));
  EXPECT_TRUE(key.big(true));  // already so: nothing changes
  EXPECT_EQ(Held(key.pP, 128), Reversed(in.P));
  EXPECT_TRUE(key.big(false));
  EXPECT_FALSE(key.big());
  EXPECT_EQ(Held(key.pP, 128), in.P);
  EXPECT_EQ(Held(key.pQ, 20), in.Q);
  EXPECT_EQ(Held(key.pG, 128), in.G);
  EXPECT_EQ(Held(key.pY, 128), in.Y);
  EXPECT_EQ(Held(key.pX, 20), in.X);
  // The answer is the size of the record itself, whatever the buffers hold.
  EXPECT_EQ(key.length(), sizeof(DSAKeyValue));
  DSAPublicKeyValue pub(false);
  EXPECT_EQ(pub.length(), sizeof(DSAPublicKeyValue));
  pub.init(1024, 160, in.P.data(), in.Q.data(), in.G.data(), in.Y.data(), false);
  EXPECT_EQ(Held(pub.pG, 128), in.G);  // same order: copied as given
}

// Source and record differ in order, so X is reversed on its way in. Doing that by converting the
// whole record would also turn P and Q, which were already right.
TEST(DSAKeyValue, ThePrivateInitReversesOnlyWhatItCopied) {
  DsaInput in;
  DSAKeyValue key(false);
  key.init(1024, 160, in.P.data(), in.Q.data(), in.G.data(), in.Y.data(), false);
  key.init(Reversed(in.X).data(), true);
  EXPECT_EQ(Held(key.pX, 20), in.X);
  EXPECT_EQ(Held(key.pP, 128), in.P);
  EXPECT_EQ(Held(key.pQ, 20), in.Q);
}

// Takes one record through growing, equal and zero lengths. The conversions in between would run
// past a buffer whose size no longer matched nL or nN.
TEST(DSAKeyValue, BuffersAlwaysHoldExactlyWhatTheLengthsName) {
  DsaInput in;
  DSAKeyValue key(true);
  key.big(false);  // before any init: every buffer is null and stays so
  EXPECT_EQ(key.pX, nullptr);
  // The record was switched to the other order above, so this init reverses the big-endian input
  // and the next conversion turns it back.
  key.init(1024, 160, in.P.data(), in.Q.data(), in.G.data(), in.Y.data(), true);
  key.big(true);  // X still null: skipped
  EXPECT_EQ(key.pX, nullptr);
  key.init(in.X.data(), true);
  // Same N: X stays.
  key.init(1024, 160, in.G.data(), in.Q.data(), in.P.data(), in.Y.data(), true);
  EXPECT_EQ(Held(key.pX, 20), in.X);
  // Longer numbers and a new N: all of them kept, X (sized by N) released.
  Bytes const P2 = Message(256, 9), Q2 = Message(32, 8);
  // 2048 bits need 256 bytes and 256 bits need 32. The old X has 20 bytes, too few for the new N,
  // so it cannot stay.
  key.init(2048, 256, P2.data(), Q2.data(), P2.data(), P2.data(), true);
  EXPECT_EQ(Held(key.pP, 256), P2);
  EXPECT_EQ(Held(key.pQ, 32), Q2);
  EXPECT_EQ(key.pX, nullptr);
  key.big(false);
  EXPECT_EQ(Held(key.pY, 256), Reversed(P2));
  Bytes const X2 = Message(32, 7);
  key.init(X2.data(), false);
  EXPECT_EQ(Held(key.pX, 32), X2);
  // Lengths of 0 hold nothing.
  key.init(0, 0, nullptr, nullptr, nullptr, nullptr, true);
  EXPECT_EQ(key.pP, nullptr);
  EXPECT_EQ(key.pQ, nullptr);
  EXPECT_EQ(key.pX, nullptr);
  key.big(true);
}

// The arguments point into buffers that the same call replaces. The new copies must be complete
// before an old buffer is released or overwritten, or P and G could not change places.
TEST(DSAKeyValue, SourcesInsideTheRecordActAsSeparateCopies) {
  DsaInput in;
  DSAKeyValue key(true);
  key.init(1024, 160, in.P.data(), in.Q.data(), in.G.data(), in.Y.data(), true);
  key.init(1024, 160, key.pG, key.pQ, key.pP, key.pY, true);  // P and G swapped
  EXPECT_EQ(Held(key.pP, 128), in.G);
  EXPECT_EQ(Held(key.pG, 128), in.P);
  EXPECT_EQ(Held(key.pQ, 20), in.Q);
  key.init(in.X.data(), true);
  // The record is big-endian and the source is declared not to be, so X is replaced by its own
  // reversal.
  key.init(key.pX, false);
  EXPECT_EQ(Held(key.pX, 20), Reversed(in.X));
}

// The public init makes four allocations and each is made to fail in turn. New lengths, new bytes
// and the other byte order are passed, so a change made too early would show in one of the checks.
TEST(DSAKeyValue, AFailedAllocationLeavesTheRecordAsItWas) {
  Reports reports;
  DsaInput in;
  DSAKeyValue key(true);
  key.init(1024, 160, in.P.data(), in.Q.data(), in.G.data(), in.Y.data(), true);
  key.init(in.X.data(), true);
  Bytes const longer = Message(256, 6);
  // Expected values of e.line() for the first to fourth allocation; they must follow when the code
  // in DSAKeys moves.
  unsigned const lines[] = {72, 83, 94, 105};
  for (int n = 1; n <= 4; ++n) {
    TestAllocator failing(n);
    ExpectAllocationFailure(
        [&] { key.init(2048, 256, longer.data(), longer.data(), longer.data(), longer.data(), false); },
        "DSAKeys", lines[n - 1]);
    EXPECT_EQ(key.nL, 1024u);
    EXPECT_EQ(key.nN, 160u);
    EXPECT_TRUE(key.big());
    EXPECT_EQ(Held(key.pP, 128), in.P);
    EXPECT_EQ(Held(key.pQ, 20), in.Q);
    EXPECT_EQ(Held(key.pG, 128), in.G);
    EXPECT_EQ(Held(key.pY, 128), in.Y);
    EXPECT_EQ(Held(key.pX, 20), in.X);
  }
  {
    TestAllocator failing(1);
    ExpectAllocationFailure([&] { key.init(longer.data(), false); }, "DSAKeys", 225);
    EXPECT_EQ(Held(key.pX, 20), in.X);
    // Nothing to allocate, nothing to fail.
    DSAKeyValue empty(true);
    // 7 bits make no whole byte, 7 / 8 = 0, so null sources are fine here and nN still records the
    // 7.
    empty.init(0, 7, nullptr, nullptr, nullptr, nullptr, false);
    empty.init(nullptr, false);
    EXPECT_EQ(empty.nN, 7u);
  }
  // Four failures from the loop and one from the private init.
  EXPECT_EQ(reports.wait(5), std::vector<std::string>(5, "exception|Memory allocation failed"));
}

// The first private number is as long as the modulus, 128 bytes, and the other five are half that,
// 64 bytes. The exponent is kept in the record's byte order like the buffers.
TEST(RSAKeyValue, HoldsA1024BitKeyAndItsExponentInEitherOrder) {
  Bytes const modulus = Message(128, 1);
  Bytes values[6];
  for (int i = 0; i < 6; ++i) values[i] = Message(i == 0 ? 128 : 64, 10 + i);
  RSAKeyValue key(true);
  EXPECT_EQ(key.nExponent, 0u);
  key.init(1024, 65537, modulus.data(), false);
  key.init(values[0].data(), values[1].data(), values[2].data(), values[3].data(), values[4].data(),
           values[5].data(), true);
  EXPECT_EQ(key.nBits, 1024u);
  EXPECT_EQ(key.nExponent, 0x0100010000000000ull);  // 65537 with its eight bytes reversed
  EXPECT_EQ(Held(key.pModulus, 128), Reversed(modulus));
  // These pointers are used again after big(false), so the test relies on the numbers being
  // reversed in place.
  unsigned char* const held[6] = {key.pValue1, key.pValue2, key.pValue3, key.pValue4, key.pValue5, key.pValue6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Held(held[i], values[i].size()), values[i]) << i;
  EXPECT_TRUE(key.big(false));
  EXPECT_EQ(key.nExponent, 65537u);
  EXPECT_EQ(Held(key.pModulus, 128), modulus);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Held(held[i], values[i].size()), Reversed(values[i])) << i;
  // Asking for the order already held must not swap the exponent again.
  EXPECT_TRUE(key.big(false));
  EXPECT_EQ(key.nExponent, 65537u);
  EXPECT_EQ(key.length(), sizeof(RSAKeyValue));
  RSAPublicKeyValue pub(false);
  pub.init(1024, 65537, modulus.data(), false);
  EXPECT_EQ(pub.nExponent, 65537u);  // stored as given
  EXPECT_EQ(pub.length(), sizeof(RSAPublicKeyValue));
}

// The private numbers are sized by the modulus length, so they survive an init with the same
// length and are released when it changes.
TEST(RSAKeyValue, ANewBitLengthReleasesThePrivateNumbers) {
  Bytes const m1 = Message(128, 1), m2 = Message(256, 2), v = Message(128, 3);
  RSAKeyValue key(false);
  EXPECT_TRUE(key.big(true));  // before any init: nothing to reverse
  EXPECT_TRUE(key.big(false));
  key.init(1024, 3, m1.data(), false);
  key.init(v.data(), v.data(), v.data(), v.data(), v.data(), v.data(), false);
  key.init(1024, 5, m1.data(), false);  // same length: the private numbers stay
  // One 128 byte source serves for all six numbers; the shorter ones take its first 64 bytes.
  EXPECT_EQ(Held(key.pValue6, 64), Bytes(v.begin(), v.begin() + 64));
  key.init(2048, 5, m2.data(), false);
  EXPECT_EQ(Held(key.pModulus, 256), m2);
  for (unsigned char* p : {key.pValue1, key.pValue2, key.pValue3, key.pValue4, key.pValue5, key.pValue6})
    EXPECT_EQ(p, nullptr);
  key.big(true);
  EXPECT_EQ(Held(key.pModulus, 256), Reversed(m2));
  // Sources in the record's own buffers.
  key.init(m2.data(), key.pModulus, key.pModulus, key.pModulus, key.pModulus, key.pModulus, true);
  EXPECT_EQ(Held(key.pValue2, 128), Bytes(m2.rbegin(), m2.rbegin() + 128));
  // pValue1 holds m2 as given. The length is unchanged, so pValue1 is still there to read while
  // the modulus is replaced.
  key.init(2048, 5, key.pValue1, true);
  EXPECT_EQ(Held(key.pModulus, 256), m2);
}

// The public init has one allocation to fail, the private init six. Whichever fails, the record
// keeps its old numbers.
TEST(RSAKeyValue, AFailedAllocationLeavesTheRecordAsItWas) {
  Reports reports;
  Bytes const modulus = Message(128, 1), v = Message(128, 2), longer = Message(256, 3);
  RSAKeyValue key(true);
  key.init(1024, 65537, modulus.data(), true);
  key.init(v.data(), v.data(), v.data(), v.data(), v.data(), v.data(), true);
  {
    TestAllocator failing(1);
    ExpectAllocationFailure([&] { key.init(2048, 3, longer.data(), false); }, "RSAKeys", 63);
  }
  EXPECT_EQ(key.nBits, 1024u);
  EXPECT_EQ(key.nExponent, 65537u);
  EXPECT_TRUE(key.big());
  EXPECT_EQ(Held(key.pModulus, 128), modulus);
  unsigned const lines[] = {179, 190, 201, 212, 223, 234};
  for (int n = 1; n <= 6; ++n) {
    TestAllocator failing(n);
    ExpectAllocationFailure(
        [&] { key.init(longer.data(), longer.data(), longer.data(), longer.data(), longer.data(), longer.data(), false); },
        "RSAKeys", lines[n - 1]);
    // The copies made before the failing one are private numbers too.
    EXPECT_EQ(TestAllocator::gReleases, n - 1);
    EXPECT_EQ(TestAllocator::gWiped, TestAllocator::gReleases);
    EXPECT_EQ(Held(key.pValue1, 128), v);
    EXPECT_EQ(Held(key.pValue4, 64), Bytes(v.begin(), v.begin() + 64));
  }
  // One report from the public init and six from the loop.
  EXPECT_EQ(reports.wait(7), std::vector<std::string>(7, "exception|Memory allocation failed"));
}

// Each init replaces the earlier copy, its length and its flag together.
TEST(EncodedX509Certificate, KeepsOnlyTheLastCopy) {
  EncodedX509Certificate cert;
  EXPECT_EQ(cert.pData, nullptr);
  EXPECT_EQ(cert.nLength, 0u);
  EXPECT_FALSE(cert.bFlag);
  Bytes const first = Message(300, 1), second = Message(40, 2);
  cert.init(first.data(), 300, true);
  cert.init(second.data(), 40, false);
  EXPECT_EQ(Held(cert.pData, cert.nLength), second);
  EXPECT_FALSE(cert.bFlag);
  // The source lies inside the buffer being replaced, so the 20 bytes must be copied before that
  // buffer is released.
  cert.init(cert.pData + 10, 20, true);  // from its own bytes
  EXPECT_EQ(Held(cert.pData, cert.nLength), Bytes(second.begin() + 10, second.begin() + 30));
  EXPECT_TRUE(cert.bFlag);
  {
    // The first allocation would fail, so the init below gets through only if it makes none.
    TestAllocator failing(1);
    cert.init(nullptr, 0, false);  // nothing to allocate
  }
  EXPECT_EQ(cert.pData, nullptr);
  EXPECT_EQ(cert.nLength, 0u);
  EXPECT_FALSE(cert.bFlag);
}

// Length and flag must stay with the old bytes: 128 beside a 64 byte buffer would make a reader
// run past its end.
TEST(EncodedX509Certificate, AFailedAllocationKeepsTheOldCopy) {
  Bytes const first = Message(64, 1), second = Message(128, 2);
  EncodedX509Certificate cert;
  cert.init(first.data(), 64, true);
  {
    TestAllocator failing(1);
    ExpectAllocationFailure([&] { cert.init(second.data(), 128, false); }, "X509CertificateReps", 61);
  }
  EXPECT_EQ(cert.nLength, 64u);
  EXPECT_TRUE(cert.bFlag);
  EXPECT_EQ(Held(cert.pData, cert.nLength), first);
}

// The records live in an inner block, so their destructors run while the test allocator is still
// installed and their releases are counted.
TEST(KeyRecords, NumbersAreWipedBeforeTheyAreReleased) {
  DsaInput in;
  Bytes const v = Message(128, 4);
  TestAllocator allocator(0);
  {
    DSAKeyValue dsa(true);
    dsa.init(1024, 160, in.P.data(), in.Q.data(), in.G.data(), in.Y.data(), true);
    dsa.init(in.X.data(), true);
    dsa.init(in.X.data(), false);                                                  // X replaced
    // N goes from 160 to 256 bits, which releases X along with the four replaced public numbers.
    dsa.init(1024, 256, in.P.data(), v.data(), in.G.data(), in.Y.data(), true);  // X released
    RSAKeyValue rsa(false);
    rsa.init(1024, 3, v.data(), false);
    rsa.init(v.data(), v.data(), v.data(), v.data(), v.data(), v.data(), false);
    rsa.init(v.data(), v.data(), v.data(), v.data(), v.data(), v.data(), true);  // replaced
    EncodedX509Certificate cert;
    cert.init(v.data(), 100, false);
  }
  // DSA makes 4 + 1 + 1 + 4 = 10 blocks, RSA 1 + 6 + 6 = 13 and the certificate 1. The exact total
  // shows that each block was released once and that null buffers were not passed to Release.
  EXPECT_EQ(TestAllocator::gReleases, 10 + 13 + 1);  // DSA, RSA, certificate
  EXPECT_EQ(TestAllocator::gWiped, TestAllocator::gReleases);
}
