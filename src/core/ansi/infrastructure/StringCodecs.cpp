// The static codecs of the legacy string and its UTF-8 readers. They share
// StringAlgorithm's forms where the output is the same; unlike it, a full
// destination or a bad argument is reported and thrown, never answered 0.
#include <znk/string/String.h>
#include <znk/string/StringAlgorithm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

#include "core/infrastructure/Base64Codec.h"
#include "core/infrastructure/Report.h"
#include "core/infrastructure/UTF8Codec.h"
#include "core/infrastructure/XmlEntity.h"

namespace quembral::platform::core::ZNKCore {

namespace {

using string::StringAlgorithm;
namespace utf8 = string::utf8;
namespace base64 = string::base64;

char const kSource[] = "src/core/ansi/infrastructure/String";

[[noreturn]] void fail(wchar_t const* message, char const* function, unsigned int line) {
  ZNK_THROW_AT(Exception, message, function, kSource, line);
}

// ---- UTF-8

// Throw sites of the encoders by form size (1 to 6 bytes).
constexpr unsigned int kWideTooSmall[7] = {0, 1455, 1442, 1428, 1410, 1394, 1377};
constexpr unsigned int kShortTooSmall[4] = {0, 1277, 1289, 1302};

// Writes value v of `size` bytes when it fits with its terminator.
inline void putChecked(uint32_t v, unsigned long size, char* d, unsigned long out, unsigned long capacity,
                       unsigned int line) {
  if (d == nullptr) return;
  if (out + size + 1 > capacity) fail(L"Buffer too small", "EncodeUTF8", line);
  utf8::putUTF8From32<true>(v, d + out);
}

// The terminator: an empty output needs room for it too.
inline void terminate(char* d, unsigned long out, unsigned long capacity, unsigned int line) {
  if (d == nullptr) return;
  if (out + 1 > capacity) fail(L"Buffer too small", "EncodeUTF8", line);
  d[out] = 0;
}

// Whether no unit has its top bit set (units after a zero unit count too:
// a false answer only sends the text through the checked loop).
bool encodable(wchar_t const* s, unsigned long n) {
  uint32_t bits = 0;
  for (unsigned long i = 0; i < n; ++i) bits |= static_cast<uint32_t>(s[i]);
  return (bits & 0x80000000u) == 0;
}

// Wide output of the UTF-8 decoder when the capacity is known to hold every
// unit the source can give (one per byte) and the terminator.
unsigned long decodeUnchecked(unsigned char const* s, unsigned long n, wchar_t* d) {
  unsigned long out = utf8::DecodeTo32(s, n, d, true);
  d[out] = 0;
  return out;
}

// ---- XML

constexpr char kHex[] = "0123456789ABCDEF";

// "&#x" and the hex digits of v, width digits at least, and ";"; answers
// the units written (counting only without d).
template <typename Unit>
unsigned long numericReference(uint32_t v, unsigned width, Unit* d) {
  unsigned digits = 1;
  while (digits < 8 && (v >> (4 * digits)) != 0) ++digits;
  if (digits < width) digits = width;
  if (d != nullptr) {
    d[0] = '&';
    d[1] = '#';
    d[2] = 'x';
    for (unsigned i = 0; i < digits; ++i) d[3 + i] = static_cast<Unit>(kHex[(v >> (4 * (digits - 1 - i))) & 0xF]);
    d[3 + digits] = ';';
  }
  return digits + 4;
}

template <typename Unit>
unsigned long copyEntity(wchar_t const* entity, Unit* d) {
  unsigned long n = std::wcslen(entity);
  if (d != nullptr)
    for (unsigned long i = 0; i < n; ++i) d[i] = static_cast<Unit>(entity[i]);
  return n;
}

// Throw sites of the byte escaper's named escapes and of the wide escaper's.
unsigned int narrowEntityLine(unsigned char c) {
  switch (c) {
    case '"': return 2058;
    case '&': return 2042;
    case '\'': return 2075;
    case '<': return 2012;
    default: return 2027;
  }
}

unsigned int wideEntityLine(wchar_t c) {
  switch (c) {
    case L'\n': return 2316;
    case L'\r': return 2332;
    case L'"': return 2282;
    case L'&': return 2266;
    case L'\'': return 2299;
    case L'<': return 2236;
    case L'>': return 2251;
    default: return 2348;
  }
}

inline bool isHighSurrogate(uint32_t v) { return v >= 0xD800u && v <= 0xDBFFu; }
inline bool isLowSurrogate(uint32_t v) { return v >= 0xDC00u && v <= 0xDFFFu; }

inline int hexDigit(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// The reference at s[i] == '&' within n units: its value and length, or
// false when it is none of "&#x" hex digits ";" (the value fitting a unit
// of maxValue) and the five names.
template <typename Unit>
bool readReference(Unit const* s, unsigned long i, unsigned long n, uint64_t maxValue, uint32_t* value,
                   unsigned long* size) {
  static constexpr struct {
    char const* name;
    char value;
  } kNames[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}, {"&apos;", '\''}};
  unsigned long rest = n - i;
  if (rest >= 3 && s[i + 1] == '#' && s[i + 2] == 'x') {
    uint64_t v = 0;
    unsigned long j = i + 3;
    for (int digit; j < n && (digit = hexDigit(static_cast<uint32_t>(s[j]))) >= 0; ++j) {
      v = v * 16 + static_cast<unsigned>(digit);
      if (v > maxValue) return false;
    }
    if (j == i + 3 || j >= n || s[j] != ';') return false;
    *value = static_cast<uint32_t>(v);
    *size = j + 1 - i;
    return true;
  }
  for (auto const& entry : kNames) {
    unsigned long m = std::strlen(entry.name);
    unsigned long k = 0;
    while (k < m && k < rest && static_cast<uint32_t>(s[i + k]) == static_cast<unsigned char>(entry.name[k])) ++k;
    if (k == m) {
      *value = static_cast<unsigned char>(entry.value);
      *size = m;
      return true;
    }
  }
  return false;
}

template <typename Unit>
unsigned long decodeXML(Unit const* s, unsigned long n, Unit* d, unsigned long capacity, unsigned int tooSmall,
                        unsigned int invalid) {
  uint64_t const maxValue = sizeof(Unit) == 1 ? 0xFFu : 0xFFFFFFFFu;
  unsigned long out = 0;
  unsigned long i = 0;
  while (i < n) {
    if ((out + 1) * sizeof(Unit) > capacity) fail(L"Output buffer too small", "DecodeXML", tooSmall);
    uint32_t value = static_cast<uint32_t>(s[i]);
    unsigned long size = 1;
    if (s[i] == '&' && !readReference(s, i, n, maxValue, &value, &size))
      fail(L"Invalid XML encoding", "DecodeXML", invalid);
    d[out++] = static_cast<Unit>(value);
    i += size;
  }
  d[out] = 0;
  return out * sizeof(Unit);
}

// ---- numbers

template <typename Unit>
double stringToDouble(Unit const* text) {
  if (text == nullptr) return 0;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  auto digit = [](Unit c) { return c >= '0' && c <= '9'; };
  double integer = 0, numerator = 0, divisor = 1;
  int exponent = 0;
  bool negativeExponent = false;
  enum { eInteger, eFraction, eExponent } phase = eInteger;
  for (; *text != 0; ++text) {
    Unit c = *text;
    if (c == 'e' || c == 'E') {
      if (phase == eExponent) continue;
      phase = eExponent;
      if (text[1] == '+' || text[1] == '-') negativeExponent = *++text == '-';
      continue;
    }
    if (!digit(c)) {
      if (phase != eInteger) break;
      phase = eFraction;
      continue;
    }
    int d = static_cast<int>(c - '0');
    if (phase == eInteger) {
      integer = integer * 10 + d;
    } else if (phase == eFraction) {
      numerator = numerator * 10 + d;
      divisor *= 10;
    } else if (exponent < 1000) {
      // Past 1000 steps every double has reached 0 or infinity.
      exponent = exponent * 10 + d;
      if (exponent > 1000) exponent = 1000;
    }
  }
  double value = integer + numerator / divisor;
  for (int k = 0; k < exponent; ++k) value = negativeExponent ? value / 10 : value * 10;
  return negative ? -value : value;
}

inline int limitedPrecision(short precision) { return precision > 17 ? 17 : precision; }

int formatDouble(wchar_t* buffer, unsigned long size, double value, short precision, short width) {
  int p = limitedPrecision(precision);
  return width == -1 ? std::swprintf(buffer, size, L"%.*G", p, value)
                     : std::swprintf(buffer, size, L"%*.*f", static_cast<int>(width), p, value);
}

}  // namespace

// ---- UTF-8

// A destination with room for six bytes a unit needs no test per unit:
// StringAlgorithm then writes the same bytes once no unit is refused.
unsigned long String::EncodeUTF8(wchar_t const* source, unsigned long length, char* destination,
                                 unsigned long capacity) {
  unsigned long n = source ? length / sizeof(wchar_t) : 0;
  if ((destination == nullptr || (capacity > 0 && n <= (capacity - 1) / 6)) && encodable(source, n))
    return StringAlgorithm::EncodeUTF8(source, n * sizeof(wchar_t), destination, capacity);
  unsigned long out = 0;
  for (unsigned long i = 0; i < n && source[i] != 0; ++i) {
    auto v = static_cast<uint32_t>(source[i]);
    if (v >> 24 >= 0xD8) fail(L"Unicode surrogate pairs not yet supported", "EncodeUTF8", 1367);
    if (v >> 24 >= 0x80) fail(L"Not a valid Unicode string", "EncodeUTF8", 1371);
    unsigned long size = utf8::utf8Length32(v);
    putChecked(v, size, destination, out, capacity, kWideTooSmall[size]);
    out += size;
  }
  terminate(destination, out, capacity, kWideTooSmall[1]);
  return out;
}

// Surrogates are not paired: each is written in three bytes by itself.
unsigned long String::EncodeUTF8(unsigned short const* source, unsigned long length, char* destination,
                                 unsigned long capacity) {
  unsigned long n = source ? length / sizeof(unsigned short) : 0;
  unsigned long out = 0;
  for (unsigned long i = 0; i < n && source[i] != 0; ++i) {
    unsigned long size = utf8::utf8Length32(source[i]);
    putChecked(source[i], size, destination, out, capacity, kShortTooSmall[size]);
    out += size;
  }
  terminate(destination, out, capacity, kShortTooSmall[1]);
  return out;
}

// Leads from 0xF8 take the five- and six-byte forms. Each character must fit
// with the terminator after it.
unsigned long String::DecodeUTF8(char const* source, unsigned long length, wchar_t* destination,
                                 unsigned long capacity) {
  auto const* s = reinterpret_cast<unsigned char const*>(source);
  unsigned long n = source ? length : 0;
  if (destination != nullptr && n < capacity / sizeof(wchar_t)) return 4 * decodeUnchecked(s, n, destination);
  unsigned long out = 0;
  unsigned long i = 0;
  while (i < n) {
    if (destination == nullptr || (out + 2) * sizeof(wchar_t) > capacity) fail(L"Buffer too small.", "DecodeUTF8", 1588);
    uint32_t value = s[i] < 0x80 ? s[i++] : utf8::decodeSequence<true>(s, i, n, &i);
    destination[out++] = static_cast<wchar_t>(value);
  }
  if (destination == nullptr || (out + 1) * sizeof(wchar_t) > capacity) fail(L"Buffer too small.", "DecodeUTF8", 1588);
  destination[out] = 0;
  return out * sizeof(wchar_t);
}

// Two- and three-byte forms are assembled from their bit fields, as the wide
// decoder does, whatever the continuation bytes' top bits; leads from 0xF0
// take StringAlgorithm's four-byte form and give a surrogate pair, written
// whole.
unsigned long String::DecodeUTF8(char const* source, unsigned long length, unsigned short* destination,
                                 unsigned long capacity) {
  auto const* s = reinterpret_cast<unsigned char const*>(source);
  unsigned long n = source ? length : 0;
  unsigned long out = 0;
  unsigned long i = 0;
  auto tooSmall = [&](unsigned long units) {
    if (destination == nullptr || (out + units + 1) * sizeof(unsigned short) > capacity)
      fail(L"Buffer too small.", "DecodeUTF8", 1493);
  };
  while (i < n) {
    int32_t value = s[i] < 0x80   ? s[i++]
                    : s[i] < 0xF0 ? static_cast<int32_t>(utf8::decodeSequence<false>(s, i, n, &i))
                                  : utf8::decodeSequence16(s, i, n, &i);
    tooSmall(utf8::putUTF16<false>(value, nullptr));
    out += utf8::putUTF16<true>(value, destination + out);
  }
  tooSmall(0);
  destination[out] = 0;
  return out * sizeof(unsigned short);
}

unsigned long String::getUTF8(char* buffer, unsigned long capacity) const {
  unsigned long n = size();
  if (n == 0) return 0;
  if (buffer == nullptr || capacity == 0) fail(L"No output buffer provided", "getUTF8", 707);
  if (!fixedASCII) return EncodeUTF8(_text(), n * sizeof(wchar_t), buffer, capacity);
  unsigned long taken = n < capacity ? n : capacity;
  std::memcpy(buffer, _text(), taken);
  return taken;
}

unsigned long String::getUTF8(char** result) const {
  if (result == nullptr) fail(L"No output buffer provided", "getUTF8", 748);
  unsigned long n = size();
  unsigned long bytes = fixedASCII ? n + 1 : n * 6 + 1;
  *result = new char[bytes]();
  return getUTF8(*result, bytes);
}

// ---- Base64

unsigned long String::EncodeBase64(void const* source, unsigned long length, void* destination,
                                   unsigned long capacity, bool standard) {
  if (source == nullptr) return 0;
  base64::teEncoded result;
  unsigned long size = base64::Encode(standard ? base64::eStandard : base64::eAlternative,
                                      static_cast<unsigned char const*>(source), length,
                                      static_cast<char*>(destination), capacity, standard, &result);
  if (result == base64::eGroupsShort) fail(L"Buffer too small", "EncodeBase64", 1780);
  if (result == base64::eTailShort) fail(L"Buffer too small", "EncodeBase64", standard ? 1803 : 1813);
  return size;
}

// Answers the whole bytes decoded, with either alphabet.
unsigned long String::DecodeBase64(void const* source, unsigned long length, void* destination,
                                   unsigned long capacity, bool standard) {
  auto alphabet = standard ? base64::eStandard : base64::eAlternative;
  auto const* s = static_cast<unsigned char const*>(source);
  auto* d = static_cast<unsigned char*>(destination);
  if (length == 0 || s == nullptr || !base64::InAlphabet(alphabet, s[0])) {
    if (d != nullptr) std::memset(d, 0, capacity);
    return length == 0 || s == nullptr || !standard ? 0 : ~0UL;
  }
  bool fits;
  unsigned long i = base64::Decode(alphabet, s, length, d, capacity, &fits);
  if (!fits) fail(L"Buffer too small", "DecodeBase64", (6 * i) % 8 <= 2 ? 1925 : 1938);
  return base64::WholeBytes(i);
}

// ---- XML

unsigned long String::EncodeXML(char const* source, unsigned long length, char* destination,
                                unsigned long capacity) {
  if (source == nullptr || length == 0) fail(L"Invalid argument", "EncodeXML", 1975);
  if (destination != nullptr && capacity < length) fail(L"XML buffer provided is too small", "EncodeXML", 1980);
  auto const* s = reinterpret_cast<unsigned char const*>(source);
  unsigned long out = 0;
  for (unsigned long i = 0; i < length; ++i) {
    unsigned char c = s[i];
    if (c == 0) continue;
    bool numeric = c < 0x20 || c >= 0x80;
    wchar_t const* entity = numeric ? nullptr : string::xmlEntity(c);
    unsigned long size = numeric ? 6 : (entity ? std::wcslen(entity) : 1);
    if (destination != nullptr) {
      if (out + size > capacity)
        fail(L"XML buffer provided is too small", "EncodeXML", numeric ? 1997 : (entity ? narrowEntityLine(c) : 2124));
      char* d = destination + out;
      if (numeric) numericReference<char>(c, 2, d);
      else if (entity) copyEntity(entity, d);
      else *d = static_cast<char>(c);
    }
    out += size;
  }
  if (destination != nullptr) destination[out] = 0;
  return out;
}

// Up to the length or a zero unit. With escape, a unit above 0xFFFF is
// written with eight digits as a surrogate pair is.
unsigned long String::EncodeXML(wchar_t const* source, unsigned long length, wchar_t* destination,
                                unsigned long capacity, bool escape) {
  if (source == nullptr || length == 0) fail(L"Invalid argument", "EncodeXML", 2154);
  if (destination != nullptr && capacity < length) fail(L"XML buffer provided is too small", "EncodeXML", 2159);
  unsigned long n = length / sizeof(wchar_t);
  // Without escape, and with room for the longest escape of every unit, the
  // output is StringAlgorithm's.
  if (!escape && (destination == nullptr || n <= capacity / (6 * sizeof(wchar_t))))
    return StringAlgorithm::EncodeXML(source, n * sizeof(wchar_t), destination, capacity);
  unsigned long out = 0;
  for (unsigned long i = 0; i < n && source[i] != 0; ++i) {
    auto v = static_cast<uint32_t>(source[i]);
    wchar_t* d = destination ? destination + out : nullptr;
    unsigned long size;
    unsigned int line;
    if (escape && (v < 32 || v >= 128)) {
      // A unit above 0xFFFF has a pair's digits but is still a single
      // unit's reference where it does not fit.
      line = 2222;
      if (isHighSurrogate(v)) {
        if (i + 1 >= n || !isLowSurrogate(static_cast<uint32_t>(source[i + 1])))
          fail(L"Not a valid Unicode string", "EncodeXML", 2193);
        v = 0x10000u + ((v - 0xD800u) << 10) + (static_cast<uint32_t>(source[++i]) - 0xDC00u);
        line = 2199;
      }
      size = v > 0xFFFFu ? 12 : 8;
    } else {
      wchar_t const* entity = string::xmlEntity(source[i]);
      size = entity ? std::wcslen(entity) : 1;
      line = wideEntityLine(source[i]);
    }
    if (d != nullptr) {
      if ((out + size) * sizeof(wchar_t) > capacity)
        fail(L"XML buffer provided is too small", "EncodeXML", line);
      if (size >= 8) numericReference<wchar_t>(v, size == 12 ? 8 : 4, d);
      else if (size > 1) copyEntity(string::xmlEntity(source[i]), d);
      else *d = source[i];
    }
    out += size;
  }
  if (destination != nullptr) destination[out] = 0;
  return out * sizeof(wchar_t);
}

unsigned long String::DecodeXML(char const* source, unsigned long length, char* destination,
                                unsigned long capacity) {
  if (source == nullptr || length == 0 || destination == nullptr) fail(L"Invalid argument", "DecodeXML", 2378);
  return decodeXML(source, length, destination, capacity, 2391, 2453);
}

unsigned long String::DecodeXML(wchar_t const* source, unsigned long length, wchar_t* destination,
                                unsigned long capacity) {
  if (source == nullptr || length == 0 || destination == nullptr) fail(L"Invalid argument", "DecodeXML", 2478);
  return decodeXML(source, length / sizeof(wchar_t), destination, capacity, 2492, 2554);
}

// ---- numbers

double String::StringToDouble(char const* text) { return stringToDouble(text); }

double String::StringToDouble(wchar_t const* text) { return stringToDouble(text); }

// The buffer grows until the text fits; the bound ends the loop should the
// formatting fail for another reason.
String String::DoubleToString(double value, short precision, short width) {
  constexpr unsigned long kLimit = 1ul << 20;
  for (unsigned long size = 64; size <= kLimit; size *= 2) {
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[size]);
    int written = formatDouble(buffer.get(), size, value, precision, width);
    if (written >= 0 && static_cast<unsigned long>(written) < size) {
      StringAlgorithm::RepairDecimalSeparators(buffer.get());
      return String(buffer.get());
    }
  }
  return String();
}

// A cut text is terminated in the last unit before it is repaired.
int String::DoubleToString(wchar_t* buffer, unsigned long size, double value, short precision, short width) {
  int written = formatDouble(buffer, size, value, precision, width);
  if (buffer == nullptr || size == 0) return written;
  if (written < 0) buffer[size - 1] = 0;
  StringAlgorithm::RepairDecimalSeparators(buffer);
  return written;
}

int String::DoubleToString(char* buffer, unsigned long size, double value, short precision, short width) {
  int p = limitedPrecision(precision);
  int written = width == -1 ? std::snprintf(buffer, size, "%.*G", p, value)
                            : std::snprintf(buffer, size, "%*.*f", static_cast<int>(width), p, value);
  if (buffer != nullptr && size != 0) StringAlgorithm::RepairDecimalSeparators(buffer);
  return written;
}

void String::RepairDecimalSeparators(char* text) { StringAlgorithm::RepairDecimalSeparators(text); }

void String::RepairDecimalSeparators(wchar_t* text) { StringAlgorithm::RepairDecimalSeparators(text); }

}  // namespace quembral::platform::core::ZNKCore
