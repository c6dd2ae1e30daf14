#pragma once

// What the string class tests share: the three states of a string, and the
// table check of the constructors from a text and its size in bytes.

#include <znk/string/UTF16String.h>
#include <znk/string/UTF32String.h>
#include <znk/string/UTF8String.h>
#include <znk/string/WideString.h>

#include <gtest/gtest.h>

#include <initializer_list>

namespace qs = quembral::platform::core::string;
using qs::UTF16String;
using qs::UTF32String;
using qs::UTF8String;
using qs::WideString;

namespace znk_test {

enum class State { Null, Empty, Text };

template <typename S>
State StateOf(S const& s) {
  if (s.value() == nullptr) return State::Null;
  return s.length() == 0 ? State::Empty : State::Text;
}

template <typename Unit>
struct SizeCase {
  Unit const* text;
  unsigned long size;  // bytes
  State state;
  unsigned long length;  // units
};

// The constructor and copy() from a text and its byte count give the same
// state and length.
template <typename S, typename Unit>
void ExpectSizeCases(std::initializer_list<SizeCase<Unit>> cases) {
  for (SizeCase<Unit> const& c : cases) {
    S made(c.text, c.size);
    S copied;
    copied.copy(c.text, c.size);
    for (S const* s : {&made, &copied}) {
      EXPECT_EQ(StateOf(*s), c.state) << c.size;
      EXPECT_EQ(s->length(), c.length) << c.size;
      EXPECT_EQ(s->bytes(), c.length * sizeof(Unit)) << c.size;
    }
  }
}

}  // namespace znk_test
