/*
 * Drives the SHA-1 kernel through initialize, repeated update and finalize, and compares the
 * results with published digests and OpenSSL. The parameterized cases run on both compression
 * paths; the plain ones check the calling contract. Each update that answers eSuccess writes the
 * 20-byte chaining value, while eNoMoreData comes from a further call that reads nothing. The
 * finalized and corrupt states persist until initialize clears them, so several tests end by
 * digesting a fresh message with the same kernel.
 */
#include <znk/crypto/SHA1Kernel.h>

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level context shows the chaining value
#include <openssl/sha.h>

#include "CryptoTestSupport.h"
#include "PathSwitch.h"

namespace quembral::platform::core::crypto::impl {

// Sets the message bit count, as only a message of 2^61 bytes could.
struct SHA1KernelProbe {
  // Splits the 64-bit count over the two 32-bit halves the kernel keeps. Call it after any
  // initialize, which starts the count afresh and would undo the preset.
  static void presetBits(SHA1Kernel& kernel, unsigned long long bits) {
    kernel._nLengthLow = static_cast<unsigned int>(bits);
    kernel._nLengthHigh = static_cast<unsigned int>(bits >> 32);
  }
};

}  // namespace quembral::platform::core::crypto::impl

using namespace crypto_test;
using quembral::platform::core::crypto::IKernel;
using quembral::platform::core::crypto::impl::SHA1Kernel;
using quembral::platform::core::crypto::impl::SHA1KernelProbe;

namespace {

// The text contains __func__ literally, not a function's name, so the expected string does not
// depend on which method reported.
char const kFinalText[] =
    "error|Contract Precondition violated: _bFinal == false, function __func__ returning "
    "\"IKernel::eAlreadyFinalized\"";
char const kCorruptText[] =
    "error|Contract Precondition violated: _bCorrupt == false, function __func__ returning \"IKernel::eFail\"";
char const kNullReaderText[] =
    "error|Contract Precondition violated: pReader != 0, function __func__ returning \"IKernel::eFail\"";

class SHA1KernelPaths : public OnPath {};

}  // namespace

