// The AVX2 path of the UTF-8 to UTF-32 decoder. A block is taken by the
// vector path only when it is proved to parse as the scalar rules parse it:
// every lead byte is followed by exactly the continuation bytes its value
// announces, and no byte is 0xF8 or above (those differ between the four-
// and six-byte forms). The units are then the same bit fields the scalar
// rules assemble, overlong and surrogate forms included. Any other block
// goes through the scalar rules.
#include <cstdint>

#include "core/infrastructure/UTF8Codec.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quembral::platform::core::string::utf8 {

namespace {

// Sources shorter than this stay with the scalar rules.
constexpr unsigned long kVectorBytes = 320;

// Counts without a destination.
unsigned long decodeScalar(unsigned char const* s, unsigned long n, wchar_t* d, bool longForms) {
  if (d == nullptr) return longForms ? decode8To32<false, true>(s, n, d) : decode8To32<false, false>(s, n, d);
  return longForms ? decode8To32<true, true>(s, n, d) : decode8To32<true, false>(s, n, d);
}

#if defined(__x86_64__)

// For each 8-bit mask, the indexes of its set bits first.
struct PackTable {
  int32_t index[256][8];
  constexpr PackTable() : index() {
    for (int m = 0; m < 256; ++m) {
      int k = 0;
      for (int b = 0; b < 8; ++b)
        if (m >> b & 1) index[m][k++] = b;
      for (; k < 8; ++k) index[m][k] = 0;
    }
  }
};
constexpr PackTable kPack;

// Blocks smaller than this margin are left to the scalar rules: the
// packed stores write up to 24 units ahead, and the rest of the source (at
// least 24 sequences of at most 6 bytes) fills them before the end.
constexpr unsigned long kMargin = 160;
// Lead positions a proved block decodes: their sequences end within the 32
// proved bytes.
constexpr unsigned kBlock = 24;
// Sources from which the output (four bytes per ASCII byte) exceeds the
// last-level cache.
constexpr unsigned long kStreamBytes = 4ul << 20;

[[gnu::target("avx2")]] inline __m256i atLeast(__m256i v, int t) {
  return _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(static_cast<char>(t))), v);
}

// Whether the 32 bytes at p (a sequence start, with 3 bytes before it)
// parse as the vector path assumes; the bytes before p belong to finished
// sequences. *continuation gets the mask of the continuation bytes.
[[gnu::target("avx2")]] inline bool provedWellFormed(unsigned char const* p, uint32_t* continuation) {
  __m256i y = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p));
  __m256i y1 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p - 1));
  __m256i y2 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p - 2));
  __m256i y3 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p - 3));
  __m256i const all = _mm256_set1_epi8(-1);
  __m256i k1 = _mm256_insert_epi8(all, 0, 0);
  __m256i k2 = _mm256_insert_epi8(k1, 0, 1);
  __m256i k3 = _mm256_insert_epi8(k2, 0, 2);
  __m256i cont = _mm256_cmpeq_epi8(_mm256_and_si256(y, _mm256_set1_epi8(static_cast<char>(0xC0))),
                                   _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i expected = _mm256_or_si256(_mm256_and_si256(atLeast(y1, 0xC0), k1),
                                     _mm256_or_si256(_mm256_and_si256(atLeast(y2, 0xE0), k2),
                                                     _mm256_and_si256(atLeast(y3, 0xF0), k3)));
  __m256i bad = _mm256_or_si256(_mm256_xor_si256(expected, cont), atLeast(y, 0xF8));
  *continuation = static_cast<uint32_t>(_mm256_movemask_epi8(cont));
  return _mm256_movemask_epi8(bad) == 0;
}

// The units of the sequences that start among the 8 bytes at p, packed to
// the front and stored at d; answers how many.
[[gnu::target("avx2,popcnt")]] inline unsigned decodeEight(unsigned char const* p, unsigned leads, wchar_t* d) {
  __m256i bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p)));
  // Each lane holds the four bytes from its position on, lead byte lowest.
  __m256i w = _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6,  //
                                                          4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10));
  __m256i b0 = _mm256_and_si256(w, _mm256_set1_epi32(0xFF));
  __m256i c0 = _mm256_cmpgt_epi32(b0, _mm256_set1_epi32(0xBF));
  __m256i e0 = _mm256_cmpgt_epi32(b0, _mm256_set1_epi32(0xDF));
  __m256i f0 = _mm256_cmpgt_epi32(b0, _mm256_set1_epi32(0xEF));
  // Continuation bytes after the lead: 0 to 3.
  __m256i k = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_add_epi32(c0, _mm256_add_epi32(e0, f0)));
  // Lead payload masks 0x7F, 0x1F, 0x0F, 0x07.
  __m256i leadMask = _mm256_srlv_epi32(_mm256_set1_epi32(0x7F), _mm256_sub_epi32(k, c0));
  __m256i six = _mm256_set1_epi32(0x3F);
  __m256i value = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(b0, leadMask), 18),
                      _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(w, 8), six), 12)),
      _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(w, 16), six), 6),
                      _mm256_and_si256(_mm256_srli_epi32(w, 24), six)));
  // Drop the fields of bytes past the sequence: 6 bits per missing byte.
  __m256i shift = _mm256_sub_epi32(_mm256_set1_epi32(18), _mm256_mullo_epi32(k, _mm256_set1_epi32(6)));
  value = _mm256_srlv_epi32(value, shift);
  __m256i packed = _mm256_permutevar8x32_epi32(
      value, _mm256_loadu_si256(reinterpret_cast<__m256i const*>(kPack.index[leads])));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), packed);
  return static_cast<unsigned>(__builtin_popcount(leads));
}

