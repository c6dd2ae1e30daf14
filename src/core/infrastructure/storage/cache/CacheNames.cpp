/*
 * Turns identifiers into short names built on a CRC-32 of their characters, and wide text into
 * UTF-8. TortureId and EntryLockName both start from IdentifierChecksum, so one identifier gets
 * the same hex prefix in both. Two identifiers with equal checksums share a lock name.
 */
#include "core/infrastructure/storage/cache/CacheNames.h"

#include <znk/checksum/ChecksumCRC32.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace quembral::platform::core::storage::cache {

unsigned int IdentifierChecksum(string::WideString const& identifier) {
  // The units go in as little-endian 4-byte groups whatever the host order.
  unsigned long n = identifier.length();
  wchar_t const* text = identifier.string();
  std::vector<unsigned char> bytes(n * 4);
  for (unsigned long i = 0; i < n; ++i) {
    auto unit = static_cast<unsigned int>(text[i]);
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<unsigned char>(unit >> (8 * b));
  }
  checksum::ChecksumCRC32 crc;
  if (!bytes.empty()) crc.update(bytes.data(), 0, static_cast<unsigned int>(bytes.size()));
  return crc.getChecksum();
}

string::WideString TortureId(string::WideString const& identifier) {
  unsigned long n = identifier.length();
  wchar_t const* text = identifier.string();
  // With 30 characters the tail is characters 6 to 29, counted from 0, so the name has at most 8 +
  // 24 = 32 characters.
  std::wstring tail(n < 25 ? text : text + (n - 24), n < 25 ? n : 24);
  for (wchar_t& c : tail) {
    if (c == L'/' || c == L' ') c = L'_';
  }
  wchar_t hex[9];
  std::swprintf(hex, 9, L"%x", IdentifierChecksum(identifier));
  std::wstring name = hex + tail;
  return string::WideString(name.c_str(), name.size() * sizeof(wchar_t));
}

std::string EntryLockName(string::WideString const& identifier) {
  char name[16];
  std::snprintf(name, sizeof name, "%x.lock", IdentifierChecksum(identifier));
  return name;
}

std::string ToUTF8(string::WideString const& text) {
  unsigned long size = text.getUTF8(nullptr, 0);
  std::string out(size, '\0');
  // The extra byte is the terminator slot that std::string keeps behind its characters.
  if (size != 0) text.getUTF8(out.data(), size + 1);
  return out;
}

}  // namespace quembral::platform::core::storage::cache
