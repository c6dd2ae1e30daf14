// The legacy string codecs on arbitrary bytes: counting equals writing,
// exact-size destinations suffice and one unit less is refused, nothing is
// read past the source or written past the capacity, and encoded text
// decodes back.
#include <znk/exception/Exception.h>
#include <znk/string/String.h>
#include <znk/string/StringAlgorithm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

using quembral::platform::core::Exception;
using quembral::platform::core::string::StringAlgorithm;
using quembral::platform::core::ZNKCore::String;

namespace {

// Aborts instead of using assert, so a broken property stops the run in builds with NDEBUG too.
void check(bool condition) {
  if (!condition) std::abort();
}

// Only the library's Exception counts as a refusal; an exception of another type passes through
// and ends the run.
template <typename Fn>
bool throws(Fn fn) {
  try {
    fn();
  } catch (Exception const&) {
    return true;
  }
  return false;
}

// Decodes into a destination of exactly the units it needs; one unit less fails.
template <typename Unit>
std::vector<Unit> decodeUTF8(char const* s, size_t n) {
  // The first pass gets ample room, and its result tells how large the exact buffer must be.
  std::vector<Unit> roomy(2 * n + 2);
  // Capacities and results are in bytes, and the result leaves out the terminator. For "ab" into a
  // four-byte wchar_t it is 8: two units, so exact holds three units or 12 bytes, and a capacity
  // of 11 has to throw.
  unsigned long bytes = String::DecodeUTF8(s, n, roomy.data(), roomy.size() * sizeof(Unit));
  unsigned long units = bytes / sizeof(Unit);
  std::unique_ptr<Unit[]> exact(new Unit[units + 1]);
  check(String::DecodeUTF8(s, n, exact.get(), (units + 1) * sizeof(Unit)) == bytes);
  // Compares one unit beyond the text, so the terminator is checked as well.
  check(std::memcmp(exact.get(), roomy.data(), (units + 1) * sizeof(Unit)) == 0);
  check(throws([&] { String::DecodeUTF8(s, n, exact.get(), (units + 1) * sizeof(Unit) - 1); }));
  return std::vector<Unit>(roomy.data(), roomy.data() + units);
}

template <typename Unit>
std::string encodeUTF8(Unit const* units, size_t n) {
  // A null destination only counts. The count excludes the terminator, so size + 1 bytes must
  // suffice and size bytes must be refused.
  unsigned long size = String::EncodeUTF8(units, n * sizeof(Unit), nullptr, 0);
  std::unique_ptr<char[]> out(new char[size + 1]);
  check(String::EncodeUTF8(units, n * sizeof(Unit), out.get(), size + 1) == size);
  check(out[size] == 0);
  check(throws([&] { String::EncodeUTF8(units, n * sizeof(Unit), out.get(), size); }));
  return std::string(out.get(), size);
}

// Whether every sequence led by a byte below 0xF0 has the continuation
// bytes it announces (or is cut by the end): there StringAlgorithm's
// accumulated value and the bit fields agree.
bool wellFormedBelowF0(uint8_t const* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    uint8_t lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // A continuation byte where a lead is due makes the input ill-formed at once.
    if (lead < 0xC0) return false;
    size_t k = lead < 0xE0 ? 1 : (lead < 0xF0 ? 2 : 3);
    // Leads from 0xF0 up skip their three following bytes unchecked. For lower leads a sequence
    // cut by the end passes: C3 alone is accepted, C3 41 is not.
    for (size_t j = 1; lead < 0xF0 && j <= k && i + j < size; ++j)
      if ((data[i + j] & 0xC0) != 0x80) return false;
    i += k + 1;
  }
  return true;
}

