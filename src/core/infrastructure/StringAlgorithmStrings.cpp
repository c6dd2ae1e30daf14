// The StringAlgorithm operations that answer new string values. Each
// converts through a scratch buffer that stays on the stack for short texts
// (file paths, the common case) and then gives the result its own block.
#include <znk/string/StringAlgorithm.h>
#include <znk/string/UTF16String.h>
#include <znk/string/UTF32String.h>
#include <znk/string/UTF8String.h>
#include <znk/string/WideString.h>

#include <cstring>
#include <cwchar>
#include <memory>

namespace quembral::platform::core::string {

namespace {

// Room for units output units and a terminator.
template <typename T>
class Scratch {
 public:
  explicit Scratch(unsigned long units) {
    if (units + 1 > kStackUnits) {
      _pHeap.reset(new T[units + 1]);
      _pData = _pHeap.get();
    }
  }
  Scratch(Scratch const&) = delete;
  Scratch& operator=(Scratch const&) = delete;

  T* data() noexcept { return _pData; }

 private:
  static constexpr unsigned long kStackUnits = 2048;
  T _aStack[kStackUnits];
  std::unique_ptr<T[]> _pHeap;
  T* _pData = _aStack;
};

template <typename T>
unsigned long unitsUpToTerminator(T const* text) {
  unsigned long n = 0;
  while (text[n] != 0) ++n;
  return n;
}

template <typename From, typename To>
using Codec = unsigned long (*)(From const*, unsigned long, To*, unsigned long);

// Counts, converts into scratch and makes the result from the answered
// byte count; a null text gives the null string.
template <typename Result, typename To, typename From>
Result convertText(From const* text, Codec<From, To> codec) {
  if (text == nullptr) return Result();
  unsigned long bytes = unitsUpToTerminator(text) * sizeof(From);
  unsigned long size = codec(text, bytes, nullptr, 0);
  Scratch<To> buffer(size / sizeof(To));
  size = codec(text, bytes, buffer.data(), (size / sizeof(To) + 1) * sizeof(To));
  return Result(buffer.data(), size);
}

} // namespace

UTF8String StringAlgorithm::UTF8Encode(unsigned short const* text) {
  return convertText<UTF8String, char>(text, &StringAlgorithm::EncodeUTF8);
}

UTF8String StringAlgorithm::UTF8Encode(wchar_t const* text) {
  return convertText<UTF8String, char>(text, &StringAlgorithm::EncodeUTF8);
}

UTF16String StringAlgorithm::UTF8_To_UTF16(char const* text) {
  return convertText<UTF16String, unsigned short>(text, &StringAlgorithm::DecodeUTF8);
}

UTF32String StringAlgorithm::UTF8_To_UTF32(char const* text) {
  return convertText<UTF32String, wchar_t>(text, &StringAlgorithm::DecodeUTF8);
}

WideString StringAlgorithm::UTF8Decode(char const* text) { return WideString(UTF8_To_UTF32(text)); }

UTF32String StringAlgorithm::UTF16_To_UTF32(unsigned short const* text) {
  return convertText<UTF32String, wchar_t>(text, &StringAlgorithm::UTF16_To_UTF32);
}

UTF16String StringAlgorithm::UTF32_To_UTF16(wchar_t const* text) {
  return convertText<UTF16String, unsigned short>(text, &StringAlgorithm::UTF32_To_UTF16);
}

UTF8String StringAlgorithm::UriEncode(wchar_t const* text) {
  if (text == nullptr) return UTF8String();
  unsigned long units = unitsUpToTerminator(text);
  Scratch<char> utf8(units * 6);
  unsigned long size = EncodeUTF8(text, units * sizeof(wchar_t), utf8.data(), units * 6 + 1);
  unsigned long escaped = PercentEncode(utf8.data(), size, nullptr, 0);
  Scratch<char> buffer(escaped);
  escaped = PercentEncode(utf8.data(), size, buffer.data(), escaped + 1);
  return UTF8String(buffer.data(), escaped);
}

WideString StringAlgorithm::UriDecode(char const* text, bool leadingSlash) {
  if (text == nullptr) return WideString();
  unsigned long length = std::strlen(text);
  // One byte of room in front for the slash; decoding never lengthens.
  Scratch<char> bytes(length + 1);
  unsigned long size = PercentDecode(text, length, bytes.data() + 1, length + 1);
  char const* decoded = bytes.data() + 1;
  if (leadingSlash && (size == 0 || decoded[0] != '/')) {
    --decoded;
    bytes.data()[0] = '/';
    ++size;
  }
  Scratch<wchar_t> wide(size);
  DecodeUTF8(decoded, size, wide.data(), (size + 1) * sizeof(wchar_t));
  return WideString(wide.data());
}

} // namespace quembral::platform::core::string
