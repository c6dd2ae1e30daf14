/*
 * Exercises the 32-bit wide string types through small tables of inputs and expected results. The
 * tests keep three states apart: null, empty and text, where null and empty own no block and text
 * lives in a reference-counted one. Two notions of length run through the cases, since some
 * operations go by the stored unit count while others stop at the first zero unit. StateOf and
 * Units reduce a string to values that can be compared, and pointer comparisons show whether two
 * strings share a block or hold separate copies.
 */
#include "StringTestSupport.h"

#include <cwchar>
#include <string>
#include <vector>

using znk_test::State;
using znk_test::StateOf;

namespace {

// The units a, 0, b given by their byte count.
constexpr wchar_t kEmbedded[] = {L'a', 0, L'b', 0};

// Twelve bytes are three 4-byte units, so the zero in the middle counts towards the length and the
// array's last zero does not.
WideString Embedded() { return WideString(kEmbedded, 12); }

// Goes by length, so units after an embedded zero stay visible. It reads string() because that
// gives a readable pointer even for a null string, which therefore comes out as L"".
std::wstring Units(WideString const& s) { return std::wstring(s.string(), s.length()); }

}  // namespace

TEST(WideString, NullEmptyAndTextStates) {
  WideString null;
  WideString fromNull(static_cast<wchar_t const*>(nullptr));
  WideString empty(L"");
  WideString text(L"abc");

  // A default-constructed string and one built from a null pointer must be indistinguishable, and
  // string() must still yield a terminated text for both.
  for (WideString const* s : {&null, &fromNull}) {
    EXPECT_EQ(StateOf(*s), State::Null);
    EXPECT_TRUE(s->isEmpty());
    EXPECT_EQ(s->length(), 0u);
    EXPECT_NE(s->string(), nullptr);
    EXPECT_EQ(s->string()[0], 0);
  }
  EXPECT_EQ(StateOf(empty), State::Empty);
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.value(), empty.string());
  // Empty strings point at one shared constant, so this compares addresses, not contents.
  EXPECT_EQ(empty.value(), qs::StringContent<wchar_t>::emptyString());
  EXPECT_FALSE(null == empty);
  EXPECT_TRUE(null != empty);
  EXPECT_TRUE(empty == WideString(L""));

  EXPECT_EQ(StateOf(text), State::Text);
  EXPECT_FALSE(text.isEmpty());
  EXPECT_EQ(text.length(), 3u);
  EXPECT_EQ(text.bytes(), 12u);
  EXPECT_EQ(text.value()[3], 0);
}

TEST(WideString, ByteCountConstructorKeepsWholeUnits) {
  wchar_t const text[] = L"abcd";
  // Each row gives the pointer, the byte count, the expected state and the expected length. The
  // count is divided by 4 and rounded down: 7 bytes give 1 unit, and 3 bytes give none, which is
  // empty and not null. A null pointer gives null whatever the count.
  std::initializer_list<znk_test::SizeCase<wchar_t>> const cases = {
      {nullptr, 8, State::Null, 0}, {text, 0, State::Empty, 0}, {text, 3, State::Empty, 0},
      {text, 4, State::Text, 1},    {text, 7, State::Text, 1},  {text, 16, State::Text, 4},
      {text, 20, State::Text, 5},  // the terminator is copied as a unit
  };
  znk_test::ExpectSizeCases<WideString>(cases);
  znk_test::ExpectSizeCases<UTF32String>(cases);
  // A length in units instead of bytes keeps only a quarter of the text.
  EXPECT_EQ(WideString(text, std::wcslen(text)).length(), 1u);
}

