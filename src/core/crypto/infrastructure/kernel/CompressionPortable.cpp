#include "core/crypto/infrastructure/kernel/Compression.h"

// The compression functions of FIPS 180 in plain C++, with the message
// schedule kept in a rolling window of 16 words and the eight working
// variables renamed from round to round instead of moved.

namespace quembral::platform::core::crypto::impl {

namespace {

#define ZNK_ALWAYS_INLINE inline __attribute__((always_inline))

ZNK_ALWAYS_INLINE std::uint32_t LoadBE32(unsigned char const* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

ZNK_ALWAYS_INLINE std::uint64_t LoadBE64(unsigned char const* p) {
  return (std::uint64_t(LoadBE32(p)) << 32) | LoadBE32(p + 4);
}

ZNK_ALWAYS_INLINE std::uint32_t Rotl32(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
ZNK_ALWAYS_INLINE std::uint32_t Rotr32(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
ZNK_ALWAYS_INLINE std::uint64_t Rotr64(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

constexpr std::uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint64_t kSha512K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

#define ZNK_CH(e, f, g) ((g) ^ ((e) & ((f) ^ (g))))
#define ZNK_MAJ(a, b, c) (((a) & (b)) | ((c) & ((a) | (b))))

// One round: the caller names the variables in their current roles. The
// majority is b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b is the next
// round's b ^ c, carried in bc.
#define ZNK_SHA256_ROUND(a, b, c, d, e, f, g, h, k, w)                                      \
  do {                                                                                      \
    std::uint32_t const t1 = h + (Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25)) +           \
                             ZNK_CH(e, f, g) + (k) + (w);                                   \
    d += t1;                                                                                \
    std::uint32_t const ab = a ^ b;                                                         \
    h = t1 + (Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22)) + (b ^ (ab & bc));              \
    bc = ab;                                                                                \
  } while (0)

#define ZNK_SHA256_NEXT(w, j)                                                                         \
  (w[j] += (Rotr32(w[(j + 14) & 15], 17) ^ Rotr32(w[(j + 14) & 15], 19) ^ (w[(j + 14) & 15] >> 10)) + \
           w[(j + 9) & 15] +                                                                          \
           (Rotr32(w[(j + 1) & 15], 7) ^ Rotr32(w[(j + 1) & 15], 18) ^ (w[(j + 1) & 15] >> 3)))

#define ZNK_SHA512_ROUND(a, b, c, d, e, f, g, h, k, w)                                      \
  do {                                                                                      \
    std::uint64_t const t1 = h + (Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41)) +          \
                             ZNK_CH(e, f, g) + (k) + (w);                                   \
    d += t1;                                                                                \
    std::uint64_t const ab = a ^ b;                                                         \
    h = t1 + (Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39)) + (b ^ (ab & bc));             \
    bc = ab;                                                                                \
  } while (0)

#define ZNK_SHA512_NEXT(w, j)                                                                       \
  (w[j] += (Rotr64(w[(j + 14) & 15], 19) ^ Rotr64(w[(j + 14) & 15], 61) ^ (w[(j + 14) & 15] >> 6)) + \
           w[(j + 9) & 15] +                                                                        \
           (Rotr64(w[(j + 1) & 15], 1) ^ Rotr64(w[(j + 1) & 15], 8) ^ (w[(j + 1) & 15] >> 7)))

#define ZNK_WORD(j) w[j]
#define ZNK_NEXT256(j) ZNK_SHA256_NEXT(w, j)
#define ZNK_NEXT512(j) ZNK_SHA512_NEXT(w, j)

// Word type, block size, round count, constants and loader differ; the
// structure is shared.
#define ZNK_SHA2_BODY(Word, kBlock, kRounds, K, Load, ROUND, NEXT)                    \
  for (; count > 0; --count, blocks += kBlock) {                                     \
    Word w[16];                                                                      \
    for (int j = 0; j < 16; ++j) w[j] = Load(blocks + j * sizeof(Word));             \
    Word a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7]; \
    Word bc = b ^ c;                                                                 \
    {                                                                                \
      int const t = 0;                                                               \
      ZNK_SIXTEEN_H(ROUND, K, ZNK_WORD);                                             \
    }                                                                                \
    for (int t = 16; t < kRounds; t += 16) {                                         \
      ZNK_SIXTEEN_H(ROUND, K, NEXT);                                                 \
    }                                                                                \
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;                                      \
    h[4] += e; h[5] += f; h[6] += g; h[7] += hh;                                     \
  }

// Sixteen rounds from round t on, the window word of each given by W(j). The
// eighth variable is named hh: h is the chaining words.
#define ZNK_SIXTEEN_H(ROUND, K, W)                         \
  ROUND(a, b, c, d, e, f, g, hh, K[t + 0], W(0));          \
  ROUND(hh, a, b, c, d, e, f, g, K[t + 1], W(1));          \
  ROUND(g, hh, a, b, c, d, e, f, K[t + 2], W(2));          \
  ROUND(f, g, hh, a, b, c, d, e, K[t + 3], W(3));          \
  ROUND(e, f, g, hh, a, b, c, d, K[t + 4], W(4));          \
  ROUND(d, e, f, g, hh, a, b, c, K[t + 5], W(5));          \
  ROUND(c, d, e, f, g, hh, a, b, K[t + 6], W(6));          \
  ROUND(b, c, d, e, f, g, hh, a, K[t + 7], W(7));          \
  ROUND(a, b, c, d, e, f, g, hh, K[t + 8], W(8));          \
  ROUND(hh, a, b, c, d, e, f, g, K[t + 9], W(9));          \
  ROUND(g, hh, a, b, c, d, e, f, K[t + 10], W(10));        \
  ROUND(f, g, hh, a, b, c, d, e, K[t + 11], W(11));        \
  ROUND(e, f, g, hh, a, b, c, d, K[t + 12], W(12));        \
  ROUND(d, e, f, g, hh, a, b, c, K[t + 13], W(13));        \
  ROUND(c, d, e, f, g, hh, a, b, K[t + 14], W(14));        \
  ROUND(b, c, d, e, f, g, hh, a, K[t + 15], W(15))

ZNK_ALWAYS_INLINE void Sha512Body(std::uint64_t* h, unsigned char const* blocks, std::size_t count) {
  ZNK_SHA2_BODY(std::uint64_t, 128, 80, kSha512K, LoadBE64, ZNK_SHA512_ROUND, ZNK_NEXT512)
}

}  // namespace

