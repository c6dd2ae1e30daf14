// Storage, appending, comparison, search and substring of the legacy string.
#include <znk/reporting/ReportingEntry.h>
#include <znk/string/String.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "LegacyStringTestSupport.h"
#include "../../infrastructure/ReportCapture.h"

using quembral::platform::core::ZNKCore::String;
using quembral::platform::core::ZNKCore::StringInspector;
using legacy_test::expectThrow;
using legacy_test::thrown;

namespace {

// The conversion joins pending fragments, so calling this changes the storage: check
// pendingFragments before it, not after. The marker for null keeps an empty string that has no
// buffer apart from one whose buffer holds empty text.
std::wstring text(String const& s) {
  wchar_t const* p = s;
  return p ? std::wstring(p) : std::wstring(L"<null>");
}

// Neighbouring units differ, so a lost, repeated or shifted unit shows up in a comparison.
std::wstring units(size_t n, wchar_t first = L'a') {
  std::wstring w;
  for (size_t i = 0; i < n; ++i) w += static_cast<wchar_t>(first + i % 26);
  return w;
}

using I = StringInspector;

TEST(LegacyString, ShortTextsGoInlineLongerOnesToAnExactHeapBuffer) {
  // Capacities include the terminator: seven units and a zero fill the 8 inline units, and the
  // eighth letter moves the text to a heap buffer of exactly 9.
  String seven(units(7).c_str());
  EXPECT_TRUE(I::inlined(seven));
  EXPECT_EQ(I::capacity(seven), 8u);
  String eight(units(8).c_str());
  EXPECT_TRUE(I::onHeap(eight));
  EXPECT_EQ(I::capacity(eight), 9u);
  EXPECT_EQ(text(eight), units(8));

  // Fixed ASCII text is counted in bytes. The inline buffer has 32 of them, yet 28 characters is
  // the longest text kept there; 29 already go to the heap, with 30 bytes.
  String* fixed28 = String::BuildFixedASCIIString(std::string(28, 'x').c_str());
  EXPECT_TRUE(I::inlined(*fixed28));
  EXPECT_EQ(I::capacity(*fixed28), 32u);
  EXPECT_TRUE(fixed28->isFixedASCII());
  String* fixed29 = String::BuildFixedASCIIString(std::string(29, 'y').c_str());
  EXPECT_TRUE(I::onHeap(*fixed29));
  EXPECT_EQ(I::capacity(*fixed29), 30u);
  EXPECT_EQ(I::bytes(*fixed29), std::string(29, 'y'));
  delete fixed28;
  delete fixed29;
}

TEST(LegacyString, StoringReusesOnlySmallOrReservedHeapBuffers) {
  // Storing a short text in a 41-unit buffer replaces it with an exact one of 4, while a 21-unit
  // buffer is kept and keeps its address. The limit lies somewhere between these sizes and is not
  // pinned here.
  String large(units(40).c_str());
  large.assign(L"abc");
  EXPECT_EQ(I::capacity(large), 4u);
  EXPECT_EQ(text(large), L"abc");

  String small(units(20).c_str());
  wchar_t const* before = I::heapBuffer(small);
  small.assign(L"abc");
  EXPECT_EQ(I::heapBuffer(small), before);
  EXPECT_EQ(I::capacity(small), 21u);
  EXPECT_EQ(text(small), L"abc");
}

TEST(LegacyString, ReservedBufferTakesAppendsInPlaceWithHeadroom) {
  // The unsigned long argument picks the reserving constructor: 100 units and a terminator.
  String s(100ul);
  EXPECT_TRUE(I::reserved(s));
  EXPECT_EQ(I::capacity(s), 101u);
  EXPECT_EQ(text(s), L"");
  s.append(units(50).c_str());
  s.append(units(40).c_str());
  EXPECT_EQ(I::pendingFragments(s), 0u);
  // The text would reach 100 units and, with its zero, just fill the 101, yet it is set aside as a
  // fragment: appending in place leaves some headroom unused. Reading the text then joins it.
  s.append(units(10).c_str());
  EXPECT_EQ(I::pendingFragments(s), 1u);
  EXPECT_EQ(text(s), units(50) + units(40) + units(10));
  EXPECT_EQ(I::pendingFragments(s), 0u);

  String kept(5ul);
  // A reserved string still has a buffer after destroy, so its text pointer is empty rather than
  // null as for a default String.
  kept.destroy();
  EXPECT_NE(static_cast<wchar_t const*>(kept), nullptr);
  EXPECT_EQ(text(kept), L"");
}

TEST(LegacyString, AppendsBeyondTheHeadroomBecomeFragmentsJoinedOnRead) {
  // Four letters still go in place. The fifth becomes a fragment although an inline buffer could
  // hold it, and after reading, the joined text has a buffer of exactly 6 + 1 units.
  String s(L"abc");
  s.append(L"d");
  EXPECT_EQ(I::pendingFragments(s), 0u);
  s.append(L"e");
  s.append(L"f");
  EXPECT_EQ(I::pendingFragments(s), 2u);
  EXPECT_EQ(text(s), L"abcdef");
  EXPECT_EQ(I::length(s), 6u);
  EXPECT_EQ(I::capacity(s), 7u);

  // A fragment is joined up to its first zero unit; in place the whole count is copied.
  wchar_t const withZero[] = {L'x', 0, L'y'};
  // Ten units plus the x before the zero give 11. The reserved string below copies all three
  // units, zero included, so one letter and three units give 4.
  String far(L"abcdefghij");
  far.append(withZero, sizeof withZero);
  EXPECT_EQ(far.size(), 11u);
  String near(100ul);
  near.append(L"a");
  near.append(withZero, sizeof withZero);
  EXPECT_EQ(near.size(), 4u);
}

TEST(LegacyString, NullAndEmptyTextsGiveANullTextPointer) {
  EXPECT_EQ(static_cast<wchar_t const*>(String()), nullptr);
  EXPECT_EQ(static_cast<wchar_t const*>(String(static_cast<char const*>(nullptr))), nullptr);
  EXPECT_EQ(static_cast<wchar_t const*>(String("")), nullptr);
  EXPECT_EQ(static_cast<wchar_t const*>(String(L"", 0)), nullptr);
}

TEST(LegacyString, ConstructsFromUTF8AndCopiesKeepTheMode) {
  // Nine UTF-8 bytes become six wide units, as the accented letter and the emoji take one each.
  String s("caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(text(s), L"caf\u00E9 \U0001F600");
  String copy(s);
  EXPECT_EQ(copy, s);
  String* fixed = String::BuildFixedASCIIString("abc");
  String fixedCopy(*fixed);
  EXPECT_TRUE(fixedCopy.isFixedASCII());
  EXPECT_EQ(fixedCopy, *fixed);
  delete fixed;
}

// A wide count that is no multiple of 4 stores its whole units only.
TEST(LegacyString, WideByteCountsTakeWholeUnits) {
  // 39 bytes hold nine whole units and three bytes that are dropped. Below, 10 bytes store two
  // units and the 7-byte append adds one.
  String s(L"abcdefghij", 9 * 4 + 3);
  EXPECT_EQ(s.size(), 9u);
  EXPECT_EQ(text(s), L"abcdefghi");
  String t(L"ab", 2 * 4 + 2);
  t.append(L"cd", 4 + 3);
  EXPECT_EQ(text(t), L"abc");
}

// Storing a string's own text must copy it before the buffer is cleared.
TEST(LegacyString, StoringItsOwnTextKeepsTheText) {
  // The source pointer leads into the string's own buffer in all of these: inline with an overlap
  // of one unit, in a heap buffer large enough to be replaced, and in a reserved one.
  String inlined(L"abc");
  inlined.assign(static_cast<wchar_t const*>(inlined) + 1);
  EXPECT_EQ(text(inlined), L"bc");
  String large(units(40).c_str());
  large.assign(static_cast<wchar_t const*>(large) + 2);
  EXPECT_EQ(text(large), units(40).substr(2));
  String reserved(50ul);
  reserved.append(units(20).c_str());
  reserved.assign(static_cast<wchar_t const*>(reserved), 10 * 4);
  EXPECT_EQ(text(reserved), units(10));
  String self(L"same");
  self = self;
  EXPECT_EQ(text(self), L"same");
}

TEST(LegacyString, Comparisons) {
  String a(L"text"), b(L"text"), c(L"texu"), empty;
  String* fa = String::BuildFixedASCIIString("text");
  String* fb = String::BuildFixedASCIIString("text");
  String* fc = String::BuildFixedASCIIString("texu");
  EXPECT_TRUE(a == b);
  // A wide string and a fixed ASCII one are unequal even when they spell the same text; equality
  // holds within one mode.
  EXPECT_FALSE(a == *fa);
  EXPECT_TRUE(*fa == *fb);
  EXPECT_FALSE(*fa == *fc);
  EXPECT_TRUE(a != c);
  EXPECT_TRUE(a < c);
  EXPECT_TRUE(c > a);
  EXPECT_TRUE(empty < a);
  EXPECT_FALSE(a < empty);
  // The side matters: a fixed string on the left answers false, while on the right its text
  // pointer is asked for, and that throws.
  EXPECT_FALSE(*fa < a);
  expectThrow(thrown([&] { (void)(a < *fa); }), L"This method is not available for fixed ASCII strings.",
              "operator const wchar_t *", 1104, "src/core/infrastructure/String");

  // An empty string compares as less than a null or empty text and also as equal to it, so code
  // here must not treat the two answers as excluding each other.
  EXPECT_TRUE(empty < static_cast<wchar_t const*>(nullptr));
  EXPECT_TRUE(empty < L"");
  EXPECT_TRUE(empty == L"");
  EXPECT_TRUE(empty == static_cast<wchar_t const*>(nullptr));
  EXPECT_FALSE(empty > static_cast<wchar_t const*>(nullptr));
  EXPECT_FALSE(a < static_cast<wchar_t const*>(nullptr));
  EXPECT_TRUE(a > static_cast<wchar_t const*>(nullptr));
  EXPECT_TRUE(a == L"text");
  EXPECT_TRUE(a != L"tex");
  EXPECT_FALSE(*fa == L"text");
  delete fa;
  delete fb;
  delete fc;
}

TEST(LegacyString, Searches) {
  String s(L"abcabc");
  // With the last argument true the search runs backwards and the offset counts from the end: 2
  // skips the final bc, leaving abca, where b is at 1. An offset equal to the length finds
  // nothing, and a negative one throws.
  EXPECT_EQ(s.find(L'b', 0, true), 4);
  EXPECT_EQ(s.find(L'b', 2, true), 1);
  EXPECT_EQ(s.find(L'b', 6, false), -1);
  EXPECT_EQ(s.find(L'c', 3, false), 5);
  expectThrow(thrown([&] { s.find(L'b', -1, false); }), L"iOffset must be greater than or equal to zero.", "Find",
              2922);
  expectThrow(thrown([&] { s.find(L"b", -1, false); }), L"iOffset must be greater than or equal to zero.", "Find",
              3005);
  // The backward search first meets the a at 3, where the pattern would run past the end, and has
  // to go on to 0. An empty pattern is not found anywhere, and a pattern that matches partly up to
  // the end of the text is no hit.
  EXPECT_EQ(String::Find(L"abxa", L"ab", 0, true), 0);
  EXPECT_EQ(String::Find(L"abcab", L"ab", 1, false), 3);
  EXPECT_EQ(String::Find(L"abcab", L"", 0, false), -1);
  EXPECT_EQ(String::Find(L"abcab", L"cabd", 0, false), -1);
  EXPECT_EQ(s.findFirst(L'c'), 2);
  EXPECT_EQ(s.findLast(L'a'), 3);
  EXPECT_EQ(String::FindFirst(nullptr, L'a'), -1);
  EXPECT_EQ(String::FindLast(L"", L'a'), -1);
  EXPECT_EQ(String().find(L'a', 0, false), -1);
  String* fixed = String::BuildFixedASCIIString("abc");
  expectThrow(thrown([&] { fixed->findFirst(L'a'); }), L"This method is not available for fixed ASCII strings.",
              "operator const wchar_t *", 1104, "src/core/infrastructure/String");
  delete fixed;
}

TEST(LegacyString, Substring) {
  String s(L"abcde");
  EXPECT_EQ(text(s.substring(2, 100)), L"cde");
  // A count of zero gives a string without a buffer, hence the null marker.
  EXPECT_EQ(text(s.substring(1, 0)), L"<null>");
  EXPECT_EQ(text(s.substring(1, ~0ul)), L"bcde");
  // start + count wraps around: the count is cut to the rest.
  EXPECT_EQ(text(s.substring(3, ~0ul - 1)), L"de");
  // A start equal to the length is refused too, so an empty string has no valid start, not even 0.
  expectThrow(thrown([&] { s.substring(5, 1); }), L"Invalid starting position", "substring", 855);
  expectThrow(thrown([&] { String().substring(0, 1); }), L"Invalid starting position", "substring", 855);
  String* fixed = String::BuildFixedASCIIString("abc");
  expectThrow(thrown([&] { fixed->substring(0, 1); }), L"This method is not available for fixed ASCII strings.",
              "substring", 845);
  delete fixed;
}

TEST(LegacyString, FixedASCIIStringsRefuseAppends) {
  String* fixed = String::BuildFixedASCIIString("abc");
  String wide(L"x");
  // Fixed strings are refused on both sides of an append, at different places, and the target
  // keeps its bytes.
  expectThrow(thrown([&] { fixed->append(L"d"); }), L"This method is not available for fixed ASCII strings.",
              "_append", 1067);
  expectThrow(thrown([&] { wide.append(*fixed); }), L"This method is not available for fixed ASCII strings.",
              "append", 383);
  EXPECT_EQ(I::bytes(*fixed), "abc");
  delete fixed;
}

// Every failure is reported before it is thrown, except the text pointer's
// (searches and comparisons reach it too).
TEST(LegacyString, OnlyTheTextPointerThrowsWithoutAReport) {
  using quembral::platform::core::Exception;
  reporting_test::CaptureSink sink;
  auto* entry = quembral::platform::core::GetReportingEntry();
  entry->initialize();
  entry->pushTracer(&sink);
  String* fixed = String::BuildFixedASCIIString("abc");
  String wide(L"abc");
  // Six calls throw, but the cast, the search and the comparison all fail in the text pointer and
  // leave no report. The other three give the three reports checked below, in the order of the
  // calls.
  EXPECT_THROW((void)static_cast<wchar_t const*>(*fixed), Exception);
  EXPECT_THROW(fixed->find(L'a', 0, false), Exception);
  EXPECT_THROW((void)(wide < *fixed), Exception);
  EXPECT_THROW(fixed->substring(0, 1), Exception);
  EXPECT_THROW(String::Find(L"abc", L'a', -1, false), Exception);
  EXPECT_THROW(String::EncodeXML(static_cast<char const*>(nullptr), 1, nullptr, 0), Exception);
  delete fixed;
  entry->terminate();
  std::vector<std::wstring> reported;
  for (auto const& d : sink.deliveries())
    if (d.kind == "exception") reported.push_back(d.line);
  // ASSERT rather than EXPECT, because the lines after it index the vector.
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_NE(reported[0].find(L"This method is not available for fixed ASCII strings."), std::wstring::npos);
  EXPECT_NE(reported[1].find(L"iOffset must be greater than or equal to zero."), std::wstring::npos);
  EXPECT_NE(reported[2].find(L"Invalid argument"), std::wstring::npos);
}

TEST(LegacyString, AppendsAndAssignments) {
  String s;
  s.append("caf\xC3\xA9");
  s.append(L" au lait");
  s.append(String(L", please"));
  s.append("!", 1);
  // Appending null adds nothing, whereas assigning null below empties the string.
  s.append(static_cast<char const*>(nullptr));
  s.append(static_cast<wchar_t const*>(nullptr));
  EXPECT_EQ(text(s), L"caf\u00E9 au lait, please!");
  s.assign("x");
  EXPECT_EQ(text(s), L"x");
  s.assign(static_cast<char const*>(nullptr));
  EXPECT_EQ(s.size(), 0u);
  String other(L"other text long enough");
  s = other;
  EXPECT_EQ(s, other);
  s = String();
  EXPECT_EQ(s.size(), 0u);
}

}  // namespace