void utf8(uint8_t const* data, size_t size) {
  auto const* s = reinterpret_cast<char const*>(data);
  auto wide = decodeUTF8<wchar_t>(s, size);
  auto shorts = decodeUTF8<unsigned short>(s, size);
  // The 16-bit decoder writes StringAlgorithm's units where their rules
  // agree, and the wide decoder's where no lead reaches 0xF0; the wide one
  // writes StringAlgorithm's units unless a lead from 0xF8 takes the longer
  // forms.
  std::vector<unsigned short> expected(2 * size + 2);
  unsigned long bytes = StringAlgorithm::DecodeUTF8(s, size, expected.data(), expected.size() * 2);
  if (wellFormedBelowF0(data, size))
    check(bytes == shorts.size() * 2 && std::memcmp(expected.data(), shorts.data(), bytes) == 0);
  // Without leads from 0xF0 up, both decoders must give the same number of units, with equal
  // values once narrowed to 16 bits.
  if (std::none_of(data, data + size, [](uint8_t c) { return c >= 0xF0; })) {
    check(shorts.size() == wide.size());
    for (size_t i = 0; i < wide.size(); ++i) check(shorts[i] == static_cast<unsigned short>(wide[i]));
  }
  bool longForms = false;
  for (size_t i = 0; i < size; ++i) longForms |= data[i] >= 0xF8;
  if (!longForms) {
    std::vector<wchar_t> w(size + 1);
    // A source byte yields at most one wide unit here, so size + 1 units hold the text and its
    // terminator. The factor 4 takes wchar_t to be four bytes wide.
    bytes = StringAlgorithm::DecodeUTF8(s, size, w.data(), w.size() * 4);
    check(bytes == wide.size() * 4 && std::memcmp(w.data(), wide.data(), bytes) == 0);
  }
  // Units below 2^31 come back through the six-byte forms.
  std::vector<wchar_t> units(size / 4);
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t v;
    std::memcpy(&v, data + 4 * i, 4);
    // The mask keeps 31 bits, the most a six-byte form can carry, and zero is replaced by 1 so
    // that no unit looks like a terminator.
    v &= 0x7FFFFFFFu;
    units[i] = static_cast<wchar_t>(v ? v : 1);
  }
  std::string text = encodeUTF8(units.data(), units.size());
  check(decodeUTF8<wchar_t>(text.data(), text.size()) == units);
  std::vector<unsigned short> halves(size / 2);
  // Builds each unit low byte first and sets bit 0, so none is zero. Lone surrogates can occur, as
  // bytes 00 D8 give D801, so the text is not decoded back; only the size checks inside encodeUTF8
  // apply.
  for (size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<unsigned short>(data[2 * i] | data[2 * i + 1] << 8 | 1);
  encodeUTF8(halves.data(), halves.size());
}

void base64(uint8_t const* data, size_t size) {
  for (bool standard : {true, false}) {
    unsigned long length = String::EncodeBase64(data, size, nullptr, 0, standard);
    std::unique_ptr<char[]> text(new char[length + 1]);
    // Unlike the UTF-8 encoder, this one must succeed with exactly length bytes: no room for a
    // terminator is asked for.
    check(String::EncodeBase64(data, size, text.get(), length, standard) == length);
    // Empty input encodes to length 0, where length - 1 would wrap to a huge capacity, so the
    // refusal is tested only for longer text.
    if (length > 0) check(throws([&] { String::EncodeBase64(data, size, text.get(), length - 1, standard); }));
    std::unique_ptr<unsigned char[]> back(new unsigned char[size + 1]);
    check(String::DecodeBase64(text.get(), length, back.get(), size + 1, standard) == size);
    check(std::memcmp(back.get(), data, size) == 0);
    // Arbitrary text: counting answers what writing answers.
    unsigned long counted = String::DecodeBase64(data, size, nullptr, 0, standard);
    // Decoding never needs more bytes than its source has, so size + 1 is enough for any text and
    // also avoids an empty array.
    std::unique_ptr<unsigned char[]> out(new unsigned char[size + 1]);
    check(String::DecodeBase64(data, size, out.get(), size + 1, standard) == counted);
  }
}