TEST(WideString, EmbeddedZeroUnit) {
  WideString s = Embedded();
  EXPECT_EQ(s.length(), 3u);
  EXPECT_EQ(s.bytes(), 12u);
  EXPECT_EQ(std::wstring(s.string()), L"a");
  // Equality and compare stop at the first zero unit, so a, 0, b equals plain "a" although the
  // lengths are 3 and 1.
  EXPECT_TRUE(s == WideString(L"a"));
  EXPECT_EQ(s.compare(L"a"), 0);
  EXPECT_EQ(s.find(L'b', 0), -1);
  // The backward search covers the full length and so reaches the b at index 2, which the forward
  // search from 0 does not.
  EXPECT_EQ(s.rfind(L'b'), 2);
  EXPECT_EQ(s.find(L'\0', 0), 1);
  EXPECT_EQ(Units(s.concat(WideString())), L"a");
  EXPECT_EQ(Units(s.substr(0, -1)), L"a");
  // The start may lie beyond the embedded zero. The copy then runs to the next zero unit, so start
  // 2 gives "b", while start 1 sits on the zero itself and gives an empty string.
  EXPECT_EQ(Units(s.substr(2, -1)), L"b");
  EXPECT_EQ(StateOf(s.substr(1, 1)), State::Empty);
}

TEST(WideString, CopiesShareTheBlock) {
  WideString source(L"shared text");
  {
    WideString copy = source;
    EXPECT_EQ(copy.value(), source.value());
    UTF32String inner = copy._string();
    EXPECT_EQ(inner.value(), source.value());
    // Assignment moves this handle to another block and must leave the units seen through source
    // untouched.
    copy = WideString(L"other");
    EXPECT_EQ(Units(source), L"shared text");
    EXPECT_EQ(Units(copy), L"other");
    // Going through a reference makes this a self-assignment, which must not lose the block the
    // string already holds.
    WideString& self = copy;
    copy = self;
    EXPECT_EQ(Units(copy), L"other");
  }
  EXPECT_EQ(Units(source), L"shared text");
  // The copying constructor from a WideString makes its own block.
  UTF32String own(source);
  EXPECT_NE(own.value(), source.value());
  EXPECT_EQ(std::wstring(own.string()), L"shared text");
  // Null and empty have no block to duplicate, so the copying constructor keeps null as null and
  // empty on the shared constant.
  EXPECT_EQ(UTF32String(WideString()).value(), nullptr);
  EXPECT_EQ(UTF32String(WideString(L"")).value(), qs::StringContent<wchar_t>::emptyString());
}

TEST(WideString, SubstrTable) {
  WideString s(L"abcde");
  // A start equal to the length (5) gives empty, and one past it (6) gives null. A negative count
  // means up to the end, and too large a count is cut: from 2, a count of 1000 leaves the three
  // units "cde".
  struct Case {
    unsigned long start;
    long long count;
    State state;
    wchar_t const* units;
  } const cases[] = {
      {5, 1, State::Empty, L""},     {6, 1, State::Null, L""},       {2, -1, State::Text, L"cde"},
      {2, -7, State::Text, L"cde"},  {2, 1000, State::Text, L"cde"}, {2, 3, State::Text, L"cde"},
      {0, 0, State::Empty, L""},     {1, 2, State::Text, L"bc"},     {0, 5, State::Text, L"abcde"},
  };
  for (auto const& c : cases) {
    WideString r = s.substr(c.start, c.count);
    EXPECT_EQ(StateOf(r), c.state) << c.start << "," << c.count;
    EXPECT_EQ(Units(r), c.units) << c.start << "," << c.count;
  }
  EXPECT_EQ(StateOf(WideString().substr(0, 1)), State::Null);
  EXPECT_EQ(StateOf(WideString(L"").substr(0, 1)), State::Empty);
}

TEST(WideString, ConcatForms) {
  WideString null;
  WideString a(L"ab"), b(L"cd"), c(L"e"), d(L"fgh");
  // Joining only null strings gives an empty string, so concat does not pass null on.
  EXPECT_EQ(StateOf(null.concat(null)), State::Empty);
  EXPECT_EQ(StateOf(null.concat(null, null, null, null)), State::Empty);
  EXPECT_EQ(Units(null.concat(a)), L"ab");
  EXPECT_EQ(Units(a.concat(b)), L"abcd");
  EXPECT_EQ(Units(a.concat(null, b)), L"abcd");
  EXPECT_EQ(Units(a.concat(b, c)), L"abcde");
  EXPECT_EQ(Units(a.concat(b, c, d)), L"abcdefgh");
  // An embedded zero ends the whole result, not just its own operand: "ab" plus a, 0, b plus "fgh"
  // stops at "aba".
  EXPECT_EQ(Units(a.concat(Embedded(), d)), L"aba");
  EXPECT_EQ(Units(Embedded().concat(a)), L"a");
  UTF32String u(L"x");
  EXPECT_EQ(std::wstring(u.concat(UTF32String(L"y")).string()), L"xy");
}

