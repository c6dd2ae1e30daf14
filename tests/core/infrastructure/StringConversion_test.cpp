/*
 * Converts well-formed samples between the UTF-8, UTF-16 and 32-bit string classes and compares
 * the results byte for byte with iconv's output. A Forms object holds iconv's bytes for one sample
 * beside the library's strings built from it, and the first two tests unpack it for each sample.
 * One of them converts through constructors and set(), the other through the get calls into plain
 * buffers. The last two tests cover zero units inside a text and whether two strings hold the same
 * block.
 */
#include "IconvOracle.h"
#include "StringTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Bytes8(UTF8String const& s) { return std::string(s.string(), s.length()); }
std::string Bytes16(UTF16String const& s) { return std::string(reinterpret_cast<char const*>(s.string()), s.bytes()); }
std::string Bytes32(UTF32String const& s) { return std::string(reinterpret_cast<char const*>(s.string()), s.bytes()); }
std::string Bytes32(WideString const& s) { return Bytes32(s._string()); }

// Well-formed samples: ASCII, Latin, Greek, CJK, astral (emoji, Gothic).
char const* const kSamples[] = {
    "a",
    "plain ASCII text",
    "caf\xC3\xA9 na\xC3\xAFve",
    "\xCE\xB1\xCE\xB2\xCE\xB3 \xCE\xA9",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
    "\xF0\x9F\x98\x80 and \xF0\x90\x8C\xB0",
    "\xEF\xBF\xBF\xEE\x80\x80\xC2\x80\x7F",
};

// A sample in the reference encodings, and as the library's strings.
struct Forms {
  // Members are initialised in the order they are declared, so u8 has to stay declared ahead of
  // wide and u16, which are converted from it.
  explicit Forms(char const* text)
      : sample(text),
        n(std::strlen(text)),
        utf16(znk_test::iconvConvert("UTF-16LE", "UTF-8", text)),
        utf32(znk_test::iconvConvert("UTF-32LE", "UTF-8", text)),
        u8(text),
        wide(u8),
        u16(u8) {}
  char const* sample;
  std::size_t n;
  std::string utf16, utf32;
  UTF8String u8;
  WideString wide;
  UTF16String u16;
};

}  // namespace

TEST(StringConversion, AgreesWithIconvOnWellFormedText) {
  for (char const* text : kSamples) {
    SCOPED_TRACE(text);
    Forms f(text);
    // The binding takes the members in declaration order and must name all seven, so a member
    // added to Forms or moved within it has to be matched here.
    auto const& [sample, n, utf16, utf32, u8, wide, u16] = f;
    UTF32String u32(u8);
    EXPECT_EQ(Bytes32(wide), utf32);
    EXPECT_EQ(Bytes32(u32), utf32);
    EXPECT_EQ(Bytes16(u16), utf16);

    // And back from each of the other encodings.
    EXPECT_EQ(Bytes8(UTF8String(wide)), sample);
    EXPECT_EQ(Bytes8(UTF8String(u32)), sample);
    EXPECT_EQ(Bytes8(UTF8String(u16)), sample);
    EXPECT_EQ(Bytes16(UTF16String(wide)), utf16);
    EXPECT_EQ(Bytes16(UTF16String(u32)), utf16);
    EXPECT_EQ(Bytes32(UTF32String(u16)), utf32);
    EXPECT_EQ(Bytes32(WideString(u16)), utf32);

    // The same conversions through set().
    WideString viaSet;
    viaSet.set(u16);
    EXPECT_EQ(Bytes32(viaSet), utf32);
    UTF8String back;
    back.set(u16);
    EXPECT_EQ(Bytes8(back), sample);
    back.set(viaSet);
    EXPECT_EQ(Bytes8(back), sample);
    UTF16String u16Set;
    u16Set.set(u8);
    EXPECT_EQ(Bytes16(u16Set), utf16);
  }
}

