/*
 * Folds whole message blocks into the chaining words of SHA-1, SHA-256 and SHA-512. Each block is
 * loaded big-endian into a 16-word window, run through the rounds on copies of the chaining words,
 * and added back, so the next block starts from that sum. SHA-256 and SHA-512 share one macro body
 * that takes word type, sizes and round as parameters; SHA-1 has its own loop. The SHA-512 body is
 * compiled a second time for BMI2, and Sha512CompressHardware hands that copy out only after
 * asking the processor.
 */
#include "core/crypto/infrastructure/kernel/Compression.h"
#include "core/crypto/infrastructure/kernel/ShaConstants.h"

// The compression functions of FIPS 180 in plain C++, with the message
// schedule kept in a rolling window of 16 words and the eight working
// variables renamed from round to round instead of moved.

namespace quembral::platform::core::crypto::impl {

namespace {

// Forced, not just hinted: Sha512Body and its helpers must be compiled inside each caller to take
// on that caller's target instructions. An out-of-line copy would be built without BMI2.
#define ZNK_ALWAYS_INLINE inline __attribute__((always_inline))

// Bytes 01 02 03 04 give 0x01020304 whatever the host's byte order, and blocks needs no alignment.
// The casts come before the shifts because a byte of 0x80 or more would otherwise be shifted as a
// signed int.
ZNK_ALWAYS_INLINE std::uint32_t LoadBE32(unsigned char const* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

ZNK_ALWAYS_INLINE std::uint64_t LoadBE64(unsigned char const* p) {
  return (std::uint64_t(LoadBE32(p)) << 32) | LoadBE32(p + 4);
}

// For these rotations n must lie between 1 and the word width less one: n = 0 would shift by the
// full width, which is undefined. The counts used here are constants in that range.
ZNK_ALWAYS_INLINE std::uint32_t Rotl32(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
ZNK_ALWAYS_INLINE std::uint32_t Rotr32(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
ZNK_ALWAYS_INLINE std::uint64_t Rotr64(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Takes f's bit where e is 1 and g's where e is 0: with e = 1100, f = 1010, g = 0110 the result is
// 1010.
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

// Turns w[j] from word t-16 into word t, where j is t mod 16, and yields it. The offsets 14, 9 and
// 1 reach words t-2, t-7 and t-15: for t = 16 they are w[14], w[9] and w[1]. The words must be
// made in rising order, since t = 31 reads w[13], which by then holds word 29.
#define ZNK_SHA256_NEXT(w, j)                                                                         \
  (w[j] += (Rotr32(w[(j + 14) & 15], 17) ^ Rotr32(w[(j + 14) & 15], 19) ^ (w[(j + 14) & 15] >> 10)) + \
           w[(j + 9) & 15] +                                                                          \
           (Rotr32(w[(j + 1) & 15], 7) ^ Rotr32(w[(j + 1) & 15], 18) ^ (w[(j + 1) & 15] >> 3)))

// Only d and h change, becoming the next round's e and a under the shifted names. The argument w
// must appear just once, because a NEXT macro passed there updates the window each time it is
// evaluated. The enclosing body supplies bc.
#define ZNK_SHA512_ROUND(a, b, c, d, e, f, g, h, k, w)                                      \
  do {                                                                                      \
    std::uint64_t const t1 = h + (Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41)) +          \
                             ZNK_CH(e, f, g) + (k) + (w);                                   \
    d += t1;                                                                                \
    std::uint64_t const ab = a ^ b;                                                         \
    h = t1 + (Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39)) + (b ^ (ab & bc));             \
    bc = ab;                                                                                \
  } while (0)

// The same window steps as ZNK_SHA256_NEXT on 64-bit words. The last term of each group is a plain
// shift, not a rotation.
#define ZNK_SHA512_NEXT(w, j)                                                                       \
  (w[j] += (Rotr64(w[(j + 14) & 15], 19) ^ Rotr64(w[(j + 14) & 15], 61) ^ (w[(j + 14) & 15] >> 6)) + \
           w[(j + 9) & 15] +                                                                        \
           (Rotr64(w[(j + 1) & 15], 1) ^ Rotr64(w[(j + 1) & 15], 8) ^ (w[(j + 1) & 15] >> 7)))

// The first sixteen rounds read the loaded block as it stands; later rounds use a NEXT form, which
// advances the window word just before it is consumed.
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

// The macro works on h, blocks and count by name, so these parameters can't be renamed alone.
// Eighty rounds are one pass over the loaded words and four over extended ones.
ZNK_ALWAYS_INLINE void Sha512Body(std::uint64_t* h, unsigned char const* blocks, std::size_t count) {
  ZNK_SHA2_BODY(std::uint64_t, 128, 80, kSha512K, LoadBE64, ZNK_SHA512_ROUND, ZNK_NEXT512)
}

}  // namespace

// Twenty rounds of one SHA-1 function f and constant k; the five variables
// rotate their roles by renaming, so each round is one assignment pair.
#define ZNK_SHA1_ROUND(a, b, c, d, e, f, k, t)                                                    \
  do {                                                                                            \
    if ((t) >= 16)                                                                                \
      w[(t) & 15] = Rotl32(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1); \
    e += Rotl32(a, 5) + f(b, c, d) + (k) + w[(t) & 15];                                           \
    b = Rotl32(b, 30);                                                                            \
  } while (0)

// After five renamings each variable is back in its starting role, so a loop can step t by 5 and
// reuse the same text. The argument t is expanded many times and must have no side effects.
#define ZNK_SHA1_FIVE(f, k, t)                   \
  ZNK_SHA1_ROUND(a, b, c, d, e, f, k, (t));     \
  ZNK_SHA1_ROUND(e, a, b, c, d, f, k, (t) + 1); \
  ZNK_SHA1_ROUND(d, e, a, b, c, f, k, (t) + 2); \
  ZNK_SHA1_ROUND(c, d, e, a, b, f, k, (t) + 3); \
  ZNK_SHA1_ROUND(b, c, d, e, a, f, k, (t) + 4)

#define ZNK_PARITY(b, c, d) ((b) ^ (c) ^ (d))

// A count of zero leaves h untouched. The window follows t mod 16: round 16 rebuilds w[0] from
// w[13], w[8], w[2] and w[0], which are words t-3, t-8, t-14 and t-16.
void Sha1CompressPortable(std::uint32_t* h, unsigned char const* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t w[16];
    for (int j = 0; j < 16; ++j) w[j] = LoadBE32(blocks + 4 * j);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    // Extension begins inside this group: rounds 0 to 15 use the block's own words, 16 to 19 the
    // first computed ones.
    for (int t = 0; t < 20; t += 5) {
      ZNK_SHA1_FIVE(ZNK_CH, 0x5A827999u, t);
    }
    for (int t = 20; t < 40; t += 5) {
      ZNK_SHA1_FIVE(ZNK_PARITY, 0x6ED9EBA1u, t);
    }
    for (int t = 40; t < 60; t += 5) {
      ZNK_SHA1_FIVE(ZNK_MAJ, 0x8F1BBCDCu, t);
    }
    for (int t = 60; t < 80; t += 5) {
      ZNK_SHA1_FIVE(ZNK_PARITY, 0xCA62C1D6u, t);
    }
    // Adding the input chaining words, modulo 2^32, keeps the block step from being run backwards
    // from its output.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
}

// Sixty-four rounds: one pass over the loaded words, then three that extend the window.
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

// The init call fills in the feature data the query reads, in case this runs before the runtime's
// own constructors have done so. Repeating it is harmless.
bool HasBmi2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2");
}

}  // namespace

// The check must come before the pointer is given out: on a processor without BMI2 the function
// could stop on an illegal instruction.
tCompress64 Sha512CompressHardware() { return HasBmi2() ? &Sha512CompressBmi2 : nullptr; }

#else

// Null makes Choose keep the portable entry on other targets.
tCompress64 Sha512CompressHardware() { return nullptr; }

#endif

}  // namespace quembral::platform::core::crypto::impl
