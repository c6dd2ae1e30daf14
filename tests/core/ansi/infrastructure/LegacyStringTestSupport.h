/*
 * StringInspector reads the String's fields directly, so tests can check how a text is stored as
 * well as what it says. For failures, thrown runs a callable and turns the caught Exception into a
 * Thrown, which expectThrow then compares field by field.
 */
#pragma once

// White-box access to the legacy string's storage, and a check of the
// exceptions it throws.

#include <znk/exception/Exception.h>
#include <znk/string/String.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace quembral::platform::core::ZNKCore {

struct StringInspector {
  static unsigned long capacity(String const& s) { return s.capacity; }
  static unsigned long length(String const& s) { return s.length; }
  static bool onHeap(String const& s) { return s.onHeap; }
  static bool reserved(String const& s) { return s.reserved; }
  // An empty string counts as neither inlined nor on the heap.
  static bool inlined(String const& s) { return !s.onHeap && s.length != 0; }
  static wchar_t const* heapBuffer(String const& s) { return s.heapBuffer; }
  static unsigned long pendingFragments(String const& s) {
    unsigned long n = 0;
    for (auto* f = s.fragments; f != nullptr; f = f->next) ++n;
    return n;
  }
  static std::string bytes(String const& s) {
    // The length is used as a count of bytes, so zero bytes inside the text are kept.
    return std::string(reinterpret_cast<char const*>(s._text()), s.length);
  }
};

}  // namespace quembral::platform::core::ZNKCore

namespace legacy_test {

using quembral::platform::core::Exception;

// The strings are copies, so they outlive the exception.
struct Thrown {
  std::wstring message;
  std::string function;
  std::string file;
  unsigned line;
};

// Runs fn, which must throw an Exception; answers what it carried.
template <typename Fn>
Thrown thrown(Fn fn) {
  try {
    fn();
  } catch (Exception const& e) {
    return {e.message(), e.function(), e.file(), e.line()};
  }
  ADD_FAILURE() << "no exception";
  return {};
}

inline void expectThrow(Thrown const& t, wchar_t const* message, char const* function, unsigned line,
                        char const* file = "src/core/ansi/infrastructure/String") {
  EXPECT_EQ(t.message, message);
  EXPECT_EQ(t.function, function);
  EXPECT_EQ(t.line, line);
  EXPECT_EQ(t.file, file);
}

}  // namespace legacy_test
