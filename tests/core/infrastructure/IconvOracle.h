#pragma once

// glibc iconv as an independent oracle for the UTF conversions (valid text).

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace znk_test {

inline std::string iconvConvert(char const* to, char const* from, std::string const& in) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(in.size() * 4 + 16, '\0');
  char* inp = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outp = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

} // namespace znk_test
