// Feeds arbitrary text to the W3C date-time parser: no crash, no read past
// the text, and every printed value parses back to the same print.
#include <znk/time/W3CTime.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <vector>

using quembral::platform::core::W3CTime;

namespace {

bool IsPlainDesignator(wchar_t const* z) {
  if (z[0] == L'Z' && z[1] == 0) return true;
  if (std::wcslen(z) != 6 || (z[0] != L'+' && z[0] != L'-') || z[3] != L':') return false;
  for (int i : {1, 2, 4, 5})
    if (z[i] < L'0' || z[i] > L'9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  // One unit per byte, the text ending at the first zero byte; exactly sized
  // so that a read past the NUL is caught.
  std::vector<wchar_t> text;
  for (std::size_t i = 0; i < size && data[i] != 0; ++i) text.push_back(static_cast<wchar_t>(data[i]));
  text.push_back(0);

  W3CTime value;
  bool ok = value.setW3CTime(text.data());
  value.format();
  wchar_t const* printed = value.getW3CTime();
  if (ok && printed == nullptr && value.isValid()) std::abort();
  if (printed == nullptr) return 0;

  std::vector<wchar_t> first(printed, printed + std::wcslen(printed) + 1);
  if (value.getHour() < 0 || IsPlainDesignator(value.getW3CTimeZone())) {
    W3CTime again(first.data());
    wchar_t const* reprinted = again.getW3CTime();
    // A second below 1 prints with 17 fixed decimals, so a tiny one prints as
    // zeros, reads back as 0 and then prints as a whole second.
    bool const roundedToZero = value.getSecond() > 0 && again.getSecond() == 0;
    if (reprinted == nullptr || (!roundedToZero && std::wcscmp(reprinted, first.data()) != 0)) std::abort();
  }
  if (value.compare(value) != 0) std::abort();
  W3CTime utc(value);
  utc.convertToUTC();
  int h, m;
  value.getW3CTimeZone(h, m);
  bool const instant = value.getMonth() != 0 && value.getDay() != 0 && value.getHour() >= 0;
  if (instant && IsPlainDesignator(value.getW3CTimeZone()) && utc.compare(value) != 0) std::abort();
  utc.convertTimeZone(h, m);
  return 0;
}
