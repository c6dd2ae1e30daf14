/*
 * Tests the SHA-2 functions beneath the kernels, on both compression paths. A table of families
 * lets one test compare the one-shot form and the init, update, final sequence with OpenSSL.
 * Lengths beyond 32 bits are checked through a recording callback that notes addresses without
 * reading them. The last tests compare the two compression routines directly and check which one
 * the shared selection points to.
 */
#include <gtest/gtest.h>

#include "CryptoTestSupport.h"
#include "PathSwitch.h"
#include "core/crypto/infrastructure/kernel/Sha2.h"

using namespace crypto_test;
namespace impl = quembral::platform::core::crypto::impl;

namespace {

// One family, driven through its three functions or its one-shot form.
struct Family {
  char const* name;
  std::size_t digestLength;
  // Lengths are unsigned int at this level, which is why larger inputs need the splitting tested
  // further down.
  void (*oneShot)(unsigned char const*, unsigned int, unsigned char*);
  Bytes (*pieces)(Bytes const&, std::size_t);
};

// The functions are template arguments, so each instantiation has the same plain signature
// whatever its context type and fits the table below. kLength must match what Final writes, as it
// sizes the output buffer.
template <typename Context, void (*Init)(Context*), void (*Update)(Context*, unsigned char const*, unsigned int),
          void (*Final)(Context*, unsigned char*), std::size_t kLength>
Bytes InPieces(Bytes const& message, std::size_t piece) {
  Context ctx;
  Init(&ctx);
  // The piece must not be zero, or the loop would not advance. An empty message skips it and goes
  // from Init to Final; 1000 bytes by 129 make seven full pieces and a last one of 97.
  for (std::size_t at = 0; at < message.size(); at += piece)
    Update(&ctx, message.data() + at, static_cast<unsigned int>(std::min(piece, message.size() - at)));
  Bytes digest(kLength);
  Final(&ctx, digest.data());
  return digest;
}

// The shorter digests use the context of the longer one in their pair: sha224 that of sha256,
// sha384 that of sha512. Each length appears twice and the two must agree.
Family const kFamilies[] = {
    {"sha224", 28, impl::sha224,
     InPieces<impl::Sha256Context, impl::sha224_init, impl::sha224_update, impl::sha224_final, 28>},
    {"sha256", 32, impl::sha256,
     InPieces<impl::Sha256Context, impl::sha256_init, impl::sha256_update, impl::sha256_final, 32>},
    {"sha384", 48, impl::sha384,
     InPieces<impl::Sha512Context, impl::sha384_init, impl::sha384_update, impl::sha384_final, 48>},
    {"sha512", 64, impl::sha512,
     InPieces<impl::Sha512Context, impl::sha512_init, impl::sha512_update, impl::sha512_final, 64>},
};

class Sha2Paths : public OnPath {};

struct Piece {
  unsigned long long offset;
  unsigned int length;
};
// Kept at namespace scope because the callback is a plain function that ignores its context
// argument. The test clears it before each case.
std::vector<Piece> gPieces;
unsigned char const* gBase = nullptr;

// Stores the distance from gBase and does not read through the pointer, so the lengths may run far
// past real memory.
void RecordPiece(void*, unsigned char const* data, unsigned int length) {
  gPieces.push_back({static_cast<unsigned long long>(data - gBase), length});
}

}  // namespace

