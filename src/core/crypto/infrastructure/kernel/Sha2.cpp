/*
 * Implements SHA-224, SHA-256, SHA-384 and SHA-512 from one set of templates over two context
 * types. Init loads the starting words, Update compresses whole blocks and keeps the remainder in
 * aBlock, and Final pads and writes the digest. Between calls nBytes counts only compressed bytes
 * and nPending, below one block, the bytes waiting in aBlock. Final leaves the context padded, so
 * it needs another init before reuse.
 */
#include "core/crypto/infrastructure/kernel/Sha2.h"

#include "core/crypto/infrastructure/kernel/BigEndian.h"
#include "core/crypto/infrastructure/kernel/Compression.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace quembral::platform::core::crypto::impl {

namespace {

// Starting words of its own keep a SHA-224 digest from being just the front of the SHA-256 one.
constexpr std::uint32_t kInit224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                       0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
constexpr std::uint32_t kInit256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr std::uint64_t kInit384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                       0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                       0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
constexpr std::uint64_t kInit512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                       0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                       0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

template <typename Context, typename Word>
void Init(Context* ctx, Word const (&h)[8]) {
  ctx->nBytes = 0;
  ctx->nPending = 0;
  std::memcpy(ctx->aH, h, sizeof ctx->aH);
}

// Only the two specializations below have a body; each picks the compressor for its word size.
template <typename Context>
void Transform(Context* ctx, unsigned char const* blocks, std::size_t count);

template <>
void Transform(Sha256Context* ctx, unsigned char const* blocks, std::size_t count) {
  Compression().sha256(ctx->aH, blocks, count);
}

template <>
void Transform(Sha512Context* ctx, unsigned char const* blocks, std::size_t count) {
  Compression().sha512(ctx->aH, blocks, count);
}

template <typename Context>
void Update(Context* ctx, unsigned char const* message, unsigned int length) {
  // aBlock has room for two blocks, so that Final can pad in place even when the length spills
  // into a second one.
  constexpr unsigned kBlock = sizeof ctx->aBlock / 2;
  // An empty update may come with a null message, which must not reach memcpy.
  if (length == 0) return;
  if (ctx->nPending > 0) {
    // With 60 bytes pending in a 64-byte block and length 100, 4 bytes fill it, 64 are compressed
    // directly and 32 stay pending.
    unsigned const take = std::min(length, kBlock - ctx->nPending);
    std::memcpy(ctx->aBlock + ctx->nPending, message, take);
    ctx->nPending += take;
    message += take;
    length -= take;
    // Falling through would set nPending to the empty rest and lose the bytes gathered so far.
    if (ctx->nPending < kBlock) return;
    Transform(ctx, ctx->aBlock, 1);
    ctx->nBytes += kBlock;
    ctx->nPending = 0;
  }
  unsigned const whole = length / kBlock;
  if (whole > 0) {
    Transform(ctx, message, whole);
    ctx->nBytes += std::uint64_t(whole) * kBlock;
  }
  unsigned const rest = length % kBlock;
  std::memcpy(ctx->aBlock, message + std::size_t(whole) * kBlock, rest);
  ctx->nPending = rest;
}

// Closes the message: 0x80, zeros, and the bit length in the last 8 bytes
// (SHA-256) or 16 bytes (SHA-512) of one block, or of a second block when
// the first has too little room left.
template <typename Context>
void Final(Context* ctx, unsigned char* digest, unsigned digestLength) {
  constexpr unsigned kBlock = sizeof ctx->aBlock / 2;
  constexpr unsigned kLengthField = kBlock / 8;
  // Taken before padding, so the padding does not count towards the message length.
  std::uint64_t const bytes = ctx->nBytes + ctx->nPending;
  // For SHA-256, 55 pending bytes give 55 + 1 + 8 = 64 and one block, 56 give two. For SHA-512 the
  // limit is 111.
  unsigned const blocks = ctx->nPending + 1 + kLengthField > kBlock ? 2 : 1;
  unsigned char* const end = ctx->aBlock + blocks * kBlock;
  ctx->aBlock[ctx->nPending] = 0x80;
  std::memset(ctx->aBlock + ctx->nPending + 1, 0, blocks * kBlock - ctx->nPending - 1);
  // The byte count times 8, modulo 2^64.
  StoreBE<std::uint64_t>(bytes << 3, end - 8);
  // The three bits shifted out above go into the upper half of the 128-bit length field; SHA-256
  // has no such half.
  if (kLengthField == 16) StoreBE<std::uint64_t>(bytes >> 61, end - 16);
  Transform(ctx, ctx->aBlock, blocks);
  using Word = std::remove_reference_t<decltype(ctx->aH[0])>;
  // Shorter digests just stop early: 28 bytes take seven of the eight 32-bit words, 48 bytes six
  // of the 64-bit ones.
  for (unsigned i = 0; i * sizeof(Word) < digestLength; ++i) StoreBE(ctx->aH[i], digest + i * sizeof(Word));
}

}  // namespace

// Compresses whole blocks directly. nBytes and nPending stay as they are, so these blocks do not
// enter the length that Final writes.
void sha256_transf(Sha256Context* ctx, unsigned char const* blocks, unsigned int count) {
  Transform(ctx, blocks, count);
}
void sha512_transf(Sha512Context* ctx, unsigned char const* blocks, unsigned int count) {
  Transform(ctx, blocks, count);
}

// The three functions and the one-shot form of one family.
#define ZNK_SHA2_FAMILY(name, Context, initial, digestLength)                                 \
  void name##_init(Context* ctx) { Init(ctx, initial); }                                      \
  void name##_update(Context* ctx, unsigned char const* message, unsigned int length) {       \
    Update(ctx, message, length);                                                             \
  }                                                                                           \
  void name##_final(Context* ctx, unsigned char* digest) { Final(ctx, digest, digestLength); } \
  void name(unsigned char const* message, unsigned int length, unsigned char* digest) {       \
    Context ctx;                                                                              \
    name##_init(&ctx);                                                                        \
    Update(&ctx, message, length);                                                            \
    name##_final(&ctx, digest);                                                               \
  }

// Each line pairs a context type with starting words and a digest length; SHA-224 and SHA-384
// differ from their larger relatives in nothing else.
ZNK_SHA2_FAMILY(sha224, Sha256Context, kInit224, 28)
ZNK_SHA2_FAMILY(sha256, Sha256Context, kInit256, 32)
ZNK_SHA2_FAMILY(sha384, Sha512Context, kInit384, 48)
ZNK_SHA2_FAMILY(sha512, Sha512Context, kInit512, 64)

#undef ZNK_SHA2_FAMILY

void Sha2FeedInPieces(void (*update)(void*, unsigned char const*, unsigned int), void* ctx,
                      unsigned char const* data, unsigned long long length) {
  // Cuts a 64-bit length into calls that fit unsigned int. Where the cuts fall does not affect the
  // digest, since Update carries partial blocks over.
  while (length > kSha2MaxPiece) {
    update(ctx, data, kSha2MaxPiece);
    data += kSha2MaxPiece;
    length -= kSha2MaxPiece;
  }
  if (length > 0) update(ctx, data, static_cast<unsigned int>(length));
}

}  // namespace quembral::platform::core::crypto::impl
