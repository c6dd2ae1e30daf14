// String values over arbitrary units: conversions among the four classes
// agree with the buffer outputs, and searches, substrings and comparisons
// agree with a plain model of the units.
#include <znk/string/UTF16String.h>
#include <znk/string/UTF32String.h>
#include <znk/string/UTF8String.h>
#include <znk/string/WideString.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qs = quembral::platform::core::string;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Checks one string class against a std::basic_string holding the same units. probe supplies the
// unit to look for, the start and the substring length, so a given input always runs the same
// checks.
template <typename S, typename T>
void checkModel(S const& s, std::basic_string<T> const& units, uint8_t probe) {
  check(s.length() == units.size());
  check(s.isEmpty() == units.empty());
  T const unit = static_cast<T>(probe);
  using Text = std::basic_string<T>;
  // The modulo keeps start inside the text; an empty text would divide by zero and uses 0.
  std::size_t start = units.empty() ? 0 : probe % units.size();
  // find stops at the first zero unit at or after start (the terminator at
  // the latest); looking for 0 answers that unit's index.
  long expected = -1;
  if (!units.empty()) {
    // With the units x x 0 b and probe 'b' (98), start is 98 % 4 = 2; the zero at 2 comes before
    // the match at 3, so find must answer -1.
    std::size_t stop = units.find(T(0), start);
    std::size_t at = units.find(unit, start);
    if (unit == 0) expected = static_cast<long>(stop == Text::npos ? units.size() : stop);
    else if (at != Text::npos && (stop == Text::npos || at < stop)) expected = static_cast<long>(at);
  }
  check(s.find(unit, start) == expected);
  // rfind does not stop at zeros: in that same example it must answer 3.
  std::size_t last = units.rfind(unit);
  check(s.rfind(unit) == (last == Text::npos ? -1 : static_cast<long>(last)));
  // A count of -1 means up to the end, taken when probe is a multiple of 7; otherwise the count is
  // 0 to 4.
  auto sub = s.substr(start, probe % 7 == 0 ? -1 : probe % 5);
  std::basic_string<T> piece = units.substr(start, probe % 7 == 0 ? Text::npos : probe % 5);
  // A substring also ends at its first zero unit, so the model is cut there; without a zero, npos
  // keeps it whole.
  piece = piece.substr(0, piece.find(T(0)));
  check(sub.length() == piece.size());
  check(std::memcmp(sub.string(), piece.data(), piece.size() * sizeof(T)) == 0);
  // The copy is cut at the first zero, yet must still compare equal, so compare has to stop there
  // too.
  check(s.compare(s.substr(0, -1)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size == 0) return 0;
  uint8_t probe = data[0];
  char const* bytes = reinterpret_cast<char const*>(data + 1);
  std::size_t n = size - 1;

  qs::UTF8String u8(bytes, n);
  checkModel(u8, std::string(bytes, n), probe);

  std::vector<unsigned short> units16(n / 2);
  // Copied because bytes starts one past data and may be misaligned for wider units. With n = 7
  // there are three 16-bit units and one 32-bit unit; the constructors get n in bytes and must
  // ignore the remainder.
  std::memcpy(units16.data(), bytes, units16.size() * 2);
  qs::UTF16String u16(units16.data(), n);
  checkModel(u16, std::basic_string<unsigned short>(units16.begin(), units16.end()), probe);

  std::vector<wchar_t> units32(n / 4);
  std::memcpy(units32.data(), bytes, units32.size() * 4);
  qs::WideString wide(units32.data(), n);
  checkModel(wide, std::wstring(units32.begin(), units32.end()), probe);

  // Every conversion matches the buffer output of its source.
  qs::WideString fromU8(u8);
  check(fromU8.bytes() == u8.getUTF32(nullptr, 0) / 4 * 4);
  // The count is in bytes without the terminator, hence the extra unit.
  std::vector<wchar_t> out32(u8.getUTF32(nullptr, 0) / 4 + 1);
  u8.getUTF32(out32.data(), out32.size() * 4);
  check(std::memcmp(out32.data(), fromU8.string(), fromU8.bytes()) == 0);

  qs::UTF16String fromWide(wide);
  check(fromWide.bytes() == wide.getUTF16(nullptr, 0) / 2 * 2);
  qs::UTF8String fromU16(u16);
  check(fromU16.bytes() == u16.getUTF8(nullptr, 0));
  qs::UTF8String fromWide8(wide);
  std::vector<char> out8(wide.getUTF8(nullptr, 0) + 1);
  check(wide.getUTF8(out8.data(), out8.size()) == fromWide8.bytes());
  check(std::memcmp(out8.data(), fromWide8.string(), fromWide8.bytes()) == 0);
  // This conversion and the next are compared by byte count only, not by content.
  qs::UTF32String fromU16to32(u16);
  qs::UTF16String fromU8to16(u8);
  check(fromU8to16.bytes() == u8.getUTF16(nullptr, 0) / 2 * 2);
  check(fromU16to32.bytes() == u16.getUTF32(nullptr, 0) / 4 * 4);
  return 0;
}
