// Base64 (standard alphabet, "=" padding) with fit tests against the capacity;
// the legacy codecs share it, with their alternative alphabet too.
#include <znk/string/StringAlgorithm.h>

#include <cstdint>
#include <cstring>

#include "core/infrastructure/Base64Codec.h"

namespace quembral::platform::core::string {

namespace base64 {

namespace {

// By alphabet: the standard one and the alternative one ("_" for "/").
constexpr char const* kzBase64Digits[2] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+_"};

constexpr int8_t kNotBase64 = -1;

struct DecodeTable {
  int8_t value[256];
  // The value pre-shifted to its place in a group of four characters, with
  // bit 31 set for characters outside the alphabet.
  uint32_t shifted[4][256];
  constexpr explicit DecodeTable(char const* digits) : value(), shifted() {
    for (auto& v : value) v = kNotBase64;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(digits[i])] = static_cast<int8_t>(i);
    for (int c = 0; c < 256; ++c) {
      for (int k = 0; k < 4; ++k) {
        shifted[k][c] = value[c] < 0 ? 0x80000000u : static_cast<uint32_t>(value[c]) << (18 - 6 * k);
      }
    }
  }
};
constexpr DecodeTable kDecode[2] = {DecodeTable(kzBase64Digits[0]), DecodeTable(kzBase64Digits[1])};

// Two characters for every 12-bit value, so a group takes two lookups.
struct EncodeTable {
  char pair[4096][2];
  constexpr explicit EncodeTable(char const* digits) : pair() {
    for (int v = 0; v < 4096; ++v) {
      pair[v][0] = digits[v >> 6];
      pair[v][1] = digits[v & 0x3F];
    }
  }
};
constexpr EncodeTable kEncodeTables[2] = {EncodeTable(kzBase64Digits[0]), EncodeTable(kzBase64Digits[1])};

inline void encodeGroup(EncodeTable const& table, unsigned char const* s, char* d) {
  uint32_t v = uint32_t{s[0]} << 16 | uint32_t{s[1]} << 8 | s[2];
  char out[4] = {table.pair[v >> 12][0], table.pair[v >> 12][1], table.pair[v & 0xFFF][0],
                 table.pair[v & 0xFFF][1]};
  std::memcpy(d, out, 4);
}

// Two groups (six bytes) at a time: four lookups and one store.
inline void encodeTwoGroups(EncodeTable const& table, unsigned char const* s, char* d) {
  uint64_t x = 0;
  for (int j = 0; j < 6; ++j) x = x << 8 | s[j];
  auto a = static_cast<uint32_t>(x >> 36), b = static_cast<uint32_t>(x >> 24) & 0xFFF;
  auto c = static_cast<uint32_t>(x >> 12) & 0xFFF, e = static_cast<uint32_t>(x) & 0xFFF;
  char out[8] = {table.pair[a][0], table.pair[a][1], table.pair[b][0], table.pair[b][1],
                 table.pair[c][0], table.pair[c][1], table.pair[e][0], table.pair[e][1]};
  std::memcpy(d, out, 8);
}


// Places the 6 bits of character i at bit 6 * i of the zero-filled output;
// answers false when a byte it touches lies at or beyond the capacity.
inline bool placeSextet(unsigned long i, uint32_t v, unsigned char* d, unsigned long capacity) {
  unsigned long bit = 6 * i;
  unsigned long at = bit / 8;
  unsigned offset = static_cast<unsigned>(bit % 8);
  unsigned long last = offset <= 2 ? at : at + 1;
  if (last >= capacity) return false;
  switch (offset) {
    case 0: d[at] |= static_cast<unsigned char>(v << 2); break;
    case 2: d[at] |= static_cast<unsigned char>(v); break;
    case 4:
      d[at] |= static_cast<unsigned char>(v >> 2);
      d[at + 1] |= static_cast<unsigned char>(v << 6);
      break;
    default:
      d[at] |= static_cast<unsigned char>(v >> 4);
      d[at + 1] |= static_cast<unsigned char>(v << 4);
      break;
  }
  return true;
}

// The three bytes of a group's 24-bit value, most significant first, and a
// zero byte after them, as one store.
inline void storeGroupAndZero(uint32_t v, unsigned char* q) {
  uint32_t word = v << 8;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap32(word);
#endif
  std::memcpy(q, &word, 4);
}

inline uint32_t groupValue(DecodeTable const& table, unsigned char const* p) {
  auto const& t = table.shifted;
  return t[0][p[0]] | t[1][p[1]] | t[2][p[2]] | t[3][p[3]];
}

// Whole groups of four alphabet characters that fit the capacity; answers
// how many characters were taken. Every byte of the destination up to the
// capacity ends up written: the groups' bytes, then zeros.
unsigned long decodeGroups(DecodeTable const& table, unsigned char const* s, unsigned long length, unsigned char* d, unsigned long capacity) {
  unsigned long groups = length / 4;
  unsigned long g = 0;
  if (d == nullptr) {
    while (g < groups && !(groupValue(table, s + 4 * g) & 0x80000000u)) ++g;
    return 4 * g;
  }
  // Group g writes bytes 3g to 3g + 2.
  if (capacity / 3 < groups) groups = capacity / 3;
  // While a fourth byte fits, a group is one four-byte store whose last byte
  // is zero and is overwritten by the next group.
  unsigned long wide = capacity >= 4 ? (capacity - 1) / 3 : 0;
  if (wide > groups) wide = groups;
  uint32_t v = 0;
  for (; g < wide; ++g) {
    v = groupValue(table, s + 4 * g);
    if (v & 0x80000000u) break;
    storeGroupAndZero(v, d + 3 * g);
  }
  // The last group when no fourth byte fits after it.
  if (g == wide && g < groups && !((v = groupValue(table, s + 4 * g)) & 0x80000000u)) {
    unsigned char* q = d + 3 * g++;
    q[0] = static_cast<unsigned char>(v >> 16);
    q[1] = static_cast<unsigned char>(v >> 8);
    q[2] = static_cast<unsigned char>(v);
  }
  std::memset(d + 3 * g, 0, capacity - 3 * g);
  return 4 * g;
}

// Whole groups of 3 bytes to 4 characters each.
void encodeGroups(teAlphabet alphabet, unsigned char const* s, unsigned long groups, char* d) {
  EncodeTable const& table = kEncodeTables[alphabet];
  unsigned long k = 0;
  for (; k + 2 <= groups; k += 2) encodeTwoGroups(table, s + 3 * k, d + 4 * k);
  for (; k < groups; ++k) encodeGroup(table, s + 3 * k, d + 4 * k);
}

// A tail of 1 or 2 bytes: 2 or 3 characters, padded with "=" to 4 when pad
// is set.
void encodeTail(teAlphabet alphabet, unsigned char const* s, unsigned long rest, char* d, bool pad) {
  char const* digits = kzBase64Digits[alphabet];
  uint32_t v = uint32_t{s[0]} << 16 | (rest > 1 ? uint32_t{s[1]} << 8 : 0u);
  d[0] = digits[v >> 18];
  d[1] = digits[(v >> 12) & 0x3F];
  if (rest > 1) d[2] = digits[(v >> 6) & 0x3F];
  if (!pad) return;
  if (rest == 1) d[2] = '=';
  d[3] = '=';
}

} // namespace

unsigned long Encode(teAlphabet alphabet, unsigned char const* s, unsigned long length, char* d,
                     unsigned long capacity, bool pad, teEncoded* result) {
  unsigned long groups = length / 3;
  unsigned long rest = length % 3;
  unsigned long size = 4 * groups + (rest == 0 ? 0 : (pad ? 4 : rest + 1));
  *result = eWritten;
  if (d == nullptr) return size;
  unsigned long fitting = capacity / 4 < groups ? capacity / 4 : groups;
  encodeGroups(alphabet, s, fitting, d);
  if (fitting < groups) {
    *result = eGroupsShort;
  } else if (rest != 0) {
    if (size > capacity) *result = eTailShort;
    else encodeTail(alphabet, s + 3 * groups, rest, d + 4 * groups, pad);
  }
  return size;
}

bool InAlphabet(teAlphabet alphabet, unsigned char c) { return kDecode[alphabet].value[c] != kNotBase64; }

unsigned long Decode(teAlphabet alphabet, unsigned char const* s, unsigned long length, unsigned char* d,
                     unsigned long capacity, bool* fits) {
  DecodeTable const& table = kDecode[alphabet];
  *fits = true;
  unsigned long i = decodeGroups(table, s, length, d, capacity);
  for (; i < length; ++i) {
    int32_t v = table.value[s[i]];
    if (v == kNotBase64) break;
    if (d != nullptr && !placeSextet(i, static_cast<uint32_t>(v), d, capacity)) {
      *fits = false;
      break;
    }
  }
  return i;
}

} // namespace base64

