// StringAlgorithm operations that answer new string values.
#include <znk/string/StringAlgorithm.h>
#include <znk/string/UTF16String.h>
#include <znk/string/UTF32String.h>
#include <znk/string/UTF8String.h>
#include <znk/string/WideString.h>

#include <gtest/gtest.h>

#include "IconvOracle.h"

#include <cstring>
#include <random>
#include <string>

using namespace quembral::platform::core::string;

namespace {

using znk_test::iconvConvert;

// Takes the unit type from value() and the length from bytes(), so zero units inside a result are
// compared too instead of ending it. A null string is reported as a failure, which keeps it apart
// from an empty one.
template <typename S>
auto text(S const& s) {
  using T = std::remove_const_t<std::remove_pointer_t<decltype(s.value())>>;
  EXPECT_NE(s.value(), nullptr) << "null string";
  return std::basic_string<T>(s.string(), s.bytes() / sizeof(T));
}

template <typename S>
bool isNull(S const& s) {
  return s.value() == nullptr;
}

// The UTF-16 operations take unsigned short, which is a distinct type from char16_t, so literals
// are copied unit by unit.
std::basic_string<unsigned short> u16(std::u16string const& s) { return {s.begin(), s.end()}; }

} // namespace

TEST(StringAlgorithmStrings, NullArgumentsGiveNullStrings) {
  // A bare nullptr would fit more than one overload; the casts choose the source unit.
  EXPECT_TRUE(isNull(StringAlgorithm::UTF8Encode(static_cast<wchar_t const*>(nullptr))));
  EXPECT_TRUE(isNull(StringAlgorithm::UTF8Encode(static_cast<unsigned short const*>(nullptr))));
  EXPECT_TRUE(isNull(StringAlgorithm::UTF8_To_UTF16(nullptr)));
  EXPECT_TRUE(isNull(StringAlgorithm::UTF8_To_UTF32(nullptr)));
  EXPECT_TRUE(isNull(StringAlgorithm::UTF8Decode(nullptr)));
  EXPECT_TRUE(isNull(StringAlgorithm::UTF16_To_UTF32(static_cast<unsigned short const*>(nullptr))));
  EXPECT_TRUE(isNull(StringAlgorithm::UTF32_To_UTF16(static_cast<wchar_t const*>(nullptr))));
  EXPECT_TRUE(isNull(StringAlgorithm::UriEncode(nullptr)));
  EXPECT_TRUE(isNull(StringAlgorithm::UriDecode(nullptr, true)));

  // The empty text is the empty string, not null.
  EXPECT_EQ(text(StringAlgorithm::UTF8Encode(L"")), "");
  EXPECT_EQ(text(StringAlgorithm::UTF8Decode("")), L"");
}

TEST(StringAlgorithmStrings, Conversions) {
  EXPECT_EQ(text(StringAlgorithm::UTF8Encode(L"h\u00E9\U0001F600")), "h\xC3\xA9\xF0\x9F\x98\x80");
  // The temporary made by u16 lives until the end of the full expression, so its c_str() stays
  // valid during the call.
  EXPECT_EQ(text(StringAlgorithm::UTF8Encode(u16(u"h\u00E9\U0001F600").c_str())), "h\xC3\xA9\xF0\x9F\x98\x80");
  // U+1F600 needs a surrogate pair: 0x1F600 - 0x10000 is 0xF600, its top ten bits 0x3D give D83D
  // and its low ten bits 0x200 give DE00.
  EXPECT_EQ(text(StringAlgorithm::UTF8_To_UTF16("h\xC3\xA9\xF0\x9F\x98\x80")), u16(u"h\u00E9\U0001F600"));
  EXPECT_EQ(text(StringAlgorithm::UTF8_To_UTF32("h\xC3\xA9\xF0\x9F\x98\x80")), L"h\u00E9\U0001F600");
  EXPECT_EQ(text(StringAlgorithm::UTF8Decode("h\xC3\xA9")), L"h\u00E9");
  EXPECT_EQ(text(StringAlgorithm::UTF16_To_UTF32(u16(u"a\U0001F600").c_str())), L"a\U0001F600");
  EXPECT_EQ(text(StringAlgorithm::UTF32_To_UTF16(L"a\U0001F600")), u16(u"a\U0001F600"));
  // The overlong pair C0 80 stays a zero unit inside the result.
  EXPECT_EQ(text(StringAlgorithm::UTF8Decode("a\xC0\x80" "b")), std::wstring(L"a\0b", 3));
}

