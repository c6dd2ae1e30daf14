#pragma once

#include <cwchar>
#include <locale>

namespace quembral::platform::core::reporting {

// Appends the UTF-8 form of c; values that are no scalar value (surrogates,
// beyond U+10FFFF) become U+FFFD. Answers the bytes written (at most 4).
inline int EncodeUTF8Unit(wchar_t c, char* out) noexcept {
  unsigned long v = static_cast<unsigned long>(static_cast<unsigned int>(c));
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
  if (v < 0x80) {
    out[0] = static_cast<char>(v);
    return 1;
  }
  if (v < 0x800) {
    out[0] = static_cast<char>(0xC0 | (v >> 6));
    out[1] = static_cast<char>(0x80 | (v & 0x3F));
    return 2;
  }
  if (v < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (v >> 12));
    out[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (v & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (v >> 18));
  out[1] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (v & 0x3F));
  return 4;
}

// Output-only UTF-8 conversion for wide file streams: every wide character
// has a byte form, so a write never fails on the text.
class Utf8Codecvt : public std::codecvt<wchar_t, char, std::mbstate_t> {
 public:
  explicit Utf8Codecvt(std::size_t refs = 0) : std::codecvt<wchar_t, char, std::mbstate_t>(refs) {}

 protected:
  result do_out(state_type&, intern_type const* from, intern_type const* fromEnd, intern_type const*& fromNext,
                extern_type* to, extern_type* toEnd, extern_type*& toNext) const override {
    while (from != fromEnd) {
      char bytes[4];
      const int n = EncodeUTF8Unit(*from, bytes);
      if (toEnd - to < n) break;
      for (int i = 0; i < n; ++i) *to++ = bytes[i];
      ++from;
    }
    fromNext = from;
    toNext = to;
    return from == fromEnd ? ok : partial;
  }
  result do_unshift(state_type&, extern_type* to, extern_type*, extern_type*& toNext) const override {
    toNext = to;
    return noconv;
  }
  // The sinks never read: input is passed through byte by byte.
  result do_in(state_type&, extern_type const* from, extern_type const* fromEnd, extern_type const*& fromNext,
               intern_type* to, intern_type* toEnd, intern_type*& toNext) const override {
    while (from != fromEnd && to != toEnd) *to++ = static_cast<unsigned char>(*from++);
    fromNext = from;
    toNext = to;
    return from == fromEnd ? ok : partial;
  }
  int do_encoding() const noexcept override { return 0; }
  bool do_always_noconv() const noexcept override { return false; }
  int do_length(state_type&, extern_type const* from, extern_type const* end, std::size_t max) const override {
    const std::size_t n = static_cast<std::size_t>(end - from);
    return static_cast<int>(n < max ? n : max);
  }
  int do_max_length() const noexcept override { return 4; }
};

// The classic locale with UTF-8 output for wide characters.
inline std::locale Utf8Locale() { return std::locale(std::locale::classic(), new Utf8Codecvt); }

}  // namespace quembral::platform::core::reporting
