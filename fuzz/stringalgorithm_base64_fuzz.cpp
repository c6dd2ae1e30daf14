// DecodeBase64 on arbitrary text and capacities: nothing is written past the
// capacity, a null destination counts what a roomy one writes, and encoded
// bytes decode back to themselves.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks a capacity; the rest is the text.
  unsigned long capacity = data[0];
  uint8_t const* text = data + 1;
  size_t length = size - 1;

  std::unique_ptr<uint8_t[]> out(new uint8_t[capacity + 1]);
  unsigned long answer = StringAlgorithm::DecodeBase64(text, length, out.get(), capacity);
  unsigned long counted = StringAlgorithm::DecodeBase64(text, length, nullptr, 0);
  if (answer != ~0UL && answer != 0) check(answer == counted && answer <= capacity);
  check((answer == ~0UL) == (counted == ~0UL));

  unsigned long roomy = length + 1;
  std::unique_ptr<uint8_t[]> all(new uint8_t[roomy]);
  check(StringAlgorithm::DecodeBase64(text, length, all.get(), roomy) == counted);

  // Round trip of the whole input as bytes.
  unsigned long encodedSize = StringAlgorithm::EncodeBase64(data, size, nullptr, 0);
  check(encodedSize == 4 * ((size + 2) / 3));
  std::unique_ptr<char[]> encoded(new char[encodedSize]);
  check(StringAlgorithm::EncodeBase64(data, size, encoded.get(), encodedSize) == encodedSize);
  std::unique_ptr<uint8_t[]> decoded(new uint8_t[size + 1]);
  check(StringAlgorithm::DecodeBase64(encoded.get(), encodedSize, decoded.get(), size + 1) == size);
  check(std::memcmp(decoded.get(), data, size) == 0);
  return 0;
}
