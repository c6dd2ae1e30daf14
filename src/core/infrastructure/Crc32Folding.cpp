#include "core/infrastructure/CrcTables.h"

#include <cstdint>

// CRC-32 by the processor's own means. On x86-64, carry-less
// multiplication: four 128-bit lanes fold 64 bytes per step, then fold into
// one lane, reduce to 64 bits and Barrett-reduce to the 32-bit register. The constants are powers of x modulo the reflected
// polynomial (x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32), x^64) and
// the Barrett pair (polynomial, floor(x^64 / polynomial)).

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

namespace quembral::platform::core::checksum {

namespace {

#define ZNK_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

ZNK_CLMUL_TARGET inline __m128i Fold(__m128i lane, __m128i k, __m128i data) {
  __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), data);
}

ZNK_CLMUL_TARGET inline __m128i Load(unsigned char const* p) {
  return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
}

ZNK_CLMUL_TARGET unsigned int FoldBlocks(unsigned int reg, unsigned char const* p, std::size_t n) {
  __m128i const k1k2 = _mm_set_epi64x(0x01c6e41596ll, 0x0154442bd4ll);
  __m128i const k3k4 = _mm_set_epi64x(0x00ccaa009ell, 0x01751997d0ll);
  __m128i const k5 = _mm_set_epi64x(0, 0x0163cd6124ll);
  __m128i const poly = _mm_set_epi64x(0x01f7011641ll, 0x01db710641ll);
  __m128i const low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x2 = Load(p + 16);
  __m128i x3 = Load(p + 32);
  __m128i x4 = Load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x1 = Fold(x1, k1k2, Load(p));
    x2 = Fold(x2, k1k2, Load(p + 16));
    x3 = Fold(x3, k1k2, Load(p + 32));
    x4 = Fold(x4, k1k2, Load(p + 48));
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = Fold(x1, k3k4, Load(p));

  // 128 bits to 64.
  __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00);
  x1 = _mm_xor_si128(x1, t);

  // Barrett reduction to 32 bits.
  t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<unsigned int>(_mm_extract_epi32(x1, 1));
}

#undef ZNK_CLMUL_TARGET

bool HasClmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

}  // namespace

std::size_t Crc32Hardware(unsigned int& reg, unsigned char const* p, std::size_t n) {
  static bool const kHasClmul = HasClmul();
  if (!kHasClmul || n < 64) return 0;
  std::size_t blocks = n & ~static_cast<std::size_t>(15);
  reg = FoldBlocks(reg, p, blocks);
  return blocks;
}

}  // namespace quembral::platform::core::checksum

#elif defined(__aarch64__) && defined(__ARM_FEATURE_CRC32)

#include <arm_acle.h>

namespace quembral::platform::core::checksum {

// The CRC32X/CRC32B instructions compute this very CRC on the bare register.
std::size_t Crc32Hardware(unsigned int& reg, unsigned char const* p, std::size_t n) {
  std::uint32_t r = reg;
  std::size_t left = n;
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t w;
    __builtin_memcpy(&w, p, sizeof w);
    r = __crc32d(r, w);
  }
  for (; left > 0; --left) r = __crc32b(r, *p++);
  reg = r;
  return n;
}

}  // namespace quembral::platform::core::checksum

#else

namespace quembral::platform::core::checksum {

std::size_t Crc32Hardware(unsigned int&, unsigned char const*, std::size_t) { return 0; }

}  // namespace quembral::platform::core::checksum

#endif
