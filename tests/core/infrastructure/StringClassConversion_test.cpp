// Conversions among the string classes on text that is not well formed, and
// on texts around the sizes where the conversions change their buffers. The
// expected units follow from the fixed bit rules of the codecs, worked by
// hand; glibc iconv is the oracle for the long well-formed texts.
#include "IconvOracle.h"

#include <znk/string/UTF16String.h>
#include <znk/string/UTF32String.h>
#include <znk/string/UTF8String.h>
#include <znk/string/WideString.h>

#include <gtest/gtest.h>

#include <string>

namespace qs = quembral::platform::core::string;
using qs::UTF16String;
using qs::UTF32String;
using qs::UTF8String;
using qs::WideString;

namespace {

std::string Bytes8(UTF8String const& s) { return std::string(s.string(), s.length()); }
std::u16string Units16(UTF16String const& s) {
  return std::u16string(reinterpret_cast<char16_t const*>(s.string()), s.length());
}
std::u32string Units32(WideString const& s) {
  return std::u32string(reinterpret_cast<char32_t const*>(s.string()), s.length());
}

UTF8String From8(std::string const& bytes) { return UTF8String(bytes.data(), bytes.size()); }
UTF16String From16(std::u16string const& units) {
  return UTF16String(reinterpret_cast<unsigned short const*>(units.data()), units.size() * 2);
}
WideString From32(std::u32string const& units) {
  return WideString(reinterpret_cast<wchar_t const*>(units.data()), units.size() * 4);
}

}  // namespace

TEST(StringClassConversion, MalformedTextConvertsByTheFixedRules) {
  // UTF-8 into UTF-16 and UTF-32. A four-byte lead as the last byte gives a
  // surrogate pair: more units than bytes, so a result sized from the byte
  // count alone would overflow.
  struct From8Case {
    std::string in;
    std::u16string out16;
    std::u32string out32;
  } const from8[] = {
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, {0x1F600}},
      {std::string("\xC0\x80", 2), {0}, {0}},  // overlong zero: a zero unit that stays
      {std::string("a\0b", 3), {u'a', 0, u'b'}, {U'a', 0, U'b'}},
      {"\xED\xA0\x80", {0xD800}, {0xD800}},   // a surrogate value is not rejected
      {"\x80" "A", {0xEFC1}, {0x01}},         // a stray continuation byte as a lead
  };
  for (auto const& c : from8) {
    UTF8String u8 = From8(c.in);
    EXPECT_EQ(Units16(UTF16String(u8)), c.out16);
    EXPECT_EQ(Units32(WideString(u8)), c.out32);
  }
  for (unsigned char lead : {0xF4, 0xF8, 0xFF}) {
    UTF8String cut = From8(std::string(1, static_cast<char>(lead)));
    UTF16String u16(cut);
    EXPECT_EQ(u16.length(), 2u) << int(lead);
    EXPECT_EQ(u16.bytes(), cut.getUTF16(nullptr, 0)) << int(lead);
    EXPECT_EQ(u16.string()[2], 0) << int(lead);
  }

  // UTF-16 into UTF-8: a high surrogate joins whatever unit follows it; a
  // lone low surrogate is its own value; zero units stay.
  struct From16Case {
    std::u16string in;
    std::string out;
  } const from16[] = {
      {{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
      {{0xDC00}, "\xED\xB0\x80"},
      {{0xD800, u'A'}, "\xE2\x91\x81"},  // 0x41 - 0xDC00 + 0x10000 = 0x2441
      {{u'a', 0, u'b'}, std::string("a\0b", 3)},
  };
  for (auto const& c : from16) EXPECT_EQ(Bytes8(UTF8String(From16(c.in))), c.out);

  // UTF-32 into UTF-16 (signed test against 0x10000) and UTF-8 (six-byte forms).
  struct From32Case {
    std::u32string in;
    std::u16string out16;
    std::string out8;
  } const from32[] = {
      {{0xFFFF0041u}, {0x41}, "\xFF\xBF\xBF\xB0\x81\x81"},
      {{0x110000}, {0xDC00, 0xDC00}, "\xF4\x90\x80\x80"},
      {{0x4000000}, {0xD7C0, 0xDC00}, "\xFC\x84\x80\x80\x80\x80"},  // units kept to 16 bits
  };
  for (auto const& c : from32) {
    WideString wide = From32(c.in);
    EXPECT_EQ(Units16(UTF16String(wide)), c.out16);
    EXPECT_EQ(Bytes8(UTF8String(wide)), c.out8);
    EXPECT_EQ(Bytes8(UTF8String(UTF32String(wide))), c.out8);
  }
}

// Texts on both sides of the sizes where the conversions leave their stack
// buffers agree with iconv, in every direction.
TEST(StringClassConversion, LongTextsAgreeWithIconv) {
  std::string const pieces[] = {"a", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"};
  for (std::string const& piece : pieces) {
    for (std::size_t bytes : {1000u, 2046u, 2047u, 2048u, 2049u, 4094u, 4095u, 4096u, 8200u}) {
      std::string text;
      while (text.size() + piece.size() <= bytes) text += piece;
      SCOPED_TRACE(std::to_string(text.size()) + " bytes of pieces of " + std::to_string(piece.size()));
      std::string const utf16 = znk_test::iconvConvert("UTF-16LE", "UTF-8", text);
      std::string const utf32 = znk_test::iconvConvert("UTF-32LE", "UTF-8", text);

      UTF8String u8 = From8(text);
      UTF16String u16(u8);
      WideString wide(u8);
      ASSERT_EQ(std::string(reinterpret_cast<char const*>(u16.string()), u16.bytes()), utf16);
      ASSERT_EQ(std::string(reinterpret_cast<char const*>(wide.string()), wide.bytes()), utf32);
      EXPECT_EQ(Bytes8(UTF8String(u16)), text);
      EXPECT_EQ(Bytes8(UTF8String(wide)), text);
      EXPECT_EQ(Units16(UTF16String(wide)), Units16(u16));
      EXPECT_EQ(Units32(WideString(u16)), Units32(wide));
    }
  }
}
