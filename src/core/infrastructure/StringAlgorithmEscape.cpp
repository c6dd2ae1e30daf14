// XML escaping, percent encoding and decoding, and decimal-separator repair.
#include <znk/string/StringAlgorithm.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "core/infrastructure/XmlEntity.h"

namespace quembral::platform::core::string {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

inline int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// One escaped byte of the 8-bit XML form into piece; answers its size.
unsigned xmlPiece(unsigned char c, char* piece) {
  char const* named = nullptr;
  switch (c) {
    case '"': named = "&quot;"; break;
    case '&': named = "&amp;"; break;
    case '\'': named = "&apos;"; break;
    case '<': named = "&lt;"; break;
    case '>': named = "&gt;"; break;
    default: break;
  }
  if (named != nullptr) {
    unsigned length = static_cast<unsigned>(std::strlen(named));
    std::memcpy(piece, named, length);
    return length;
  }
  if (c >= 0x20 && c < 0x80) {
    piece[0] = static_cast<char>(c);
    return 1;
  }
  std::memcpy(piece, "&#x", 3);
  unsigned at = 3;
  if (c >= 0x10) piece[at++] = kHexDigits[c >> 4];
  piece[at++] = kHexDigits[c & 0xF];
  piece[at++] = ';';
  return at;
}

struct PercentTable {
  bool escaped[256];
  constexpr PercentTable() : escaped() {
    for (unsigned c = 0x01; c <= 0x20; ++c) escaped[c] = true;
    for (unsigned c = 0x7F; c <= 0xFF; ++c) escaped[c] = true;
    for (unsigned char c : {'"', '%', '<', '>', '\\', '^', '{', '|', '}'}) escaped[c] = true;
  }
};
constexpr PercentTable kPercent;

template <typename Unit>
inline void putPercent(unsigned value, Unit* d) {
  d[0] = static_cast<Unit>('%');
  d[1] = static_cast<Unit>(kHexDigits[value >> 4]);
  d[2] = static_cast<Unit>(kHexDigits[value & 0xF]);
}

// Shared by both percent encoders; value() maps a unit to the byte it
// stands for, or to 256 and up when it is copied as is.
template <typename Unit, typename Value>
unsigned long percentEncode(Unit const* s, unsigned long n, Unit* d, Value value) {
  unsigned long out = 0;
  for (unsigned long i = 0; i < n && s[i] != 0; ++i) {
    uint32_t v = value(s[i]);
    if (v < 256 && kPercent.escaped[v]) {
      if (d) putPercent(v, d + out);
      out += 3;
    } else {
      if (d) d[out] = s[i];
      ++out;
    }
  }
  if (d) d[out] = 0;
  return out;
}

// Decodes the escape at s[i] == '%' into *byte; answers the bytes consumed.
// Nothing beyond n is read: a '%' too close to the end takes what is there.
unsigned long percentEscape(unsigned char const* s, unsigned long i, unsigned long n, unsigned char* byte) {
  if (i + 1 >= n) {  // a lone '%' at the end stays itself
    *byte = '%';
    return 1;
  }
  unsigned char first = s[i + 1];
  int high = hexValue(first);
  if (i + 2 < n && hexValue(s[i + 2]) >= 0) {
    // Two digits are due; a first byte that is no digit is kept as itself.
    *byte = high >= 0 ? static_cast<unsigned char>(high << 4 | hexValue(s[i + 2])) : first;
    return 3;
  }
  *byte = high >= 0 ? static_cast<unsigned char>(high) : first;
  return 2;
}

template <typename Unit, typename Qualifies>
void repairDecimalSeparators(Unit* text, Qualifies qualifies) {
  if (text == nullptr) return;
  unsigned long i = 0;
  while (text[i] != 0) {
    // text[i + 2] is read only when text[i + 1] qualifies, so never past the end.
    if (isDigit(static_cast<uint32_t>(text[i])) && qualifies(text[i + 1]) &&
        isDigit(static_cast<uint32_t>(text[i + 2]))) {
      text[i + 1] = static_cast<Unit>('.');
      i += 3;
    } else {
      ++i;
    }
  }
}

} // namespace

// With a destination the capacity bounds the whole output, terminator
// included: every piece is written whole or not at all, and writing stops at
// the first piece that does not fit. The answer is what was written.
unsigned long StringAlgorithm::EncodeXML(char const* source, unsigned long length,
                                         char* destination, unsigned long capacity) {
  auto const* s = reinterpret_cast<unsigned char const*>(source);
  unsigned long out = 0;
  char piece[8];
  for (unsigned long i = 0; s != nullptr && i < length && s[i] != 0; ++i) {
    unsigned size = xmlPiece(s[i], piece);
    if (destination != nullptr) {
      if (out + size >= capacity) break;
      std::memcpy(destination + out, piece, size);
    }
    out += size;
  }
  if (destination != nullptr && out < capacity) destination[out] = 0;
  return out;
}

unsigned long StringAlgorithm::EncodeXML(wchar_t const* source, unsigned long length,
                                         wchar_t* destination, unsigned long) {
  unsigned long n = source ? length / 4 : 0;
  unsigned long out = 0;
  for (unsigned long i = 0; i < n && source[i] != 0; ++i) {
    wchar_t const* entity = xmlEntity(source[i]);
    unsigned long size = entity ? std::wcslen(entity) : 1;
    if (destination != nullptr) {
      if (entity) std::wmemcpy(destination + out, entity, size);
      else destination[out] = source[i];
    }
    out += size;
  }
  if (destination != nullptr) destination[out] = 0;
  return out * 4;
}

unsigned long StringAlgorithm::PercentEncode(char const* source, unsigned long length,
                                             char* destination, unsigned long) {
  unsigned long n = source ? length : 0;
  return percentEncode(source, n, destination, [](char c) { return static_cast<uint32_t>(static_cast<unsigned char>(c)); });
}

unsigned long StringAlgorithm::PercentEncode(wchar_t const* source, unsigned long length,
                                             wchar_t* destination, unsigned long) {
  unsigned long n = source ? length / 4 : 0;
  return 4 * percentEncode(source, n, destination, [](wchar_t c) { return static_cast<uint32_t>(c); });
}

// A null destination only counts, so the call is never a crash.
unsigned long StringAlgorithm::PercentDecode(char const* source, unsigned long length,
                                             char* destination, unsigned long) {
  auto const* s = reinterpret_cast<unsigned char const*>(source);
  unsigned long n = source ? length : 0;
  unsigned long out = 0;
  unsigned long i = 0;
  while (i < n) {
    unsigned char byte = s[i];
    i += byte == '%' ? percentEscape(s, i, n, &byte) : 1;
    if (destination) destination[out] = static_cast<char>(byte);
    ++out;
  }
  if (destination) destination[out] = 0;
  return out;
}

void StringAlgorithm::RepairDecimalSeparators(wchar_t* text) {
  repairDecimalSeparators(text, [](wchar_t x) {
    int32_t v = static_cast<int32_t>(x);
    return v >= 33 && v != 127 && !isDigit(static_cast<uint32_t>(v));
  });
}

void StringAlgorithm::RepairDecimalSeparators(char* text) {
  repairDecimalSeparators(text, [](char x) {
    unsigned char v = static_cast<unsigned char>(x);
    return v >= 33 && v <= 126 && !isDigit(v);
  });
}

} // namespace quembral::platform::core::string