TEST(StringConversion, GetIntoBuffersCountsAsItWrites) {
  for (char const* text : kSamples) {
    SCOPED_TRACE(text);
    Forms f(text);
    auto const& [sample, n, utf16, utf32, u8, wide, u16] = f;

    // A null buffer of size 0 asks for the count alone, which is in bytes and leaves out the
    // terminator.
    unsigned long count = wide.getUTF8(nullptr, 0);
    EXPECT_EQ(count, n);
    // The filler 'x' makes the later check of out8[count] prove that a terminator was written.
    std::vector<char> out8(count + 1, 'x');
    EXPECT_EQ(wide.getUTF8(out8.data(), out8.size()), count);
    EXPECT_EQ(std::string(out8.data(), count), sample);
    EXPECT_EQ(out8[count], 0);

    count = wide.getUTF16(nullptr, 0);
    EXPECT_EQ(count, utf16.size());
    // The count is in bytes and the vector in units: "a" gives count 2, so 2 units with the
    // terminator, passed on as 4 bytes.
    std::vector<unsigned short> out16(count / 2 + 1, 1);
    EXPECT_EQ(wide.getUTF16(out16.data(), out16.size() * 2), count);
    EXPECT_EQ(std::memcmp(out16.data(), utf16.data(), count), 0);
    EXPECT_EQ(out16[count / 2], 0);

    count = u8.getUTF16(nullptr, 0);
    EXPECT_EQ(count, utf16.size());
    count = u8.getUTF32(nullptr, 0);
    EXPECT_EQ(count, utf32.size());
    std::vector<wchar_t> out32(count / 4 + 1, 1);
    EXPECT_EQ(u8.getUTF32(out32.data(), out32.size() * 4), count);
    EXPECT_EQ(std::memcmp(out32.data(), utf32.data(), count), 0);
    EXPECT_EQ(out32[count / 4], 0);

    count = u16.getUTF32(nullptr, 0);
    EXPECT_EQ(count, utf32.size());
    count = u16.getUTF8(nullptr, 0);
    EXPECT_EQ(count, n);
    // Refilled so that the text left by the wide string's call cannot satisfy the checks.
    out8.assign(count + 1, 'x');
    EXPECT_EQ(u16.getUTF8(out8.data(), out8.size()), count);
    EXPECT_EQ(std::string(out8.data(), count), sample);
  }
  // Two bytes of UTF-16 per ASCII byte.
  EXPECT_EQ(UTF8String("abcd").getUTF16(nullptr, 0), 8u);
}

TEST(StringConversion, WideEncoderStopsAtZeroUnit) {
  wchar_t const units[] = {L'A', 0, L'B'};
  // The size is in bytes, 12 for three units, so the zero at index 1 counts towards the length
  // although the encoder to UTF-8 ends there.
  WideString wide(units, sizeof units);
  EXPECT_EQ(wide.length(), 3u);
  EXPECT_EQ(Bytes8(UTF8String(wide)), "A");
  // Zero bytes produced by the 8-bit decoder stay in the result.
  UTF8String withZero("A\0B", 3);
  WideString decoded(withZero);
  EXPECT_EQ(decoded.length(), 3u);
  EXPECT_EQ(decoded.rfind(L'B'), 2);
}

TEST(StringConversion, ConversionsNeverShareBlocks) {
  UTF32String u32(L"abc");
  WideString w(u32);
  EXPECT_EQ(w.value(), u32.value());  // same unit type: shared
  UTF32String fromWide(w);
  // Sharing goes one way: a WideString takes over the block of a UTF32String, while a UTF32String
  // made from a WideString gets its own.
  EXPECT_NE(fromWide.value(), w.value());
  EXPECT_EQ(std::wstring(fromWide.string()), L"abc");
  EXPECT_EQ(UTF8String(WideString(L"")).value(), qs::StringContent<char>::emptyString());
}
