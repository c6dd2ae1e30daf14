/*
 * Pins down how the UTF-8 and UTF-16 string classes build, compare, search and copy out their
 * text, with the wide classes as conversion partners. Much of it turns on the difference between a
 * null string, which has no block, and an empty one, which has a block of length 0; StateOf tells
 * them apart. Sizes passed in and counts returned are in bytes, while length() and search
 * positions are in units.
 */
#include "StringTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

using znk_test::State;
using znk_test::StateOf;

namespace {

std::u16string Units16(UTF16String const& s) {
  return std::u16string(reinterpret_cast<char16_t const*>(s.string()), s.length());
}

// Reduces a comparison result to -1, 0 or 1, for checks where only the sign matters.
int Sign(int v) { return (v > 0) - (v < 0); }

unsigned short const kA16[] = {'A', 0};
unsigned short const kHigh16[] = {0xFFFF, 0};

}  // namespace

TEST(UTF8String, SizeConstructors) {
  char const text[] = "ab\0cd";
  // A null text gives a null string even with size 3, while a real text with size 0 gives an empty
  // one.
  znk_test::ExpectSizeCases<UTF8String, char>({
      {nullptr, 3, State::Null, 0}, {text, 0, State::Empty, 0}, {text, 1, State::Text, 1},
      {text, 5, State::Text, 5},  // zero bytes included
  });
  EXPECT_EQ(StateOf(UTF8String(static_cast<char const*>(nullptr))), State::Null);
  EXPECT_EQ(StateOf(UTF8String("")), State::Empty);
  EXPECT_EQ(UTF8String(text).length(), 2u);
}

TEST(UTF16String, SizeConstructors) {
  unsigned short const text[] = {'a', 'b', 0, 'c', 0};
  // An odd byte count is rounded down to whole units: 1 byte gives no unit, 3 bytes give one, and
  // 8 bytes give four with the zero at index 2 included.
  znk_test::ExpectSizeCases<UTF16String, unsigned short>({
      {nullptr, 4, State::Null, 0}, {text, 0, State::Empty, 0}, {text, 1, State::Empty, 0},
      {text, 2, State::Text, 1},    {text, 3, State::Text, 1},  {text, 8, State::Text, 4},
  });
  EXPECT_EQ(UTF16String(text).length(), 2u);
  EXPECT_EQ(StateOf(UTF16String(text + 2)), State::Empty);
}

TEST(UTF8String, ComparesBytesUnsignedButReverseOrderSigned) {
  UTF8String c3("\xC3"), a("A");
  // As unsigned bytes 0xC3 is 195 and sorts above 'A' at 65; as a signed char it is -61, which is
  // why the reverse comparison below answers -1.
  EXPECT_GT(c3.compare(a), 0);
  EXPECT_TRUE(c3 > a);
  EXPECT_GT(c3.compare("A"), 0);
  EXPECT_EQ(c3.fastReverseCompare(a), -1);
  EXPECT_EQ(a.fastReverseCompare(c3), 1);
  EXPECT_EQ(Sign(UTF8String("abc").compare(UTF8String("abd"))), -1);
  EXPECT_TRUE(UTF8String("ab") == "ab");
  // A null string sorts below an empty one.
  EXPECT_TRUE(UTF8String() < UTF8String(""));
}

TEST(UTF16String, ComparisonAnswersTheUnitDifference) {
  UTF16String high(kHigh16), a(kA16);
  EXPECT_EQ(high.compare(a), 0xFFFF - 'A');
  EXPECT_EQ(high.fastCompare(a), 0xFFFF - 'A');
  EXPECT_EQ(a.compare(high), 'A' - 0xFFFF);
  EXPECT_EQ(high.compare(kA16), 0xFFFF - 'A');
  EXPECT_TRUE(high > a);
  EXPECT_TRUE(a < high);
  EXPECT_TRUE(high != a);
  EXPECT_EQ(high.fastReverseCompare(a), 1);  // unsigned units
  unsigned short const ab[] = {'a', 'b', 0};
  unsigned short const a0[] = {'a', 0};
  // The shorter text ends in a zero unit, so the difference at index 1 is 'b' - 0.
  EXPECT_EQ(UTF16String(ab).compare(UTF16String(a0)), 'b');
  EXPECT_EQ(UTF16String(ab).compare(UTF16String(ab)), 0);
}

TEST(UTF16String, SearchesAndNewStrings) {
  unsigned short const text[] = {'a', 'b', 0, 'b', 0};
  UTF16String s(text, 8);
  EXPECT_EQ(s.find(static_cast<unsigned short>('b'), 0), 1);
  // The forward search ends at the zero unit at index 2 and misses the 'b' at index 3, which rfind
  // reaches because it works from the full length.
  EXPECT_EQ(s.find(static_cast<unsigned short>('b'), 2), -1);
  EXPECT_EQ(s.rfind('b'), 3);
  EXPECT_EQ(Units16(s.substr(1, -1)), u"b");
  // The zero at index 2 ends the result, so neither the second 'b' nor the appended 'A' is in it.
  EXPECT_EQ(Units16(s.concat(UTF16String(kA16))), u"ab");
  unsigned short const bz[] = {'b', 0};
  EXPECT_EQ(s.find(bz, 0), 1);
}

