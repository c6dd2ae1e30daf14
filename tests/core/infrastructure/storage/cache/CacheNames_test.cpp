/*
 * Checks that an identifier becomes a directory name made of a CRC-32 in hex and at most 24
 * trailing characters, with slashes and spaces turned into underscores. Known names pin the
 * format, and zlib recomputes the checksum independently for further identifiers. The UTF-8
 * conversion of paths is tested as well.
 */
#include "core/infrastructure/storage/cache/CacheNames.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>

using quembral::platform::core::string::WideString;
namespace cache = quembral::platform::core::storage::cache;

namespace {

WideString W(std::wstring const& s) { return WideString(s.c_str(), s.size() * sizeof(wchar_t)); }
std::wstring S(WideString const& s) { return std::wstring(s.string(), s.length()); }

// The checksum part computed independently: zlib over the UTF-32LE bytes.
std::wstring ZlibHex(std::wstring const& id) {
  std::string bytes;
  for (wchar_t c : id) {
    auto u = static_cast<unsigned int>(c);
    // Low byte first, four bytes for each character: L'A' gives 41 00 00 00.
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(u >> (8 * b)));
  }
  unsigned long crc = crc32(0L, reinterpret_cast<Bytef const*>(bytes.data()), bytes.size());
  char hex[9];
  // There is no zero padding, so a checksum of 0 prints as a single 0, the whole name of an empty
  // identifier.
  std::snprintf(hex, sizeof hex, "%lx", crc);
  return std::wstring(hex, hex + std::string(hex).size());
}

TEST(CacheNames, DirectoryNamesOfKnownIdentifiers) {
  struct Case {
    std::wstring identifier;
    std::wstring directory;
  } const cases[] = {
      {L"maps/road network", L"92ae9198maps_road_network"},
      {L"A", L"2ece044A"},
      {L"project 12/drawings/sheet A-101", L"57c5bbc9_12_drawings_sheet_A-101"},
      {L"", L"0"},
  };
  for (auto const& c : cases) EXPECT_EQ(S(cache::TortureId(W(c.identifier))), c.directory);
  EXPECT_EQ(S(cache::TortureId(WideString())), L"0") << "a null identifier is empty";
}

TEST(CacheNames, TailAndChecksumAgainstZlib) {
  // Exactly as long as the tail may be: a Z in front drops out of the tail but still counts in the
  // checksum.
  std::wstring const exact24 = L"abcdefghijklmnopqrstuvwx";
  struct Case {
    std::wstring identifier;
    std::wstring tail;
  } const cases[] = {
      {exact24, exact24},
      {L"Z" + exact24, exact24},
      {L"back\\slash kept", L"back\\slash_kept"},
      {L"quote'\";semi--", L"quote'\";semi--"},
      {L"\u00e9t\u00e9/\u65e5\u672c\U0001F600", L"\u00e9t\u00e9_\u65e5\u672c\U0001F600"},
      {std::wstring(5000, L'x') + L"/tail end", std::wstring(15, L'x') + L"_tail_end"},
  };
  for (auto const& c : cases) {
    // The checksum covers the whole identifier before any replacement, so "a/b" and "a_b" share a
    // tail but not a checksum.
    EXPECT_EQ(S(cache::TortureId(W(c.identifier))), ZlibHex(c.identifier) + c.tail);
  }
}

TEST(CacheNames, SameTailDifferentDirectories) {
  std::wstring tail(24, L'q');
  WideString a = cache::TortureId(W(L"first" + tail));
  WideString b = cache::TortureId(W(L"second" + tail));
  EXPECT_NE(S(a), S(b));
  EXPECT_EQ(S(a).substr(S(a).size() - 24), S(b).substr(S(b).size() - 24));
}

TEST(CacheNames, UTF8Paths) {
  EXPECT_EQ(cache::ToUTF8(W(L"/tmp/\u00e9/\U0001F600")), "/tmp/\xc3\xa9/\xf0\x9f\x98\x80");
  EXPECT_EQ(cache::ToUTF8(WideString()), "");
}

}  // namespace