TEST(WideString, CompareTable) {
  WideString null, empty(L""), a(L"a"), ab(L"ab"), b(L"b");
  // The order is null, then empty, then text, with a prefix before the longer text: "a" < "ab" <
  // "b".
  struct Case {
    WideString const* left;
    WideString const* right;
    int sign;
  } const cases[] = {
      {&null, &null, 0},  {&null, &empty, -1}, {&empty, &null, 1}, {&empty, &empty, 0}, {&null, &a, -1},
      {&a, &null, 1},     {&a, &a, 0},         {&a, &ab, -1},      {&ab, &a, 1},        {&ab, &b, -1},
      {&empty, &a, -1},   {&b, &ab, 1},
  };
  // Only the sign of these comparisons is checked, so their magnitude may vary.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (auto const& c : cases) {
    std::wstring what = Units(*c.left) + L"|" + Units(*c.right);
    SCOPED_TRACE(std::string(what.begin(), what.end()));
    EXPECT_EQ(sign(c.left->compare(*c.right)), c.sign);
    EXPECT_EQ(sign(c.left->_string()._compare(c.right->_string())), c.sign);
    EXPECT_EQ(sign(c.left->fastCompare(*c.right)), c.sign);
    EXPECT_EQ(*c.left == *c.right, c.sign == 0);
    EXPECT_EQ(*c.left != *c.right, c.sign != 0);
    EXPECT_EQ(*c.left < *c.right, c.sign < 0);
    EXPECT_EQ(*c.left > *c.right, c.sign > 0);
    // For the null string value() is a null pointer, so these rows also run the raw pointer
    // overloads with null and expect the same order.
    wchar_t const* text = c.right->value();
    EXPECT_EQ(sign(c.left->compare(text)), c.sign);
    EXPECT_EQ(*c.left == text, c.sign == 0);
    EXPECT_EQ(*c.left < text, c.sign < 0);
    EXPECT_EQ(*c.left > text, c.sign > 0);
    EXPECT_EQ(*c.left != text, c.sign != 0);
  }
  // A text whose first unit is 0 is not a null string.
  EXPECT_EQ(null.compare(static_cast<wchar_t const*>(nullptr)), 0);
  EXPECT_EQ(null.compare(L""), -1);
  EXPECT_EQ(empty.compare(static_cast<wchar_t const*>(nullptr)), 1);
  EXPECT_EQ(a.compare(static_cast<wchar_t const*>(nullptr)), 1);
  // Units compare as wchar_t values (signed 32-bit here).
  wchar_t const high[] = {static_cast<wchar_t>(0x10FFFF), 0};
  EXPECT_GT(WideString(high).compare(L"a"), 0);
}