unsigned long StringAlgorithm::EncodeBase64(void const* source, unsigned long length,
                                            void* destination, unsigned long capacity) {
  if (source == nullptr) return 0;
  base64::teEncoded result;
  unsigned long size = base64::Encode(base64::eStandard, static_cast<unsigned char const*>(source), length,
                                      static_cast<char*>(destination), capacity, true, &result);
  return result == base64::eWritten ? size : 0;
}

// The answer is the number of whole bytes the decoded characters make
// (6 bits each, rounded down), so well-formed text answers its decoded
// length whether it ends at a pad, a terminator, a newline or the length.
unsigned long StringAlgorithm::DecodeBase64(void const* source, unsigned long length,
                                            void* destination, unsigned long capacity) {
  auto const* s = static_cast<unsigned char const*>(source);
  auto* d = static_cast<unsigned char*>(destination);
  if (length == 0 || s == nullptr || !base64::InAlphabet(base64::eStandard, s[0])) {
    if (d != nullptr) std::memset(d, 0, capacity);
    return length == 0 || s == nullptr ? 0 : ~0UL;
  }
  bool fits;
  unsigned long i = base64::Decode(base64::eStandard, s, length, d, capacity, &fits);
  return fits ? base64::WholeBytes(i) : 0;
}

} // namespace quembral::platform::core::string