TEST(UTF8String, SearchesAndNewStrings) {
  UTF8String s("hello world");
  EXPECT_EQ(s.find('o', 0), 4);
  EXPECT_EQ(s.find("wor", 0), 6);
  EXPECT_EQ(s.rfind('o'), 7);
  EXPECT_EQ(std::string(s.substr(6, 5).string()), "world");
  EXPECT_EQ(std::string(UTF8String("a").concat(UTF8String("b"), UTF8String(), UTF8String("c")).string()), "abc");
  // Joining two null strings gives an empty string, not a null one.
  EXPECT_EQ(StateOf(UTF8String().concat(UTF8String())), State::Empty);
}

TEST(UTF8String, GetOwnUnits) {
  UTF8String s("abc");
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(s.getUTF8(nullptr, 0), 3u);
  EXPECT_EQ(s.getUTF8(out, sizeof out), 3u);
  // Comparing four bytes takes in the terminator.
  EXPECT_EQ(std::memcmp(out, "abc", 4), 0);
  out[0] = 'x';
  // Copying out a null string in its own encoding still writes a terminator; the conversions to
  // another encoding leave the buffer untouched.
  EXPECT_EQ(UTF8String().getUTF8(out, 4), 0u);
  EXPECT_EQ(out[0], 0);

  unsigned short out16[3] = {1, 1, 1};
  unsigned short const ab[] = {'a', 'b', 0};
  EXPECT_EQ(UTF16String(ab).getUTF16(nullptr, 0), 4u);
  EXPECT_EQ(UTF16String(ab).getUTF16(out16, 6), 4u);
  EXPECT_EQ(out16[0], 'a');
  EXPECT_EQ(out16[2], 0);
}

TEST(UTF8String, NullSourcesInConversionsAndSet) {
  WideString nullWide;
  UTF8String fromConstructor(nullWide);
  EXPECT_EQ(StateOf(fromConstructor), State::Null);
  UTF8String target("x");
  // Setting from a null string of another class empties the target, whereas a null of the same
  // class makes it null. The converting constructors give null in both cases.
  target.set(nullWide);
  EXPECT_EQ(StateOf(target), State::Empty);
  target.set(UTF8String());
  EXPECT_EQ(StateOf(target), State::Null);

  WideString wide(L"x");
  wide.set(UTF8String());
  EXPECT_EQ(StateOf(wide), State::Empty);
  wide = WideString(L"x");
  wide.set(UTF16String());
  EXPECT_EQ(StateOf(wide), State::Empty);
  EXPECT_EQ(StateOf(WideString(UTF8String())), State::Null);
  EXPECT_EQ(StateOf(WideString(UTF16String())), State::Null);
  EXPECT_EQ(StateOf(UTF32String(UTF8String())), State::Null);
  EXPECT_EQ(StateOf(UTF16String(UTF8String())), State::Null);
  EXPECT_EQ(StateOf(UTF16String(WideString())), State::Null);
  EXPECT_EQ(StateOf(UTF8String(UTF16String())), State::Null);

  UTF16String u16(kA16);
  u16.set(UTF32String());
  EXPECT_EQ(StateOf(u16), State::Empty);
  u16.set(UTF16String());
  EXPECT_EQ(StateOf(u16), State::Null);

  UTF8String shared("abc");
  UTF8String other;
  other.set(shared);
  // Within one class set() shares the block instead of copying the text.
  EXPECT_EQ(other.value(), shared.value());
  char const* before = shared.value();
  shared.set(shared);
  EXPECT_EQ(shared.value(), before);
}

TEST(UTF8String, GetOfNullAndEmptyWideStrings) {
  char out[2] = {'x', 'x'};
  // A null source writes nothing, so the filler stays; an empty source writes the terminator. Both
  // return 0, so the buffer is the only sign of which it was.
  EXPECT_EQ(WideString().getUTF8(out, 2), 0u);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(WideString(L"").getUTF8(out, 2), 0u);
  EXPECT_EQ(out[0], 0);
  unsigned short out16[2] = {7, 7};
  EXPECT_EQ(WideString().getUTF16(out16, 4), 0u);
  EXPECT_EQ(out16[0], 7);
  EXPECT_EQ(UTF8String().getUTF16(out16, 4), 0u);
  EXPECT_EQ(out16[0], 7);
  wchar_t out32[2] = {7, 7};
  EXPECT_EQ(UTF8String().getUTF32(out32, 8), 0u);
  EXPECT_EQ(out32[0], 7);
  EXPECT_EQ(UTF16String().getUTF32(out32, 8), 0u);
  EXPECT_EQ(UTF16String().getUTF8(out, 2), 0u);
  EXPECT_EQ(out32[0], 7);
}
