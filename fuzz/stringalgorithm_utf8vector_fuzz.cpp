// The vector path of the UTF-8 to UTF-32 decoder against the scalar rules
// on arbitrary bytes, in the four-byte and the six-byte forms: same units,
// same count counted and written, nothing written past the counted units.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/infrastructure/UTF8Codec.h"

namespace utf8 = quembral::platform::core::string::utf8;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

template <bool kLong>
void compare(unsigned char const* s, size_t n) {
  unsigned long units = utf8::decode8To32<false, kLong>(s, n, nullptr);
  std::unique_ptr<wchar_t[]> scalar(new wchar_t[units + 1]);
  utf8::decode8To32<true, kLong>(s, n, scalar.get());
  std::unique_ptr<wchar_t[]> vector(new wchar_t[units ? units : 1]);
  check(utf8::DecodeTo32Vector(s, n, nullptr, kLong) == units);
  check(utf8::DecodeTo32Vector(s, n, vector.get(), kLong) == units);
  check(std::memcmp(vector.get(), scalar.get(), units * sizeof(wchar_t)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (!utf8::HasVectorDecoder()) return 0;
  // Repeat short inputs so that they reach the vector blocks.
  size_t n = size < 256 && size > 0 ? size * (512 / size) : size;
  std::unique_ptr<unsigned char[]> s(new unsigned char[n ? n : 1]);
  for (size_t i = 0; i < n; ++i) s[i] = data[i % size];
  compare<false>(s.get(), n);
  compare<true>(s.get(), n);
  return 0;
}
