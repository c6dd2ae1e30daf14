/*
 * Compresses runs of 64-byte blocks into a running hash state with the CPU's SHA instructions.
 * Each compressor loads the caller's state words h into vectors in the lane order the instructions
 * expect, keeps them there for the whole run, and writes them back once after the last block. The
 * two getters at the end are the way in: they give a pointer only when CPUID reports the needed
 * extensions, and null otherwise or on other build targets, so null must be tested before calling.
 */
#include "core/crypto/infrastructure/kernel/Compression.h"
#include "core/crypto/infrastructure/kernel/ShaConstants.h"

// SHA-1 and SHA-256 compression through the x86-64 SHA extensions. Each
// group of four rounds is one sha1rnds4 or two sha256rnds2; the message
// schedule runs four words at a time through the msg1/msg2 instructions in a
// window of four vectors.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <cpuid.h>
#include <immintrin.h>

namespace quembral::platform::core::crypto::impl {

namespace {

// Enables the instruction sets for the marked functions only, so the detection code below still
// runs on a CPU without them.
#define ZNK_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

ZNK_SHA_TARGET void Sha256CompressShaNi(std::uint32_t* h, unsigned char const* blocks, std::size_t count) {
  // Reverses the bytes inside each 32-bit lane, so the big-endian message word W0 lands in lane 0.
  __m128i const byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
  // The instructions keep the state as ABEF and CDGH.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(h)), 0xB1);
  __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(h + 4)), 0x1B);
  // From low lane to high, tmp is B A D C and state1 is H G F E; this takes F E B A, and the blend
  // below H G D C.
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);

  for (; count > 0; --count, blocks += 64) {
    __m128i const save0 = state0;
    __m128i const save1 = state1;
    __m128i w[4];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      if (i < 4)
        w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(blocks + 16 * i)), byteSwap);
      __m128i const k = _mm_load_si128(reinterpret_cast<__m128i const*>(kSha256K + 4 * i));
      __m128i msg = _mm_add_epi32(w[i & 3], k);
      // Two rounds turn the old ABEF into the new CDGH, so only one vector is computed and the two
      // variables swap roles; the second call swaps them back.
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      if (i >= 3 && i <= 14) {
        // Finishes the words of group i + 1. For i = 3 the alignr yields W9 to W12, the t-7 terms
        // of W16 to W19. It must read w[(i - 1) & 3] before the msg1 step below overwrites it.
        __m128i const next = _mm_add_epi32(w[(i + 1) & 3], _mm_alignr_epi8(w[i & 3], w[(i - 1) & 3], 4));
        w[(i + 1) & 3] = _mm_sha256msg2_epu32(next, w[i & 3]);
      }
      // sha256rnds2 reads only the two low lanes, so the upper two round inputs move down.
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
      if (i >= 1 && i <= 12) w[(i - 1) & 3] = _mm_sha256msg1_epu32(w[(i - 1) & 3], w[i & 3]);
    }
    state0 = _mm_add_epi32(state0, save0);
    state1 = _mm_add_epi32(state1, save1);
  }

  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), state1);
}

ZNK_SHA_TARGET void Sha1CompressShaNi(std::uint32_t* h, unsigned char const* blocks, std::size_t count) {
  // Reverses all 16 bytes, unlike the SHA-256 mask: the SHA-1 instructions want the earliest word
  // in the highest lane.
  __m128i const byteSwap = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(h)), 0x1B);
  // E sits in the top lane above zeros, so adding w[0] in group 0 leaves W1 to W3 unchanged.
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);

  for (; count > 0; --count, blocks += 64) {
    __m128i const saveAbcd = abcd;
    __m128i const saveE = e0;
    __m128i e1;
    __m128i w[4];
    // Group g runs rounds 4g to 4g+3; E alternates between e0 and e1.
#pragma GCC unroll 20
    for (int g = 0; g < 20; ++g) {
      if (g < 4)
        w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(blocks + 16 * g)), byteSwap);
      __m128i& e = (g & 1) ? e1 : e0;
      __m128i& other = (g & 1) ? e0 : e1;
      // From group 1 on, e holds the state from before the previous group; sha1nexte rotates its A
      // by 30 to get the current E and adds it to the top word.
      e = g == 0 ? _mm_add_epi32(e, w[0]) : _mm_sha1nexte_epu32(e, w[g & 3]);
      other = abcd;
      // Last of three schedule steps: the words of group 4 get msg1 at g = 1, the xor at g = 2 and
      // msg2 here at g = 3, just before they are used.
      if (g >= 3 && g <= 18) w[(g + 1) & 3] = _mm_sha1msg2_epu32(w[(g + 1) & 3], w[g & 3]);
      switch (g / 5) {  // the immediate must be a constant
        case 0: abcd = _mm_sha1rnds4_epu32(abcd, e, 0); break;
        case 1: abcd = _mm_sha1rnds4_epu32(abcd, e, 1); break;
        case 2: abcd = _mm_sha1rnds4_epu32(abcd, e, 2); break;
        default: abcd = _mm_sha1rnds4_epu32(abcd, e, 3); break;
      }
      if (g >= 1 && g <= 16) w[(g - 1) & 3] = _mm_sha1msg1_epu32(w[(g - 1) & 3], w[g & 3]);
      if (g >= 2 && g <= 17) w[(g - 2) & 3] = _mm_xor_si128(w[(g - 2) & 3], w[g & 3]);
    }
    // Group 19 left the state from before it in e0, so this derives the final E and adds the saved
    // one, keeping the lower lanes zero for the next block.
    e0 = _mm_sha1nexte_epu32(e0, saveE);
    abcd = _mm_add_epi32(abcd, saveAbcd);
  }

  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef ZNK_SHA_TARGET

// CPUID leaf 7 EBX bit 29 (SHA); leaf 1 ECX bits 9 (SSSE3) and 19 (SSE4.1).
bool DetectShaExtensions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if ((c & (1u << 9)) == 0 || (c & (1u << 19)) == 0) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 29)) != 0;
}

bool ShaExtensionsPresent() {
  // The static runs CPUID once, on the first call; later calls reuse the answer.
  static bool const present = DetectShaExtensions();
  return present;
}

}  // namespace

tCompress32 Sha1CompressHardware() { return ShaExtensionsPresent() ? &Sha1CompressShaNi : nullptr; }
tCompress32 Sha256CompressHardware() { return ShaExtensionsPresent() ? &Sha256CompressShaNi : nullptr; }

}  // namespace quembral::platform::core::crypto::impl

#else

namespace quembral::platform::core::crypto::impl {

tCompress32 Sha1CompressHardware() { return nullptr; }
tCompress32 Sha256CompressHardware() { return nullptr; }

}  // namespace quembral::platform::core::crypto::impl

#endif