void xml(uint8_t const* data, size_t size) {
  if (size == 0) return;
  auto const* s = reinterpret_cast<char const*>(data);
  unsigned long length = String::EncodeXML(s, size, nullptr, 0);
  std::unique_ptr<char[]> escaped(new char[length + 1]);
  // Escaping drops zero bytes, so the result can be shorter than the source: 61 00 62 gives length
  // 2 for size 3. The larger of the two is passed as the capacity.
  unsigned long capacity = length > size ? length : size;
  check(String::EncodeXML(s, size, escaped.get(), capacity) == length);
  std::unique_ptr<char[]> back(new char[length + 1]);
  if (length > 0) {
    unsigned long n = String::DecodeXML(escaped.get(), length, back.get(), length);
    std::string without(s, size);
    // The expected text is the input less its zero bytes, since those cannot come back. Input made
    // only of zeros has length 0 and skips this comparison.
    without.erase(std::remove(without.begin(), without.end(), '\0'), without.end());
    check(std::string(back.get(), n) == without);
  }
  // Arbitrary text either decodes within the length or is refused.
  std::unique_ptr<char[]> out(new char[size + 1]);
  // Malformed escapes may throw, and the empty handler accepts that. check aborts rather than
  // throws, so a failed bound cannot be swallowed here.
  try {
    check(String::DecodeXML(s, size, out.get(), size) <= size);
  } catch (Exception const&) {
  }
  std::vector<wchar_t> wide(size / 4);
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t v;
    std::memcpy(&v, data + 4 * i, 4);
    v %= 0x110000u;
    // Keeps every unit a nonzero code point outside the surrogates: D800 becomes 1, DFFF becomes
    // 800 hex, and 0 becomes 1. With nothing to drop, the round trip must be exact.
    wide[i] = static_cast<wchar_t>(v >= 0xD800 && v <= 0xDFFF ? v - 0xD800 + 1 : (v ? v : 1));
  }
  if (wide.empty()) return;
  for (bool escape : {false, true}) {
    unsigned long bytes = wide.size() * 4;
    // Counts are in bytes, so count / 4 + 1 below gives the units to allocate.
    unsigned long count = String::EncodeXML(wide.data(), bytes, nullptr, 0, escape);
    std::unique_ptr<wchar_t[]> w(new wchar_t[count / 4 + 1]);
    unsigned long room = count > bytes ? count : bytes;
    check(String::EncodeXML(wide.data(), bytes, w.get(), room, escape) == count);
    std::unique_ptr<wchar_t[]> again(new wchar_t[count / 4 + 1]);
    check(String::DecodeXML(w.get(), count, again.get(), count) == bytes);
    check(std::memcmp(again.get(), wide.data(), bytes) == 0);
  }
}

void strings(uint8_t const* data, size_t size) {
  auto const* s = reinterpret_cast<char const*>(data);
  String text(s, size);
  String other;
  other.append(s, size);
  other.append(L"x");
  text.append(L"x");
  // Text given to the constructor and text appended to an empty string must end up equal.
  check(text == other);
  unsigned long n = text.size();
  // A length of ~0ul asks for far more than is left, and the result must be clipped to the units
  // after n / 2.
  check(text.substring(n / 2, ~0ul).size() <= n - n / 2);
  wchar_t const* p = text;
  // The position is known only when no zero lies inside the text. The search must then answer the
  // last x, the one appended above: "ax" becomes "axx" and the answer is 2.
  if (std::wcslen(p) == n) check(text.find(L'x', 0, true) == static_cast<long long>(n - 1));
  std::string zeroFree(s, size);
  zeroFree.erase(std::remove(zeroFree.begin(), zeroFree.end(), '\0'), zeroFree.end());
  // Only the absence of a crash or an exception is tested. Zeros are removed first so that the C
  // string carries the whole input to the parser.
  String::StringToDouble(zeroFree.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  // An exact heap copy lets a memory checker notice reads past the input. Empty input still gets
  // one byte, and its memcpy is skipped because data may be null.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  utf8(copy.get(), size);
  base64(copy.get(), size);
  xml(copy.get(), size);
  strings(copy.get(), size);
  return 0;
}