void Sha1CompressPortable(std::uint32_t* h, unsigned char const* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t w[16];
    for (int j = 0; j < 16; ++j) w[j] = LoadBE32(blocks + 4 * j);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
      if (t >= 16) {
        std::uint32_t const x = w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15];
        w[t & 15] = Rotl32(x, 1);
      }
      std::uint32_t f, k;
      if (t < 20) {
        f = ZNK_CH(b, c, d);
        k = 0x5A827999;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (t < 60) {
        f = ZNK_MAJ(b, c, d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      std::uint32_t const temp = Rotl32(a, 5) + f + e + k + w[t & 15];
      e = d;
      d = c;
      c = Rotl32(b, 30);
      b = a;
      a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
}

void Sha256CompressPortable(std::uint32_t* h, unsigned char const* blocks, std::size_t count) {
  ZNK_SHA2_BODY(std::uint32_t, 64, 64, kSha256K, LoadBE32, ZNK_SHA256_ROUND, ZNK_NEXT256)
}

void Sha512CompressPortable(std::uint64_t* h, unsigned char const* blocks, std::size_t count) {
  Sha512Body(h, blocks, count);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace {

// The same code where the processor has rotate-without-flags (BMI2's rorx),
// which frees the round's many rotations from the flags and the copies.
__attribute__((target("bmi2"))) void Sha512CompressBmi2(std::uint64_t* h, unsigned char const* blocks,
                                                         std::size_t count) {
  Sha512Body(h, blocks, count);
}

bool HasBmi2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2");
}

}  // namespace

tCompress64 Sha512CompressHardware() { return HasBmi2() ? &Sha512CompressBmi2 : nullptr; }

#else

tCompress64 Sha512CompressHardware() { return nullptr; }

#endif

}  // namespace quembral::platform::core::crypto::impl
