#pragma once

// The UTF-8 forms shared by StringAlgorithm and the legacy string codecs:
// bit tables, the sequence assembler and the UTF-8 to UTF-32 decoder. None
// of them validates; a sequence cut short by the end of the source takes
// its missing continuation bytes as 0x80 (no payload bits) and nothing is
// read past the end.

#include <cstdint>
#include <cstring>

namespace quembral::platform::core::string::utf8 {

// Lead-byte marks of the UTF-16 encoder, by sequence length minus one.
constexpr uint16_t zFirstByteMark[4] = {0x00, 0xC0, 0xE0, 0xF0};
// Lead and continuation marks folded out of a value accumulated as
// value * 64 + byte, by number of continuation bytes.
constexpr uint32_t offsetsFromUTF8[4] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u};

constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t load64(unsigned char const* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Continuation bytes a lead byte from 0x80 announces; continuation bytes
// themselves are not looked at. kLong: leads from 0xF8 take the five- and
// six-byte forms of the original UTF-8 definition instead of four bytes.
template <bool kLong = false>
constexpr unsigned continuationCount(unsigned char lead) {
  if (lead < 0xE0) return 1u;
  if (lead < 0xF0) return 2u;
  if (!kLong || lead < 0xF8) return 3u;
  return lead < 0xFC ? 4u : 5u;
}

inline unsigned char byteAt(unsigned char const* s, unsigned long i, unsigned long n) {
  return i < n ? s[i] : static_cast<unsigned char>(0x80);
}

// The bit fields of one sequence of k continuation bytes; b(j) fetches byte j.
template <typename Fetch>
inline uint32_t assemble32(uint32_t lead, unsigned k, Fetch b) {
  uint32_t b1 = b(1) & 0x3Fu;
  if (k == 1) return (lead & 0x1Fu) << 6 | b1;
  uint32_t b2 = b(2) & 0x3Fu;
  if (k == 2) return (lead & 0x0Fu) << 12 | b1 << 6 | b2;
  uint32_t b3 = b(3) & 0x3Fu;
  if (k == 3) return (lead & 0x07u) << 18 | b1 << 12 | b2 << 6 | b3;
  uint32_t b4 = b(4) & 0x3Fu;
  if (k == 4) return (lead & 0x03u) << 24 | b1 << 18 | b2 << 12 | b3 << 6 | b4;
  uint32_t b5 = b(5) & 0x3Fu;
  return (lead & 0x03u) << 30 | b1 << 24 | b2 << 18 | b3 << 12 | b4 << 6 | b5;
}

// One sequence whose lead (from 0x80) is s[i]; *next is where the next one
// starts (may lie beyond n for a cut sequence).
template <bool kLong>
inline uint32_t decodeSequence(unsigned char const* s, unsigned long i, unsigned long n, unsigned long* next) {
  constexpr unsigned long kMax = kLong ? 6 : 4;
  unsigned char lead = s[i];
  unsigned k = continuationCount<kLong>(lead);
  *next = i + k + 1;
  return i + kMax <= n ? assemble32(lead, k, [&](unsigned j) { return s[i + j]; })
                       : assemble32(lead, k, [&](unsigned j) { return byteAt(s, i + j, n); });
}

// One UTF-32 unit from the byte or sequence at s[i], counted or written.
template <bool kLong, bool kWrite>
inline void decodeStep(unsigned char const* s, unsigned long n, wchar_t* d, unsigned long& i, unsigned long& out) {
  unsigned char lead = s[i];
  auto value = static_cast<wchar_t>(lead < 0x80 ? (++i, lead) : decodeSequence<kLong>(s, i, n, &i));
  if constexpr (kWrite) d[out] = value;
  ++out;
}

// Answers UTF-32 units. Runs of ASCII are taken eight bytes at a time.
template <bool kWrite, bool kLong = false>
unsigned long decode8To32(unsigned char const* s, unsigned long n, wchar_t* d) {
  unsigned long out = 0;
  unsigned long i = 0;
  while (i < n) {
    if (s[i] < 0x80 && i + 8 <= n && (load64(s + i) & kHighBits) == 0) {
      if constexpr (kWrite) {
        for (unsigned j = 0; j < 8; ++j) d[out + j] = s[i + j];
      }
      out += 8;
      i += 8;
      continue;
    }
    decodeStep<kLong, kWrite>(s, n, d, i, out);
  }
  return out;
}

// The six-byte forms of the original UTF-8 definition cover every 32-bit value.
inline unsigned long utf8Length32(uint32_t v) {
  if (v < 0x80u) return 1;
  if (v < 0x800u) return 2;
  if (v < 0x10000u) return 3;
  if (v < 0x200000u) return 4;
  if (v < 0x4000000u) return 5;
  return 6;
}

template <bool kWrite>
inline unsigned long putUTF8From32(uint32_t v, char* d) {
  static constexpr unsigned char kLead[7] = {0, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  unsigned long length = utf8Length32(v);
  if constexpr (kWrite) {
    for (unsigned long i = length - 1; i > 0; --i) {
      d[i] = static_cast<char>(0x80u | (v & 0x3Fu));
      v >>= 6;
    }
    d[0] = static_cast<char>(kLead[length] | v);
  }
  return length;
}

// UTF-16 units of one value: one unit below 0x10000 (signed), else a pair.
template <bool kWrite>
inline unsigned long putUTF16(int32_t value, unsigned short* d) {
  if (value < 0x10000) {
    if constexpr (kWrite) d[0] = static_cast<unsigned short>(value);
    return 1;
  }
  if constexpr (kWrite) {
    uint32_t v = static_cast<uint32_t>(value);
    d[0] = static_cast<unsigned short>(0xD800u + ((v - 0x10000u) >> 10));
    d[1] = static_cast<unsigned short>(0xDC00u | (v & 0x3FFu));
  }
  return 2;
}

// One sequence of the UTF-16 decoder whose lead (from 0x80) is s[i]: the
// value accumulated bytewise, for well-formed input the code point.
inline int32_t decodeSequence16(unsigned char const* s, unsigned long i, unsigned long n, unsigned long* next) {
  unsigned k = continuationCount(s[i]);
  int32_t value = s[i];
  for (unsigned j = 1; j <= k; ++j) value = value * 64 + byteAt(s, i + j, n);
  *next = i + k + 1;
  return value - static_cast<int32_t>(offsetsFromUTF8[k]);
}

}  // namespace quembral::platform::core::string::utf8

namespace quembral::platform::core::string::utf8 {

// The units of decode8To32<true, kLong> written into d (counted only when d
// is null), through the vector path where the processor has one. The
// vector path writes up to 24 units ahead of its output, so d must hold
// every unit the source gives; the terminator is not written.
unsigned long DecodeTo32(unsigned char const* s, unsigned long n, wchar_t* d, bool longForms);
// Whether the vector path runs on this processor, and the path itself
// (for the tests that compare it with the scalar one).
bool HasVectorDecoder();
unsigned long DecodeTo32Vector(unsigned char const* s, unsigned long n, wchar_t* d, bool longForms);

}  // namespace quembral::platform::core::string::utf8