TEST(WideString, FastReverseCompareIsLengthFirst) {
  WideString null, empty(L"");
  // The shorter string comes first, so "b" precedes "aa". With equal lengths the units are
  // compared from the end: "ba" precedes "ab" because a < b in the last place. The last column
  // holds the ordinary order for contrast.
  struct Case {
    wchar_t const* left;
    wchar_t const* right;
    int fast;
    int lexical;
  } const cases[] = {
      {L"b", L"aa", -1, 1}, {L"ba", L"ab", -1, 1}, {L"ab", L"ba", 1, -1}, {L"ab", L"ab", 0, 0},
      {L"za", L"ab", -1, 1}, {L"", L"a", -1, -1},
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (auto const& c : cases) {
    WideString l(c.left), r(c.right);
    // Compared without reducing to a sign, so the results must be exactly -1, 0 or 1.
    EXPECT_EQ(l.fastReverseCompare(r), c.fast) << std::wstring(c.left).size();
    EXPECT_EQ(sign(l.compare(r)), c.lexical);
  }
  EXPECT_EQ(null.fastReverseCompare(null), 0);
  EXPECT_EQ(null.fastReverseCompare(empty), -1);
  EXPECT_EQ(empty.fastReverseCompare(null), 1);
  EXPECT_EQ(empty.fastReverseCompare(empty), 0);
  // Units beyond an embedded zero unit take part.
  wchar_t const other[] = {L'a', 0, L'c', 0};
  // Both have three units and differ only in the last, b against c, which compare would never
  // reach.
  EXPECT_EQ(Embedded().fastReverseCompare(WideString(other, 12)), -1);
  // Units order as signed 32-bit values.
  wchar_t const negative[] = {static_cast<wchar_t>(-1), 0};
  EXPECT_EQ(WideString(negative).fastReverseCompare(WideString(L"a")), -1);
}

TEST(WideString, FindUnitTable) {
  WideString s(L"abcabc");
  // Searching a text for the zero unit finds its terminator, at index 6, which equals the length.
  // A start at the length finds nothing.
  struct Case {
    wchar_t unit;
    unsigned long start;
    long result;
  } const cases[] = {
      {L'a', 0, 0}, {L'a', 1, 3}, {L'c', 5, 5}, {L'c', 6, -1}, {L'x', 0, -1}, {L'\0', 0, 6}, {L'\0', 5, 6},
  };
  for (auto const& c : cases) EXPECT_EQ(s.find(c.unit, c.start), c.result) << static_cast<int>(c.unit) << "@" << c.start;
  EXPECT_EQ(WideString().find(L'a', 0), -1);
  // An empty string reports no match even for the zero unit, unlike a text, whose terminator can
  // be found.
  EXPECT_EQ(WideString(L"").find(L'\0', 0), -1);
}

TEST(WideString, FindTextTable) {
  WideString s(L"abcabcd");
  // An empty needle matches right at the start position while that is below the length of 7, so 4
  // gives 4 but 7 gives -1. A null needle never matches.
  struct Case {
    wchar_t const* needle;
    unsigned long start;
    long result;
  } const cases[] = {
      {L"abc", 0, 0}, {L"abc", 1, 3},  {L"abcd", 0, 3}, {L"cd", 5, 5},  {L"cde", 5, -1}, {L"d", 6, 6},
      {L"", 4, 4},    {L"", 7, -1},    {L"x", 0, -1},   {nullptr, 0, -1}, {L"abcabcd", 0, 0},
      {L"abcabcde", 0, -1},
  };
  for (auto const& c : cases) EXPECT_EQ(s.find(c.needle, c.start), c.result) << c.start;
  EXPECT_EQ(WideString(L"").find(L"", 0), -1);
  EXPECT_EQ(WideString().find(L"", 0), -1);
  // The scan gives up at the first zero unit of the string.
  wchar_t const text[] = {L'a', 0, L'b', L'c', 0};
  EXPECT_EQ(WideString(text, 16).find(L"bc", 0), -1);
  // Starting past the embedded zero lets the same needle be found at index 2.
  EXPECT_EQ(WideString(text, 16).find(L"bc", 2), 2);
}

TEST(WideString, RfindTable) {
  WideString s(L"abcabc");
  EXPECT_EQ(s.rfind(L'a'), 3);
  EXPECT_EQ(s.rfind(L'c'), 5);
  EXPECT_EQ(s.rfind(L'x'), -1);
  EXPECT_EQ(WideString().rfind(L'a'), -1);
  EXPECT_EQ(WideString(L"").rfind(L'\0'), -1);
}

TEST(WideString, SetAndDetach) {
  WideString null, text(L"abc");
  WideString target(L"old");
  target.set(null);
  EXPECT_EQ(StateOf(target), State::Null);
  target.set(WideString(L""));
  EXPECT_EQ(StateOf(target), State::Empty);
  target.set(text);
  EXPECT_EQ(Units(target), L"abc");
  EXPECT_NE(target.value(), text.value());  // set from a WideString copies

  UTF32String u(L"xyz");
  target.set(u);
  EXPECT_EQ(target.value(), u.value());  // set from a UTF32String shares

  wchar_t const* before = target.value();
  // Setting a WideString from itself takes the copying path, so the units must be read before the
  // old block is given up.
  target.set(target);
  EXPECT_EQ(Units(target), L"xyz");
  EXPECT_NE(target.value(), before);  // a fresh copy of its own units

  UTF32String v(L"abc");
  before = v.value();
  // Here the sharing path applies, and the string must keep the very block it had.
  v.set(v);
  EXPECT_EQ(v.value(), before);
  v.set(WideString());
  EXPECT_EQ(v.value(), nullptr);

  target.detach();
  EXPECT_EQ(StateOf(target), State::Null);
  v = UTF32String(L"q");
  v._detach();
  EXPECT_EQ(v.value(), nullptr);
}

TEST(WideString, GetUTF32) {
  // The x filling exposes a missing terminator, since reading the result back as a plain text
  // would then run on into the filling.
  std::vector<wchar_t> out(8, L'x');
  // A null buffer asks for the size: three units of 4 bytes, with the terminator not counted.
  EXPECT_EQ(WideString(L"abc").getUTF32(nullptr, 0), 12u);
  EXPECT_EQ(WideString(L"abc").getUTF32(out.data(), out.size() * 4), 12u);
  EXPECT_EQ(std::wstring(out.data()), L"abc");
  out.assign(8, L'x');
  // The size is passed in bytes, 8 units of 4. Nothing is counted for null or empty, yet a
  // terminator is still written.
  EXPECT_EQ(WideString().getUTF32(out.data(), 32), 0u);
  EXPECT_EQ(out[0], 0);
  out.assign(8, L'x');
  EXPECT_EQ(WideString(L"").getUTF32(out.data(), 32), 0u);
  EXPECT_EQ(out[0], 0);
}

TEST(WideString, HeapObjectsUseTheirOwnAllocation) {
  // Deletion goes through the base pointer, so the virtual destructor has to select the release
  // that matches each derived type's allocation.
  qs::IString* s = new WideString(L"pooled");
  EXPECT_EQ(s->length(), 6u);
  delete s;
  qs::IString* u = new UTF32String(L"pooled");
  EXPECT_EQ(u->bytes(), 24u);
  delete u;
}

TEST(WideString, ReferenceCountFollowsTheHandles) {
  WideString source(L"counted");
  // This raw pointer holds no reference of its own; it stays valid only because source outlives
  // every use of it.
  auto const* block = static_cast<qs::StringBlock const*>(source._content()._text());
  EXPECT_EQ(source._content()._marker(), qs::StringContent<wchar_t>::kOwned);
  EXPECT_EQ(block->nLength, 7u);
  EXPECT_EQ(block->nReferences, 1u);
  {
    WideString copy(source);
    UTF32String inner(source._string());
    // The holders are source, copy and inner. Reassigning copy drops the count to 2, and leaving
    // the scope drops it to 1.
    EXPECT_EQ(block->nReferences, 3u);
    copy = WideString(L"x");
    EXPECT_EQ(block->nReferences, 2u);
  }
  EXPECT_EQ(block->nReferences, 1u);
  // Null and empty hold no block and carry no count.
  EXPECT_EQ(WideString()._content()._marker(), 0u);
  EXPECT_EQ(WideString(L"")._content()._marker(), 0u);
}

TEST(WideString, ConstructionFromAHandleAddsAReference) {
  UTF32String source(L"handle");
  // A string built from a handle becomes a second owner and does not take over the first one's
  // reference, hence the count of 2.
  UTF32String fromHandle(source._content());
  EXPECT_EQ(fromHandle.value(), source.value());
  EXPECT_EQ(static_cast<qs::StringBlock const*>(source._content()._text())->nReferences, 2u);
  unsigned short const units[] = {'h', 0};
  qs::UTF16String u16(units);
  qs::UTF16String u16FromHandle(u16._content());
  EXPECT_EQ(u16FromHandle.value(), u16.value());
  EXPECT_EQ(UTF32String(qs::StringContent<wchar_t>()).value(), nullptr);
}
