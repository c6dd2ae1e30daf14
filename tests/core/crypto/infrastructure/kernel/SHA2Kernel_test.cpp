/*
 * Exercises the one kernel class that serves SHA-256, SHA-384 and SHA-512, with the kind chosen in
 * the constructor. Unlike the SHA-1 kernel, it has no working state until initialize gives it a
 * nonzero buffer size, and that size bounds how much one update reads. Update never writes, and
 * the update that reaches the end both hashes its bytes and answers eNoMoreData; the digest comes
 * from finalize. The remaining tests cover refused arguments and failed allocations, which must
 * leave a running digest intact.
 */
#include <znk/crypto/SHA2Kernel.h>

#include <gtest/gtest.h>

#include "CryptoTestSupport.h"
#include "PathSwitch.h"
#include "core/crypto/infrastructure/kernel/CryptoMemory.h"

using namespace crypto_test;
namespace crypto = quembral::platform::core::crypto;
using crypto::IKernel;
using crypto::impl::SHA2Kernel;

namespace {

// Each expected report is the severity, a bar and the message, compared as a whole, so a change of
// wording in the kernel's contract checks must be made here too.
char const kNullReaderText[] =
    "error|Contract Precondition violated: pReader != 0, function __func__ returning \"IKernel::eFail\"";
char const kZeroBufferText[] =
    "error|Contract Precondition violated: bufferSize != 0, function __func__ returning \"IKernel::eFail\"";

// Pairs the kind given to the constructor with the name under which the oracle knows the same
// digest; a mismatch would compare two different algorithms.
struct Kind {
  crypto::teDigest digest;
  char const* name;
};
Kind const kKinds[] = {{crypto::eSHA256, "sha256"}, {crypto::eSHA384, "sha384"}, {crypto::eSHA512, "sha512"}};

class SHA2KernelPaths : public OnPath {};

// Acts as exhausted memory when installed through SetAllocatorForTesting; the kernel must turn the
// null into a MemoryException.
void* FailingAllocate(std::size_t) { return nullptr; }

}  // namespace