TEST_P(Sha2Paths, Sha224GivesTheFips180Digests) {
  struct Case {
    Bytes message;
    char const* hex;
  } const cases[] = {
      {Text("abc"), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
      {Bytes(1000000, 'a'), "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
  };
  for (auto const& c : cases) {
    Bytes digest(28);
    impl::sha224(c.message.data(), static_cast<unsigned int>(c.message.size()), digest.data());
    EXPECT_EQ(Hex(digest), c.hex);
  }
}

TEST_P(Sha2Paths, EveryFamilyMatchesOpenSSLWholeAndInPieces) {
  std::size_t const lengths[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 255, 256, 1000, 4097};
  // 5000 exceeds the longest message and gives a single update, while 127, 128 and 129 surround
  // the larger block size.
  std::size_t const pieces[] = {1, 7, 64, 127, 128, 129, 5000};
  for (auto const& family : kFamilies) {
    for (std::size_t length : lengths) {
      Bytes const message = Message(length, 3);
      Bytes const expected = Oracle(family.name, message);
      Bytes whole(family.digestLength);
      family.oneShot(message.data(), static_cast<unsigned int>(length), whole.data());
      EXPECT_EQ(whole, expected) << family.name << " " << length;
      for (std::size_t piece : pieces)
        EXPECT_EQ(family.pieces(message, piece), expected) << family.name << " " << length << " by " << piece;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Compression, Sha2Paths, testing::Values(Path::ePortable, Path::eHardware), PathName);

TEST(Sha2, ReadsOf4GiBAndMoreGoThroughTheUpdateInPieces) {
  // Only addresses are passed along: nothing of the run is touched.
  static unsigned char anchor;
  gBase = &anchor;
  // A piece is at most 0x80000000 bytes, so even 0xFFFFFFFF, which fits 32 bits, is split in two.
  // Cut to 32 bits, 0x100000005 would become 5 and 0x100000000 would become 0; the expected pieces
  // rule out such a loss.
  struct Case {
    unsigned long long length;
    std::vector<unsigned int> pieces;
  } const cases[] = {
      {5, {5}},
      {0x80000000ull, {0x80000000u}},
      {0xFFFFFFFFull, {0x80000000u, 0x7FFFFFFFu}},
      {0x100000000ull, {0x80000000u, 0x80000000u}},
      {0x100000005ull, {0x80000000u, 0x80000000u, 5u}},
  };
  for (auto const& c : cases) {
    gPieces.clear();
    impl::Sha2FeedInPieces(&RecordPiece, nullptr, gBase, c.length);
    // ASSERT, since the loop below indexes both lists by the same counter.
    ASSERT_EQ(gPieces.size(), c.pieces.size()) << c.length;
    unsigned long long offset = 0;
    for (std::size_t i = 0; i < gPieces.size(); ++i) {
      // Each piece must start where the previous one ended, so gaps and overlaps both show.
      EXPECT_EQ(gPieces[i].offset, offset);
      EXPECT_EQ(gPieces[i].length, c.pieces[i]);
      offset += gPieces[i].length;
    }
    EXPECT_EQ(offset, c.length);
  }
  EXPECT_EQ(impl::kSha2MaxPiece % 128, 0u);  // pieces keep whole blocks for both block sizes
}

TEST(Sha2, HardwareAndPortableCompressionAgreeOnRandomBlocks) {
  if (!impl::HasShaExtensions()) GTEST_SKIP() << "the processor has no SHA extensions";
  Bytes const blocks = Message(64 * 37, 11);
  for (std::size_t count : {1u, 2u, 37u}) {
    // Both sides start from the same arbitrary state, not a standard initial value, because a
    // compression must work from whatever the previous block left.
    std::uint32_t a1[5] = {1, 2, 3, 4, 5}, b1[5] = {1, 2, 3, 4, 5};
    impl::Sha1CompressPortable(a1, blocks.data(), count);
    // The first call returns the routine, the second runs it; the check for the extensions above
    // has to come first.
    impl::Sha1CompressHardware()(b1, blocks.data(), count);
    EXPECT_EQ(std::vector<std::uint32_t>(a1, a1 + 5), std::vector<std::uint32_t>(b1, b1 + 5));
    std::uint32_t a2[8] = {9, 8, 7, 6, 5, 4, 3, 2}, b2[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    impl::Sha256CompressPortable(a2, blocks.data(), count);
    impl::Sha256CompressHardware()(b2, blocks.data(), count);
    EXPECT_EQ(std::vector<std::uint32_t>(a2, a2 + 8), std::vector<std::uint32_t>(b2, b2 + 8));
  }
}

TEST(Sha2, TheProcessorsCompressionIsChosenWhereItHasTheExtensions) {
  // A reference to the shared selection, so the checks after UseProcessorCompression see the
  // change without asking again. The first checks rely on earlier tests having restored the
  // processor's path.
  impl::CompressionPaths const& paths = impl::Compression();
  if (impl::HasShaExtensions()) {
    EXPECT_EQ(paths.sha1, impl::Sha1CompressHardware());
    EXPECT_EQ(paths.sha256, impl::Sha256CompressHardware());
  } else {
    EXPECT_EQ(paths.sha1, &impl::Sha1CompressPortable);
    EXPECT_EQ(paths.sha256, &impl::Sha256CompressPortable);
  }
  impl::UseProcessorCompression(false);
  EXPECT_EQ(paths.sha1, &impl::Sha1CompressPortable);
  EXPECT_EQ(paths.sha256, &impl::Sha256CompressPortable);
  EXPECT_EQ(paths.sha512, &impl::Sha512CompressPortable);
  // Puts the processor's path back for the tests that follow, as OnPath does in its TearDown.
  impl::UseProcessorCompression(true);
}
