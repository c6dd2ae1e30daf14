// UTF-8 decoders on arbitrary bytes: counting and writing agree, nothing is
// read past the input or written past the counted size, and valid text
// survives a round trip through the encoders.
#include <znk/string/StringAlgorithm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using quembral::platform::core::string::StringAlgorithm;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Strict well-formedness, so the round trip is only asked of valid text.
bool isValidUTF8(uint8_t const* s, size_t n) {
  static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < n;) {
    uint8_t c = s[i];
    size_t k;
    uint32_t v;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      k = 1, v = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      k = 2, v = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      k = 3, v = c & 0x07u;
    } else {
      return false;
    }
    if (n - i <= k) return false;
    for (size_t j = 1; j <= k; ++j) {
      if ((s[i + j] & 0xC0) != 0x80) return false;
      v = v << 6 | (s[i + j] & 0x3Fu);
    }
    if (v < kMin[k] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += k + 1;
  }
  return true;
}

template <typename Out>
std::unique_ptr<Out[]> decode(char const* s, size_t n, unsigned long* units) {
  unsigned long counted = StringAlgorithm::DecodeUTF8(s, n, static_cast<Out*>(nullptr), 0);
  check(counted % sizeof(Out) == 0);
  *units = counted / sizeof(Out);
  std::unique_ptr<Out[]> out(new Out[*units + 1]);
  check(StringAlgorithm::DecodeUTF8(s, n, out.get(), (*units + 1) * sizeof(Out)) == counted);
  check(out[*units] == 0);
  return out;
}

template <typename In>
std::unique_ptr<char[]> encode(In const* s, unsigned long units, unsigned long* bytes) {
  *bytes = StringAlgorithm::EncodeUTF8(s, units * sizeof(In), nullptr, 0);
  std::unique_ptr<char[]> out(new char[*bytes + 1]);
  check(StringAlgorithm::EncodeUTF8(s, units * sizeof(In), out.get(), *bytes + 1) == *bytes);
  check(out[*bytes] == 0);
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  auto const* s = reinterpret_cast<char const*>(data);
  unsigned long n16 = 0, n32 = 0;
  auto u16 = decode<unsigned short>(s, size, &n16);
  auto u32 = decode<wchar_t>(s, size, &n32);

  unsigned long b16 = 0, b32 = 0;
  auto back16 = encode(u16.get(), n16, &b16);
  auto back32 = encode(u32.get(), n32, &b32);
  if (isValidUTF8(data, size)) {
    check(b16 == size && std::memcmp(back16.get(), data, size) == 0);
    if (std::memchr(data, 0, size) == nullptr) check(b32 == size && std::memcmp(back32.get(), data, size) == 0);
  }

  // The same bytes as UTF-32 units below 2^21 (the largest four-byte value)
  // come back unchanged through the encoder and the decoder.
  size_t units = size / 4;
  std::unique_ptr<wchar_t[]> wide(new wchar_t[units + 1]);
  for (size_t i = 0; i < units; ++i) {
    uint32_t v;
    std::memcpy(&v, data + 4 * i, 4);
    v &= 0x1FFFFF;
    wide[i] = static_cast<wchar_t>(v ? v : 1);
  }
  unsigned long bytes = 0;
  auto utf8 = encode(wide.get(), units, &bytes);
  unsigned long again = 0;
  auto decoded = decode<wchar_t>(utf8.get(), bytes, &again);
  check(again == units && std::memcmp(decoded.get(), wide.get(), units * sizeof(wchar_t)) == 0);
  return 0;
}