TEST_P(SHA2KernelPaths, GivesTheFips180Digests) {
  Bytes const abc = Text("abc");
  Bytes const bits448 = Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  Bytes const million(1000000, 'a');
  struct Case {
    crypto::teDigest kind;
    // A pointer, because the three kinds share the same three messages and the million bytes need
    // not be copied for each row.
    Bytes const* message;
    char const* hex;
  } const cases[] = {
      {crypto::eSHA256, &abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {crypto::eSHA256, &bits448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {crypto::eSHA256, &million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {crypto::eSHA384, &abc,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {crypto::eSHA384, &bits448,
       "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b"},
      {crypto::eSHA384, &million,
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
      {crypto::eSHA512, &abc,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
      {crypto::eSHA512, &bits448,
       "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca0"
       "31ad85c7a71dd70354ec631238ca3445"},
      {crypto::eSHA512, &million,
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
       "eb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  for (auto const& c : cases) {
    SHA2Kernel kernel(c.kind);
    MemoryReader reader(*c.message);
    // A buffer of 65536 bytes splits the million into at least 16 reads, 15 full ones and a last
    // one of 16960 bytes.
    EXPECT_EQ(Hex(Digest(kernel, reader, 65536)), c.hex) << c.kind << " " << c.message->size();
  }
}

TEST_P(SHA2KernelPaths, MatchesOpenSSLForEveryLengthReadSizeAndBufferSize) {
  // One list serves both block sizes. With 64-byte blocks the padding limit lies between 55 and
  // 56; with 128-byte blocks and a 16-byte length field it lies between 111 and 112, as 111 + 1 +
  // 16 = 128.
  std::size_t const lengths[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 1000, 4097};
  unsigned long const perRead[] = {1, 63, 64, 65, 1000};
  // A buffer of 1 feeds single bytes, 128 is one block of the larger kinds and two of SHA-256, and
  // 65536 exceeds every message here, so the reader's slice alone sets the size. Together this
  // makes 3 * 16 * 5 * 3 = 720 digests on each path.
  unsigned long const bufferSizes[] = {1, 128, 65536};
  for (auto const& kind : kKinds) {
    for (std::size_t length : lengths) {
      Bytes const message = Message(length, 7);
      Bytes const expected = Oracle(kind.name, message);
      for (unsigned long slice : perRead)
        for (unsigned long buffer : bufferSizes) {
          SHA2Kernel kernel(kind.digest);
          MemoryReader reader(message, slice);
          EXPECT_EQ(Digest(kernel, reader, buffer), expected)
              << kind.name << " " << length << " bytes, " << slice << " per read, buffer " << buffer;
        }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Compression, SHA2KernelPaths, testing::Values(Path::ePortable, Path::eHardware), PathName);

TEST(SHA2Kernel, TheLastReadingUpdateAnswersTwoAndUpdateNeverWrites) {
  Bytes const message = Message(100);
  MemoryReader reader(message);
  RecordingWriter writer;
  SHA2Kernel kernel(crypto::eSHA256);
  ASSERT_EQ(kernel.initialize(64, {}, IKernel::eDefault), IKernel::eSuccess);
  EXPECT_EQ(kernel.update(&reader, &writer), IKernel::eSuccess);      // 64 bytes, more may follow
  // eNoMoreData does not mean that nothing was read: these 36 bytes are part of the digest. A
  // caller may stop its loop at this answer and go straight to finalize.
  EXPECT_EQ(kernel.update(&reader, &writer), IKernel::eNoMoreData);   // 36 bytes and the end
  EXPECT_EQ(reader.reads, 2);
  EXPECT_TRUE(writer.writes.empty());
  EXPECT_EQ(kernel.finalize(&writer), IKernel::eSuccess);
  ASSERT_EQ(writer.writes.size(), 1u);
  EXPECT_EQ(writer.writes[0], Oracle("sha256", message));
}

TEST(SHA2Kernel, FinalStateAnswersThreeAndInitializeStartsAfresh) {
  for (auto const& kind : kKinds) {
    SHA2Kernel kernel(kind.digest);
    MemoryReader reader(Text("abc"));
    Bytes const first = Digest(kernel, reader);
    MemoryReader more(Text("more"));
    RecordingWriter writer;
    EXPECT_EQ(kernel.update(&more, &writer), IKernel::eAlreadyFinalized);
    EXPECT_EQ(more.reads, 0);
    // As with SHA-1, a repeated finalize writes the same digest again and marks it with
    // eAlreadyFinalized, and a null writer is accepted.
    EXPECT_EQ(kernel.finalize(&writer), IKernel::eAlreadyFinalized);
    EXPECT_EQ(kernel.finalize(nullptr), IKernel::eAlreadyFinalized);
    ASSERT_EQ(writer.writes.size(), 1u);
    EXPECT_EQ(writer.writes[0], first);
    EXPECT_EQ(first, Oracle(kind.name, Text("abc")));
    MemoryReader again(Text("abd"));
    EXPECT_EQ(Digest(kernel, again), Oracle(kind.name, Text("abd")));
  }
}

TEST(SHA2Kernel, NullReaderIsReportedBeforeTheFinalStateIsAnswered) {
  Reports reports;
  SHA2Kernel kernel(crypto::eSHA384);
  kernel.initialize(16, {}, IKernel::eDefault);
  // The reader is checked before the state, the reverse of the SHA-1 kernel, so the null reader
  // gives eFail both before and after finalize.
  EXPECT_EQ(kernel.update(nullptr, nullptr), IKernel::eFail);
  // Finalizes without a writer and without a single update; the kernel still enters its final
  // state, as the eAlreadyFinalized below shows.
  kernel.finalize(nullptr);
  EXPECT_EQ(kernel.update(nullptr, nullptr), IKernel::eFail);
  MemoryReader reader(Text("abc"));
  EXPECT_EQ(kernel.update(&reader, nullptr), IKernel::eAlreadyFinalized);  // without a report
  EXPECT_EQ(reports.wait(2), (std::vector<std::string>{kNullReaderText, kNullReaderText}));
  // Counts the reports once more, after wait, to show that the eAlreadyFinalized answer added
  // none.
  EXPECT_EQ(reports.count(), 2u);
}

TEST(SHA2Kernel, BeforeTheFirstInitializeThereIsNoDigestToGive) {
  Reports reports;
  SHA2Kernel kernel(crypto::eSHA512);
  MemoryReader reader(Text("abc"));
  RecordingWriter writer;
  EXPECT_EQ(kernel.update(&reader, &writer), IKernel::eFail);
  // The refused update did not touch the reader, so the same reader still stands at its start and
  // can supply "abc" to the digest at the end of this test.
  EXPECT_EQ(reader.reads, 0);
  EXPECT_EQ(kernel.finalize(&writer), IKernel::eFail);
  EXPECT_TRUE(writer.writes.empty());
  EXPECT_EQ(kernel.update(nullptr, &writer), IKernel::eFail);
  // Of the failing calls, the null reader is the one expected to report; the missing initialize
  // shows in the result code.
  EXPECT_EQ(reports.wait(1), std::vector<std::string>{kNullReaderText});
  EXPECT_EQ(Digest(kernel, reader), Oracle("sha512", Text("abc")));
}

TEST(SHA2Kernel, AZeroBufferSizeIsRefusedAndChangesNothing) {
  Reports reports;
  Bytes const message = Message(300);
  MemoryReader reader(message, 100);
  SHA2Kernel kernel(crypto::eSHA256);
  ASSERT_EQ(kernel.initialize(100, {}, IKernel::eDefault), IKernel::eSuccess);
  EXPECT_EQ(kernel.update(&reader, nullptr), IKernel::eSuccess);
  // Falls between the first 100 bytes and the other 200. The refusal must come before anything is
  // reset, or the digest below would lack the first part or have no buffer to go on with.
  EXPECT_EQ(kernel.initialize(0, {}, IKernel::eDefault), IKernel::eFail);
  // The last reading update ends this loop with eNoMoreData after hashing its bytes, so the empty
  // body loses nothing.
  while (kernel.update(&reader, nullptr) == IKernel::eSuccess) {
  }
  RecordingWriter out;
  EXPECT_EQ(kernel.finalize(&out), IKernel::eSuccess);
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(out.writes[0], Oracle("sha256", message));
  // Never initialized: still without a buffer, so still nothing to give.
  SHA2Kernel fresh(crypto::eSHA256);
  EXPECT_EQ(fresh.initialize(0, {}, IKernel::eDefault), IKernel::eFail);
  EXPECT_EQ(fresh.finalize(&out), IKernel::eFail);
  EXPECT_EQ(reports.wait(2), (std::vector<std::string>{kZeroBufferText, kZeroBufferText}));
}

TEST(SHA2Kernel, UnknownKindsThrowFromTheConstructor) {
  Reports reports;
  // 16 is the SHA-1 kind, valid for the provider but not for this class; 48 is 16 | 32, so sharing
  // a bit with SHA-256 does not count as naming it.
  for (unsigned kind : {0u, 16u, 48u, 256u}) {
    try {
      SHA2Kernel kernel(static_cast<crypto::teDigest>(kind));
      ADD_FAILURE() << kind;
    } catch (quembral::platform::core::MemoryException const& e) {
      EXPECT_STREQ(e.message(), L"Memory allocation failed");
      // Function, file and line are compared as exact values, so changing what the exception
      // carries breaks this test even if the kernel still throws.
      EXPECT_STREQ(e.function(), "SHA2Kernel");
      EXPECT_STREQ(e.file(), "src/core/crypto/infrastructure/kernel/SHA2Kernel");
      EXPECT_EQ(e.line(), 87u);
    }
  }
  EXPECT_EQ(reports.wait(4), std::vector<std::string>(4, "exception|Memory allocation failed"));
}

TEST(SHA2Kernel, FailedAllocationsThrowAndLeaveTheKernelAsItWas) {
  Bytes const message = Message(500);
  MemoryReader reader(message, 50);
  SHA2Kernel kernel(crypto::eSHA256);
  ASSERT_EQ(kernel.initialize(50, {}, IKernel::eDefault), IKernel::eSuccess);
  // Takes the first 50 of 500 bytes, so the kernel has a digest under way when the allocation
  // fails.
  EXPECT_EQ(kernel.update(&reader, nullptr), IKernel::eSuccess);
  auto const previous = crypto::impl::SetAllocatorForTesting({&FailingAllocate, nullptr});
  try {
    // Asks for more than the 50 bytes the kernel already holds. The new buffer must be obtained
    // before the old one or the hash state is given up; otherwise the throw would leave nothing to
    // continue with.
    kernel.initialize(4096, {}, IKernel::eDefault);
    ADD_FAILURE() << "no exception";
  } catch (quembral::platform::core::MemoryException const& e) {
    EXPECT_STREQ(e.message(), L"Memory allocation failed");
    EXPECT_STREQ(e.function(), "initialize");
    EXPECT_STREQ(e.file(), "src/core/crypto/infrastructure/kernel/SHA2Kernel");
    EXPECT_EQ(e.line(), 117u);
  }
  // The constructor allocates too, so it has to throw rather than leave an object without its
  // context.
  EXPECT_THROW({ SHA2Kernel noContext(crypto::eSHA512); }, quembral::platform::core::MemoryException);
  // Must come before later code that needs the normal allocator; the checks above use EXPECT and
  // ADD_FAILURE, which let the test run on to this line.
  crypto::impl::SetAllocatorForTesting(previous);
  while (kernel.update(&reader, nullptr) == IKernel::eSuccess) {
  }
  RecordingWriter out;
  kernel.finalize(&out);
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(out.writes[0], Oracle("sha256", message));
}

TEST(SHA2Kernel, AReaderClaimingMoreThanAskedIsRefusedAndNothingOfItHashed) {
  Bytes const message = Message(300);
  SHA2Kernel kernel(crypto::eSHA512);
  // Uses the 128-byte-block kind, whereas the SHA-1 test covers 64-byte blocks; again the result
  // must equal the digest of the whole message.
  EXPECT_EQ(DigestAfterAnOverlongRead(kernel, message, 128, 1000), Oracle("sha512", message));
}