// The 56-byte message needs a second block for its padding, since 56 + 1 + 8 = 65 bytes exceed 64.
// The million bytes are exactly 15625 blocks, so their padding fills a block of its own.
TEST_P(SHA1KernelPaths, GivesTheFips180Digests) {
  struct Case {
    Bytes message;
    char const* hex;
  } const cases[] = {
      {Text("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {Text(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {Bytes(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (auto const& c : cases) {
    SHA1Kernel kernel;
    MemoryReader reader(c.message);
    EXPECT_EQ(Hex(Digest(kernel, reader)), c.hex) << c.message.size();
  }
}

TEST_P(SHA1KernelPaths, MatchesOpenSSLForEveryLengthAndReadSize) {
  // The lengths sit on both sides of the padding limits: 55 + 1 + 8 = 64 still fits one block, 56
  // does not, and 119 and 120 repeat this one block later.
  std::size_t const lengths[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 1000, 4097};
  // Reads of 1, 63 and 65 bytes do not line up with the 64-byte block, so partial blocks must be
  // carried from one update to the next.
  unsigned long const perRead[] = {1, 63, 64, 65, 1000};
  for (std::size_t length : lengths) {
    Bytes const message = Message(length);
    Bytes const expected = Oracle("sha1", message);
    for (unsigned long slice : perRead) {
      SHA1Kernel kernel;
      MemoryReader reader(message, slice);
      EXPECT_EQ(Digest(kernel, reader), expected) << length << " bytes, " << slice << " per read";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Compression, SHA1KernelPaths, testing::Values(Path::ePortable, Path::eHardware), PathName);

TEST(SHA1Kernel, WritesTheChainingValueOnEveryUpdateThatAnswersOne) {
  Bytes const message = Message(130);
  // With 64 bytes per read, each of the first two updates completes exactly one block, which lets
  // its output be matched to one step of OpenSSL.
  MemoryReader reader(message, 64);
  RecordingWriter writer;
  SHA1Kernel kernel;
  ASSERT_EQ(kernel.initialize(0, {}, IKernel::eDefault), IKernel::eSuccess);
  std::vector<IKernel::teResult> results;
  IKernel::teResult r;
  while ((r = kernel.update(&reader, &writer)) == IKernel::eSuccess) results.push_back(r);
  EXPECT_EQ(r, IKernel::eNoMoreData);
  // 64, 64, 2 bytes (the short read meets the end): three answers of 1.
  ASSERT_EQ(results.size(), 3u);
  // Four updates ran but three wrote: the call that answers eNoMoreData leaves the writer alone.
  ASSERT_EQ(writer.writes.size(), 3u);
  for (auto const& w : writer.writes) EXPECT_EQ(w.size(), 20u);
  // After each whole block the chaining value is OpenSSL's; a partial block
  // leaves it as it was.
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  for (int block = 0; block < 2; ++block) {
    SHA1_Update(&ctx, message.data() + 64 * block, 64);
    // OpenSSL compresses a full block as soon as it has one, so after each 64-byte update h0 to h4
    // already hold the chaining value.
    unsigned int const h[5] = {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
    for (int i = 0; i < 5; ++i) {
      Bytes const& w = writer.writes[block];
      // The kernel writes each word with its high byte first: the bytes 01 02 03 04 stand for
      // 0x01020304.
      unsigned int const word = (w[4 * i] << 24) | (w[4 * i + 1] << 16) | (w[4 * i + 2] << 8) | w[4 * i + 3];
      EXPECT_EQ(word, h[i]) << block << "/" << i;
    }
  }
  // The last two bytes are counted and buffered but not yet compressed, so the third write repeats
  // the second.
  EXPECT_EQ(writer.writes[2], writer.writes[1]);
  RecordingWriter out;
  EXPECT_EQ(kernel.finalize(&out), IKernel::eSuccess);
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(out.writes[0], Oracle("sha1", message));
}

TEST(SHA1Kernel, AvailabilityIsAskedBeforeAnyRead) {
  MemoryReader reader(Text("abc"));
  SHA1Kernel kernel;
  kernel.initialize(0, {}, IKernel::eDefault);
  EXPECT_EQ(kernel.update(&reader, nullptr), IKernel::eSuccess);  // 3 bytes: the read meets the end
  EXPECT_EQ(reader.reads, 1);
  EXPECT_EQ(kernel.update(&reader, nullptr), IKernel::eNoMoreData);
  // The count of reads stays at 1 because the second update learns that the reader is exhausted
  // without calling read.
  EXPECT_EQ(reader.reads, 1);
}

TEST(SHA1Kernel, FinalStateAnswersThreeAndInitializeStartsAfresh) {
  Reports reports;
  MemoryReader reader(Text("abc"));
  SHA1Kernel kernel;
  Bytes const first = Digest(kernel, reader);
  int const reads = reader.reads;
  MemoryReader more(Text("more"));
  RecordingWriter writer;
  EXPECT_EQ(kernel.update(&more, &writer), IKernel::eAlreadyFinalized);
  EXPECT_EQ(kernel.update(nullptr, &writer), IKernel::eAlreadyFinalized);  // final is checked first
  EXPECT_EQ(more.reads, 0);
  EXPECT_EQ(reader.reads, reads);
  EXPECT_TRUE(writer.writes.empty());
  EXPECT_EQ(kernel.finalize(&writer), IKernel::eAlreadyFinalized);
  EXPECT_EQ(kernel.finalize(nullptr), IKernel::eAlreadyFinalized);
  // A finalize in the final state still writes the stored digest again although it answers
  // eAlreadyFinalized. The call with a null writer returns the same answer and writes nothing.
  ASSERT_EQ(writer.writes.size(), 1u);
  EXPECT_EQ(writer.writes[0], first);
  EXPECT_EQ(reports.wait(2), (std::vector<std::string>{kFinalText, kFinalText}));

  // Differs from the first message in its last byte, so a kernel that kept its old digest or state
  // would fail here.
  MemoryReader again(Text("abd"));
  EXPECT_EQ(Digest(kernel, again), Oracle("sha1", Text("abd")));
}

TEST(SHA1Kernel, NullReaderIsABrokenContract) {
  Reports reports;
  SHA1Kernel kernel;
  RecordingWriter writer;
  // No initialize has run, and still the null reader is what gets reported: a new SHA-1 kernel is
  // ready for use once constructed.
  EXPECT_EQ(kernel.update(nullptr, &writer), IKernel::eFail);
  EXPECT_TRUE(writer.writes.empty());
  EXPECT_EQ(reports.wait(1), std::vector<std::string>{kNullReaderText});
  MemoryReader reader(Text("abc"));
  EXPECT_EQ(Hex(Digest(kernel, reader)), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(SHA1Kernel, AnOverflowingBitCountCorruptsTheKernel) {
  Reports reports;
  unsigned long long const kMax = ~0ull;
  {
    // Room for exactly one more byte: still sound.
    SHA1Kernel kernel;
    // kMax - 15 is 2^64 - 16. One byte adds 8 bits and gives 2^64 - 8, which still fits in 64
    // bits.
    SHA1KernelProbe::presetBits(kernel, kMax - 15);
    MemoryReader reader(Text("a"));
    EXPECT_EQ(kernel.update(&reader, nullptr), IKernel::eSuccess);
    EXPECT_EQ(kernel.finalize(nullptr), IKernel::eSuccess);
  }
  SHA1Kernel kernel;
  // This starts at 2^64 - 8, so the first byte of "ab" already wraps the count to zero. The update
  // must notice that and refuse.
  SHA1KernelProbe::presetBits(kernel, kMax - 7);
  MemoryReader reader(Text("ab"));
  RecordingWriter writer;
  EXPECT_EQ(kernel.update(&reader, &writer), IKernel::eFail);
  EXPECT_EQ(kernel.update(&reader, &writer), IKernel::eFail);
  EXPECT_EQ(kernel.update(nullptr, &writer), IKernel::eFail);  // corrupt is checked before the reader
  // The reader was called once, by the update that overflowed; the later calls stop at the corrupt
  // flag.
  EXPECT_EQ(reader.reads, 1);
  EXPECT_EQ(kernel.finalize(&writer), IKernel::eFail);
  EXPECT_TRUE(writer.writes.empty());
  EXPECT_EQ(reports.wait(2), (std::vector<std::string>{kCorruptText, kCorruptText}));
  // Digest runs initialize, which clears both the corrupt flag and the preset count, so the kernel
  // gives the right result again.
  MemoryReader fresh(Text("abc"));
  EXPECT_EQ(Hex(Digest(kernel, fresh)), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(SHA1Kernel, AReaderClaimingMoreThanAskedIsRefusedAndNothingOfItHashed) {
  Bytes const message = Message(200);
  SHA1Kernel kernel;
  // The expected value covers the whole message and nothing else, so one byte taken from the
  // refused read would change the result.
  EXPECT_EQ(DigestAfterAnOverlongRead(kernel, message, 64, 1), Oracle("sha1", message));
}
