/*
 * Hashes a key twice in one pass over its bytes, giving the pair that DoubleHashingTable uses in
 * place of the key. Whole groups of four bytes feed both hashes, then a tail of one to three bytes
 * does, and only such a tail sends the second hash through Avalanche.
 */
#include "core/io/infrastructure/DoubleHashingTable.h"

namespace quembral::platform::core {

namespace {

constexpr unsigned long kFnvBasis = 0x811c9dc5ul;
constexpr unsigned long kFnvPrime = 0x01000193ul;

unsigned long Fnv(unsigned long h, unsigned char b) noexcept { return (h ^ b) * kFnvPrime; }

unsigned long Pair(unsigned char const* p) noexcept { return p[0] + 256ul * p[1]; }

// The last mixing of the second hash, after a tail of 1 to 3 bytes.
unsigned long Avalanche(unsigned long s) noexcept {
  s ^= s << 3;
  s += s >> 5;
  s ^= s << 4;
  s += s >> 17;
  s ^= s << 25;
  s += s >> 6;
  return s;
}

}  // namespace

tHash DoubleHash(unsigned char const* key, unsigned long length) noexcept {
  unsigned long first = kFnvBasis;
  unsigned long second = length;
  unsigned char const* p = key;
  for (unsigned long groups = length / 4; groups > 0; --groups, p += 4) {
    for (int i = 0; i < 4; ++i) first = Fnv(first, p[i]);
    unsigned long const h = second + Pair(p);
    // Only the first use of h is cut to 32 bits; h << 16 keeps higher bits, so narrower arithmetic
    // would change the hash.
    unsigned long const t = (h & 0xFFFFFFFFul) ^ (Pair(p + 2) << 11) ^ (h << 16);
    second = t + (t >> 11);
  }
  unsigned long const rest = length % 4;
  // A length of 0 also ends here, with kFnvBasis and 0, and key is not read.
  if (rest == 0) return tHash{first, second};
  for (unsigned long i = 0; i < rest; ++i) first = Fnv(first, p[i]);
  unsigned long h;
  switch (rest) {
    case 1:
      h = second + p[0];
      h ^= h << 10;
      second = h + (h >> 1);
      break;
    case 2:
      h = second + Pair(p);
      h ^= h << 11;
      second = h + (h >> 17);
      break;
    default:
      h = second + Pair(p);
      h ^= h << 16;
      h ^= static_cast<unsigned long>(p[2]) << 18;
      second = h + (h >> 11);
      break;
  }
  return tHash{first, Avalanche(second)};
}

}  // namespace quembral::platform::core
