// UTF-8 / UTF-16 / UTF-32 buffer codecs of StringAlgorithm.
//
// Each codec is one template over kWrite, instantiated once for counting and
// once for writing, so the two modes cannot disagree on the size. None of
// them validates: malformed sequences are converted by fixed bit rules. A
// multi-byte sequence cut short by the end of the source takes its missing
// continuation bytes as 0x80 (no payload bits) and never reads past the end;
// a high surrogate that is the last unit of the source stands for itself.
#include <znk/string/StringAlgorithm.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/infrastructure/UTF8Codec.h"

namespace quembral::platform::core::string {

namespace {

using namespace utf8;

// Where the next unit goes; the counting mode has no destination to offset.
template <bool kWrite, typename T>
inline T* at(T* d, unsigned long out) {
  return kWrite ? d + out : nullptr;
}

inline bool isHighSurrogate(uint32_t u) { return (u & 0xFC00u) == 0xD800u; }

inline uint32_t joinSurrogates(uint32_t first, uint32_t second) {
  return ((first - 0xD800u) << 10) + (second - 0xDC00u) + 0x10000u;
}

// Values from the UTF-16 side never exceed 0x111FFF, so four bytes suffice.
template <bool kWrite>
inline unsigned long putUTF8From16(uint32_t value, char* d) {
  unsigned long length = value < 0x80u ? 1 : (value < 0x800u ? 2 : (value < 0x10000u ? 3 : 4));
  if constexpr (kWrite) {
    for (unsigned long i = length - 1; i > 0; --i) {
      d[i] = static_cast<char>(0x80u | (value & 0x3Fu));
      value >>= 6;
    }
    d[0] = static_cast<char>(zFirstByteMark[length - 1] | value);
  }
  return length;
}

template <bool kWrite>
unsigned long encode16To8(unsigned short const* s, unsigned long n, char* d) {
  unsigned long out = 0;
  for (unsigned long i = 0; i < n; ++i) {
    uint32_t u = s[i];
    if (u < 0x80u) {
      if constexpr (kWrite) d[out] = static_cast<char>(u);
      ++out;
      continue;
    }
    if (isHighSurrogate(u) && i + 1 < n) u = joinSurrogates(u, s[++i]);
    out += putUTF8From16<kWrite>(u, at<kWrite>(d, out));
  }
  return out;
}

template <bool kWrite>
unsigned long encode32To8(wchar_t const* s, unsigned long n, char* d) {
  unsigned long out = 0;
  for (unsigned long i = 0; i < n; ++i) {
    uint32_t v = static_cast<uint32_t>(s[i]);
    if (v == 0) break;
    if (v < 0x80u) {
      if constexpr (kWrite) d[out] = static_cast<char>(v);
      ++out;
      continue;
    }
    out += putUTF8From32<kWrite>(v, at<kWrite>(d, out));
  }
  return out;
}

// Answers UTF-16 units.
template <bool kWrite>
unsigned long decode8To16(unsigned char const* s, unsigned long n, unsigned short* d) {
  unsigned long out = 0;
  unsigned long i = 0;
  while (i < n) {
    unsigned char lead = s[i];
    if (lead < 0x80) {
      if constexpr (kWrite) d[out] = lead;
      ++out;
      ++i;
      continue;
    }
    int32_t value = decodeSequence16(s, i, n, &i);
    out += putUTF16<kWrite>(value, at<kWrite>(d, out));
  }
  return out;
}

template <bool kWrite>
unsigned long utf16To32(unsigned short const* s, unsigned long n, wchar_t* d) {
  unsigned long out = 0;
  for (unsigned long i = 0; i < n; ++i) {
    uint32_t u = s[i];
    if (isHighSurrogate(u) && i + 1 < n) u = joinSurrogates(u, s[++i]);
    if constexpr (kWrite) d[out] = static_cast<wchar_t>(u);
    ++out;
  }
  return out;
}

template <bool kWrite>
unsigned long utf32To16(wchar_t const* s, unsigned long n, unsigned short* d) {
  unsigned long out = 0;
  for (unsigned long i = 0; i < n; ++i) out += putUTF16<kWrite>(static_cast<int32_t>(s[i]), at<kWrite>(d, out));
  return out;
}

// Runs one codec in the mode the destination asks for and terminates the
// output with one zero unit. Answers output units.
template <typename Out, typename Codec>
unsigned long convert(Out* destination, Codec codec) {
  if (destination == nullptr) return codec(std::false_type{});
  unsigned long units = codec(std::true_type{});
  destination[units] = 0;
  return units;
}

} // namespace

unsigned long StringAlgorithm::EncodeUTF8(unsigned short const* source, unsigned long length,
                                          char* destination, unsigned long) {
  unsigned long n = source ? length / 2 : 0;
  return convert(destination, [&](auto write) { return encode16To8<decltype(write)::value>(source, n, destination); });
}

unsigned long StringAlgorithm::EncodeUTF8(wchar_t const* source, unsigned long length,
                                          char* destination, unsigned long) {
  unsigned long n = source ? length / 4 : 0;
  return convert(destination, [&](auto write) { return encode32To8<decltype(write)::value>(source, n, destination); });
}

unsigned long StringAlgorithm::DecodeUTF8(char const* source, unsigned long length,
                                          unsigned short* destination, unsigned long) {
  auto const* s = reinterpret_cast<unsigned char const*>(source);
  unsigned long n = source ? length : 0;
  return 2 * convert(destination, [&](auto write) { return decode8To16<decltype(write)::value>(s, n, destination); });
}

unsigned long StringAlgorithm::DecodeUTF8(char const* source, unsigned long length,
                                          wchar_t* destination, unsigned long) {
  auto const* s = reinterpret_cast<unsigned char const*>(source);
  unsigned long n = source ? length : 0;
  // DecodeTo32 counts by itself when there is no destination.
  return 4 * convert(destination, [&](auto) { return DecodeTo32(s, n, destination, false); });
}

unsigned long StringAlgorithm::UTF16_To_UTF32(unsigned short const* source, unsigned long length,
                                              wchar_t* destination, unsigned long) {
  unsigned long n = source ? length / 2 : 0;
  return 4 * convert(destination, [&](auto write) { return utf16To32<decltype(write)::value>(source, n, destination); });
}

unsigned long StringAlgorithm::UTF32_To_UTF16(wchar_t const* source, unsigned long length,
                                              unsigned short* destination, unsigned long) {
  unsigned long n = source ? length / 4 : 0;
  return 2 * convert(destination, [&](auto write) { return utf32To16<decltype(write)::value>(source, n, destination); });
}

} // namespace quembral::platform::core::string
