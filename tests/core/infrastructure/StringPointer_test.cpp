#include <znk/string/StringPointer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

using quembral::platform::core::InternalConcat5;
using quembral::platform::core::StringPointer;
using quembral::platform::core::string::StringBlock;

namespace {

// The model of a handle: no text (null) or a text.
using Model = std::optional<std::wstring>;

StringPointer Make(Model const& m) { return m ? StringPointer(m->c_str()) : StringPointer(); }

std::wstring Shown(Model const& m) { return m ? *m : std::wstring(); }

unsigned long References(StringPointer const& s) {
  return reinterpret_cast<StringBlock const*>(s.value())[-1].nReferences;
}

// Every handle state and a few lengths, a unit beyond the basic plane, and
// texts that differ only in their first or last unit.
std::vector<Model> const kModels = {std::nullopt, L"",     L"a",     L"b",     L"ab",   L"ba",
                                    L"aa",        L"abc",  L"abcde", L"xbcde", L"abcdx", L"a\U0001F600|b"};

void ExpectMatches(StringPointer const& s, Model const& m) {
  EXPECT_EQ(s.value() == nullptr, !m.has_value());
  EXPECT_NE(s.string(), nullptr);
  EXPECT_EQ(std::wstring(s.string()), Shown(m));
  EXPECT_EQ(static_cast<wchar_t const*>(s), s.string());
  EXPECT_EQ(s.length(), Shown(m).size());
  EXPECT_EQ(s.isEmpty(), Shown(m).empty());
}

TEST(StringPointer, StatesMatchTheModel) {
  for (Model const& m : kModels) {
    SCOPED_TRACE(testing::PrintToString(Shown(m)));
    StringPointer s = Make(m);
    ExpectMatches(s, m);
    StringPointer copy(s);
    ExpectMatches(copy, m);
    EXPECT_EQ(copy.value(), s.value());  // shared, not copied
    wchar_t* array = s.copy();
    EXPECT_EQ(std::wstring(array), Shown(m));
    delete[] array;
  }
  // Null and empty differ only in value(): the empty one is the static text.
  EXPECT_EQ(StringPointer(L"").value(), StringPointer(L"").string());
  EXPECT_EQ(StringPointer().string(), StringPointer(L"").value());
}

// Hosts see the handle's two words: the length or marker first, then the
// text pointer.
TEST(StringPointer, HandleHoldsTheMarkerThenTheTextPointer) {
  struct Words {
    unsigned long marker;
    void const* text;
  };
  static_assert(sizeof(StringPointer) == sizeof(Words));
  auto words = [](StringPointer const& s) {
    Words w;
    std::memcpy(&w, static_cast<void const*>(&s), sizeof w);
    return w;
  };
  StringPointer const null;
  StringPointer const empty(L"");
  StringPointer const text(L"abc");
  EXPECT_EQ(words(null).marker, 0u);
  EXPECT_EQ(words(null).text, nullptr);
  EXPECT_EQ(words(empty).marker, 0u);
  EXPECT_EQ(words(empty).text, empty.value());
  EXPECT_EQ(words(text).marker, ~0UL);
  EXPECT_EQ(words(text).text, reinterpret_cast<StringBlock const*>(text.value()) - 1);
}

TEST(StringPointer, CopiesShareOneBlockAndFreeItOnce) {
  StringPointer s(L"shared");
  {
    StringPointer a(s);
    StringPointer b;
    b = a;
    EXPECT_EQ(References(s), 3u);
    b = StringPointer(L"other");  // the old block loses b's reference
    EXPECT_EQ(References(s), 2u);
  }
  EXPECT_EQ(References(s), 1u);
}

TEST(StringPointer, AssignmentAndReplacement) {
  StringPointer null;
  null = StringPointer(L"");  // same text shown: nothing happens
  EXPECT_EQ(null.value(), nullptr);
  StringPointer empty(L"");
  empty = StringPointer();
  EXPECT_NE(empty.value(), nullptr);
  StringPointer s(L"abcdef");
  StringPointer& self = s;
  s = self;
  EXPECT_EQ(std::wstring(s.string()), L"abcdef");
  s.copy(s.string() + 2);  // from its own block
  EXPECT_EQ(std::wstring(s.string()), L"cdef");
  s.copy(L"");
  EXPECT_NE(s.value(), nullptr);
  EXPECT_TRUE(s.isEmpty());
  s.copy(nullptr);
  EXPECT_EQ(s.value(), nullptr);
  s = StringPointer(L"x");
  s.detach();
  EXPECT_EQ(s.value(), nullptr);
}

int Sign(long long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Length first, then the other's text against this one's.
int ModelCompare(std::wstring const& a, std::wstring const& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? 1 : -1;
  return Sign(b.compare(a));
}

// Length first, then the last differing unit.
int ModelReverseCompare(std::wstring const& a, std::wstring const& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

TEST(StringPointer, ComparisonsMatchTheModel) {
  for (Model const& x : kModels) {
    for (Model const& y : kModels) {
      SCOPED_TRACE(testing::PrintToString(Shown(x)) + " vs " + testing::PrintToString(Shown(y)));
      StringPointer const a = Make(x);
      StringPointer const b = Make(y);
      std::wstring const sa = Shown(x);
      std::wstring const sb = Shown(y);
      EXPECT_EQ(Sign(a.compare(b)), ModelCompare(sa, sb));
      EXPECT_EQ(a.reverseCompare(b), ModelReverseCompare(sa, sb));
      EXPECT_EQ(a == b, sa == sb);  // null equals empty
      wchar_t const* text = y ? y->c_str() : nullptr;  // a null text counts as empty
      const int expected = Sign(sa.compare(sb));
      EXPECT_EQ(Sign(a.compare(text)), expected);
      EXPECT_EQ(a == text, expected == 0);
      EXPECT_EQ(a != text, expected != 0);
      EXPECT_EQ(a < text, expected < 0);
      EXPECT_EQ(a > text, expected > 0);
    }
  }
}

TEST(StringPointer, SearchesMatchTheModel) {
  wchar_t const* const needles[] = {L"", L"a", L"b", L"bc", L"cde", L"abcdef", L"x", L"|"};
  for (Model const& m : kModels) {
    StringPointer const s = Make(m);
    std::wstring const t = Shown(m);
    for (wchar_t const ch : {L'a', L'b', L'e', L'x', L'|', L'\0'}) {
      long last = -1;
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == ch) last = static_cast<long>(i);
      }
      EXPECT_EQ(s.rfind(ch), last);
      for (unsigned long from = 0; from <= t.size() + 1; ++from) {
        std::size_t const at = from < t.size() ? t.find(ch, from) : std::wstring::npos;
        EXPECT_EQ(s.find(ch, from), at == std::wstring::npos ? -1 : static_cast<long>(at));
      }
    }
    for (wchar_t const* needle : needles) {
      for (unsigned long from = 0; from <= t.size() + 1; ++from) {
        std::size_t const at = from < t.size() ? t.find(needle, from) : std::wstring::npos;
        EXPECT_EQ(s.find(needle, from), at == std::wstring::npos ? -1 : static_cast<long>(at))
            << testing::PrintToString(t) << " " << testing::PrintToString(std::wstring(needle)) << " " << from;
      }
    }
    EXPECT_EQ(s.find(static_cast<wchar_t const*>(nullptr), 0), -1);
  }
}

TEST(StringPointer, SubstringsMatchTheModel) {
  unsigned long const huge = ~0UL;
  for (Model const& m : kModels) {
    StringPointer const s = Make(m);
    std::wstring const t = Shown(m);
    unsigned long const n = t.size();
    std::vector<unsigned long> counts = {0, 1, 2, 4, 5, 6, huge, huge - 1};
    for (unsigned long start = 0; start <= n + 1; ++start) {
      for (unsigned long count : counts) {
        SCOPED_TRACE(testing::PrintToString(t) + " " + std::to_string(start) + " " + std::to_string(count));
        StringPointer const sub = s.substr(start, count);
        // Null at or past the end and for a count above the rest; 0 is the rest.
        if (start >= n || count > n - start) {
          EXPECT_EQ(sub.value(), nullptr);
        } else {
          EXPECT_EQ(std::wstring(sub.string()), t.substr(start, count == 0 ? std::wstring::npos : count));
        }
      }
    }
    // start + count wraps to a small value: still a count above the rest.
    if (n > 1) {
      EXPECT_EQ(s.substr(1, huge).value(), nullptr);
    }
  }
}

TEST(StringPointer, ConcatenationMatchesTheModel) {
  for (Model const& x : kModels) {
    for (Model const& y : kModels) {
      StringPointer const a = Make(x);
      StringPointer const b = Make(y);
      std::wstring const joined = Shown(x) + Shown(y);
      StringPointer const one = a.concat(b);
      EXPECT_EQ(std::wstring(one.string()), joined);
      EXPECT_NE(one.value(), nullptr);  // never null
      StringPointer const four = a.concat(b, a, b);
      EXPECT_EQ(std::wstring(four.string()), joined + joined);
    }
  }
  StringPointer const null;
  StringPointer const ab(L"ab");
  StringPointer const cd(L"cd");
  EXPECT_EQ(std::wstring(null.concat(ab, cd).string()), L"abcd");
  StringPointer const empty = null.concat(null, null);
  EXPECT_NE(empty.value(), nullptr);
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(std::wstring(ab.concat(null, cd, null).string()), L"abcd");
  EXPECT_EQ(std::wstring(InternalConcat5(L"ab", 2, nullptr, 9, L"c\0d", 3, L"e", 1, nullptr, 0).string()), L"abc");
}

#if !defined(ZNK_HEAP_PASSTHROUGH)
// The pool's free list is last in, first out: the block a handle went back
// to is the next one of its size the pool gives out.
TEST(StringPointer, HeapObjectsComeFromThePool) {
  auto* s = new StringPointer(L"pooled");
  EXPECT_EQ(std::wstring(s->string()), L"pooled");
  void* const block = s;
  delete s;
  void* const again = quembral::platform::core::memory::PooledHeap::malloc(sizeof(StringPointer));
  EXPECT_EQ(again, block);
  quembral::platform::core::memory::PooledHeap::free(again, sizeof(StringPointer));
}
#endif

}  // namespace
