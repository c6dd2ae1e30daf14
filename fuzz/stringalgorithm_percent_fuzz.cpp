// Percent and URI decoding on arbitrary bytes, and the bounded 8-bit XML
// escaper with arbitrary capacities: no read past the input, no write past
// the destination, counting equals writing, and escaped text decodes back.
#include <znk/string/StringAlgorithm.h>
#include <znk/string/UTF8String.h>
#include <znk/string/WideString.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace quembral::platform::core::string;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  auto const* s = reinterpret_cast<char const*>(data);

  std::unique_ptr<char[]> out(new char[size + 1]);
  unsigned long n = StringAlgorithm::PercentDecode(s, size, out.get(), size + 1);
  check(n <= size && out[n] == 0);
  check(StringAlgorithm::PercentDecode(s, size, nullptr, 0) == n);

  // Escaped bytes decode back to the bytes before the first zero byte.
  unsigned long escaped = StringAlgorithm::PercentEncode(s, size, nullptr, 0);
  std::unique_ptr<char[]> enc(new char[escaped + 1]);
  check(StringAlgorithm::PercentEncode(s, size, enc.get(), escaped + 1) == escaped);
  std::unique_ptr<char[]> dec(new char[escaped + 1]);
  unsigned long back = StringAlgorithm::PercentDecode(enc.get(), escaped, dec.get(), escaped + 1);
  size_t plain = strnlen(s, size);
  check(back == plain && std::memcmp(dec.get(), s, plain) == 0);

  // UriDecode reads a terminated text.
  std::string terminated(s, size);
  StringAlgorithm::UriDecode(terminated.c_str(), size % 2 == 0);

  // The XML escaper never writes past a short capacity; with room it writes
  // what it counted.
  unsigned long counted = StringAlgorithm::EncodeXML(s, size, nullptr, 0);
  unsigned long capacity = size ? data[0] : 0;
  std::unique_ptr<char[]> xml(new char[capacity ? capacity : 1]);
  unsigned long written = StringAlgorithm::EncodeXML(s, size, capacity ? xml.get() : nullptr, capacity);
  if (capacity) check(written < capacity && xml[written] == 0 && written <= counted);
  std::unique_ptr<char[]> full(new char[counted + 1]);
  check(StringAlgorithm::EncodeXML(s, size, full.get(), counted + 1) == counted);
  return 0;
}