// 32 ASCII bytes as units into two whole 64-byte lines at d.
[[gnu::target("avx2")]] inline void streamASCII(unsigned char const* p, wchar_t* d) {
  __m128i lo = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
  __m128i hi = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 16));
  auto* at = reinterpret_cast<__m256i*>(d);
  _mm256_stream_si256(at, _mm256_cvtepu8_epi32(lo));
  _mm256_stream_si256(at + 1, _mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8)));
  _mm256_stream_si256(at + 2, _mm256_cvtepu8_epi32(hi));
  _mm256_stream_si256(at + 3, _mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8)));
}

// Counts only when kWrite is false (d is then not used).
template <bool kLong, bool kWrite>
[[gnu::target("avx2,popcnt")]] unsigned long decodeAVX2(unsigned char const* s, unsigned long n, wchar_t* d) {
  unsigned long out = 0;
  unsigned long i = 0;
  // An output this far beyond the caches is written past them: streaming
  // its ASCII runs saves reading each line before it is overwritten.
  bool const stream = kWrite && n >= kStreamBytes && reinterpret_cast<uintptr_t>(d) % sizeof(wchar_t) == 0;
  while (i < 3 && i < n) decodeStep<kLong, kWrite>(s, n, d, i, out);
  while (i + kMargin <= n) {
    __m256i y = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + i));
    if (_mm256_movemask_epi8(y) == 0) {
      if (stream) {
        auto misaligned = reinterpret_cast<uintptr_t>(d + out) & 63u;
        if (misaligned != 0) {
          // ASCII units up to the next 64-byte line, to stream from it.
          for (auto k = (64u - misaligned) / sizeof(wchar_t); k > 0; --k) d[out++] = s[i++];
          continue;
        }
        // Whole 64-byte lines while the ASCII run lasts.
        do {
          streamASCII(s + i, d + out);
          i += 32;
          out += 32;
        } while (i + kMargin <= n && _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + i))) == 0);
        continue;
      }
      for (int k = 0; kWrite && k < 4; ++k) {
        __m256i units = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(s + i + 8 * k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + out + 8 * k), units);
      }
      i += 32;
      out += 32;
      continue;
    }
    uint32_t continuation;
    if (!provedWellFormed(s + i, &continuation)) {
      for (unsigned long until = i + 16; i < until;) decodeStep<kLong, kWrite>(s, n, d, i, out);
      continue;
    }
    uint32_t leads = ~continuation;
    if constexpr (kWrite) {
      for (unsigned k = 0; k < kBlock; k += 8) out += decodeEight(s + i + k, leads >> k & 0xFF, d + out);
    } else {
      out += static_cast<unsigned>(__builtin_popcount(leads & ((1u << kBlock) - 1)));
    }
    // The continuation bytes right after the block end the last sequence begun in it.
    i += kBlock + static_cast<unsigned>(__builtin_ctz(leads >> kBlock | 0x100u));
  }
  if (stream) _mm_sfence();
  while (i < n) decodeStep<kLong, kWrite>(s, n, d, i, out);
  return out;
}

bool detectAVX2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

#endif

}  // namespace

bool HasVectorDecoder() {
#if defined(__x86_64__)
  static bool const kAVX2 = detectAVX2();
  return kAVX2;
#else
  return false;
#endif
}

unsigned long DecodeTo32Vector(unsigned char const* s, unsigned long n, wchar_t* d, bool longForms) {
#if defined(__x86_64__)
  if (d == nullptr) return longForms ? decodeAVX2<true, false>(s, n, d) : decodeAVX2<false, false>(s, n, d);
  return longForms ? decodeAVX2<true, true>(s, n, d) : decodeAVX2<false, true>(s, n, d);
#else
  return decodeScalar(s, n, d, longForms);
#endif
}

unsigned long DecodeTo32(unsigned char const* s, unsigned long n, wchar_t* d, bool longForms) {
  if (n >= kVectorBytes && HasVectorDecoder()) return DecodeTo32Vector(s, n, d, longForms);
  return decodeScalar(s, n, d, longForms);
}

}  // namespace quembral::platform::core::string::utf8