TEST(StringAlgorithmStrings, LongTextsAgreeWithIconv) {
  // Lengths around the size where the scratch buffer moves to the heap.
  std::mt19937 rng(3);
  for (size_t n : {2046, 2047, 2048, 2049, 5000}) {
    std::wstring wide;
    for (size_t i = 0; i < n; ++i) {
      // About one character in four comes from 0x10000 to 0x1FFFE and the rest is printable ASCII.
      // That leaves out zero, which would end the text early, and surrogates, which are not valid
      // input for iconv.
      uint32_t c = rng() % 4 == 0 ? 0x10000 + rng() % 0xFFFF : 0x20 + rng() % 0x5F;
      wide.push_back(static_cast<wchar_t>(c));
    }
    // The factor 4 and the name UTF-32LE rest on a four-byte, little-endian wchar_t.
    std::string raw(reinterpret_cast<char const*>(wide.data()), wide.size() * 4);
    std::string utf8 = iconvConvert("UTF-8", "UTF-32LE", raw);
    EXPECT_EQ(text(StringAlgorithm::UTF8Encode(wide.c_str())), utf8);
    EXPECT_EQ(text(StringAlgorithm::UTF8Decode(utf8.c_str())), wide);
    std::string raw16 = iconvConvert("UTF-16LE", "UTF-32LE", raw);
    std::basic_string<unsigned short> utf16(raw16.size() / 2, 0);
    // iconv answers bytes; copying them into 16-bit units avoids reading the string through a
    // pointer of another type.
    std::memcpy(utf16.data(), raw16.data(), raw16.size());
    EXPECT_EQ(text(StringAlgorithm::UTF32_To_UTF16(wide.c_str())), utf16);
    EXPECT_EQ(text(StringAlgorithm::UTF16_To_UTF32(utf16.c_str())), wide);
    EXPECT_EQ(text(StringAlgorithm::UTF8_To_UTF16(utf8.c_str())), utf16);
    EXPECT_EQ(text(StringAlgorithm::UTF8Encode(utf16.c_str())), utf8);
  }
}

TEST(StringAlgorithmStrings, UriEncode) {
  struct Case {
    wchar_t const* in;
    char const* out;
  } const cases[] = {
      {L"", ""},
      {L"http://h/a b", "http://h/a%20b"},
      {L"/caf\u00E9/%", "/caf%C3%A9/%25"},
      {L"a&b'c", "a&b'c"},
      {L"\U0001F600", "%F0%9F%98%80"},
  };
  // Characters outside ASCII are escaped byte by byte in their UTF-8 form, so U+00E9 becomes
  // %C3%A9. A percent sign is itself escaped to %25, which means that encoding an encoded text
  // changes it again.
  for (auto const& c : cases) EXPECT_EQ(text(StringAlgorithm::UriEncode(c.in)), c.out);
  std::wstring longText(3000, L'\u00E9');
  std::string expected;
  // Each character grows to six, so the result has 18000 characters, far past the scratch size.
  for (int i = 0; i < 3000; ++i) expected += "%C3%A9";
  EXPECT_EQ(text(StringAlgorithm::UriEncode(longText.c_str())), expected);
}

TEST(StringAlgorithmStrings, UriDecode) {
  struct Case {
    char const* in;
    // Asks for a leading slash where the decoded text has none. "%2Fx" gives "/x" and not "//x",
    // so the test for a slash applies to the decoded text, and an empty input gives "/".
    bool slash;
    std::wstring out;
  } const cases[] = {
      {"a%20b", true, L"/a b"},
      {"a%20b", false, L"a b"},
      {"", true, L"/"},
      {"", false, L""},
      {"/x", true, L"/x"},
      {"%2Fx", true, L"/x"},
      {"%4", false, std::wstring(1, L'\x4')},
      {"caf%C3%A9", true, L"/caf\u00E9"},
      {"a%00b", false, L"a"},  // ends at the first zero unit
  };
  for (auto const& c : cases) EXPECT_EQ(text(StringAlgorithm::UriDecode(c.in, c.slash)), c.out) << c.in;

  // The text already starts with a slash, so asking for one adds nothing and the round trip is
  // exact. The percent sign at the end travels as %25.
  std::wstring round = L"/dir name/caf\u00E9 \U0001F600%";
  EXPECT_EQ(text(StringAlgorithm::UriDecode(StringAlgorithm::UriEncode(round.c_str()).string(), true)), round);
}
