/*
 * Converts integers to digits and text to numbers with plain loops; only _wtof uses a stream. The
 * wide writers collect digits lowest first and then reverse them, while convert recurses to reach
 * the highest digit first. Output goes into the caller's buffer and ends with a NUL, except from
 * convert, which leaves that to itoa.
 */
#include "core/infrastructure/DecimalText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace quembral::platform::core {

namespace {

template <typename Int>
wchar_t* WriteDecimal(Int value, wchar_t* buffer) {
  // A 64-bit magnitude has at most 20 decimal digits.
  wchar_t digits[24];
  int n = 0;
  // Work on the magnitude as unsigned so the most negative value is safe.
  unsigned long long magnitude =
      value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  // Tests at the end so that 0 still yields one digit. For -120 the array holds 0, 2, 1 and is
  // read backwards after the sign.
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  wchar_t* out = buffer;
  if (value < 0) *out++ = L'-';
  while (n > 0) *out++ = digits[--n];
  *out = 0;
  return buffer;
}

bool IsClassicSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

}  // namespace

wchar_t* _itow(int value, wchar_t* buffer, int) { return WriteDecimal(value, buffer); }

wchar_t* _ltow(long value, wchar_t* buffer, int) { return WriteDecimal(value, buffer); }

int _wtoi(wchar_t const* text) {
  if (text == nullptr) return 0;
  while (IsClassicSpace(*text)) ++text;
  bool negative = false;
  if (*text == L'+' || *text == L'-') negative = (*text++ == L'-');
  long long value = 0;
  bool any = false;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    any = true;
    // Past the limit further digits are skipped but still consumed. The value thus stays below
    // 21474836490, far from overflow, and is clamped after the sign is applied.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*text - L'0');
  }
  if (!any) return 0;
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double _wtof(wchar_t const* text) {
  if (text == nullptr || *text == 0) return 0.0;
  std::wistringstream in(text);
  // A new stream takes the global locale, so this must precede the read.
  in.imbue(std::locale::classic());
  double value = 0.0;
  in >> value;
  if (!std::isfinite(value)) return 0.0;
  return value;
}

int convert(int value, int radix, char* buffer, int position) {
  // Needs a non-negative value and a radix of at least 2, or the recursion would not end properly;
  // itoa checks both. For 26 in radix 16 the inner call writes '1' and this one 'A', answering
  // position + 2.
  if (value >= radix) position = convert(value / radix, radix, buffer, position);
  buffer[position] = "0123456789ABCDEF"[value % radix];
  return position + 1;
}

int itoa(int value, char* buffer, int radix) {
  int n = (value < 0 || radix < 2 || radix > 16) ? 0 : convert(value, radix, buffer, 0);
  buffer[n] = 0;
  return n;
}

void MakeZoneDesignator(long long hours, long long minutes, wchar_t* out) {
  if (hours == 0 && minutes == 0) {
    out[0] = L'Z';
    out[1] = 0;
    return;
  }
  // The sign of the minutes counts only when hours is 0: (-5, 30) gives "-05:30" and (0, -30)
  // gives "-00:30".
  bool negative = hours < 0 || (hours == 0 && minutes < 0);
  auto magnitude = [](long long v) { return static_cast<int>(std::min(v < 0 ? -v : v, 99ll)); };
  int h = magnitude(hours);
  int m = magnitude(minutes);
  out[0] = negative ? L'-' : L'+';
  out[1] = static_cast<wchar_t>(L'0' + h / 10);
  out[2] = static_cast<wchar_t>(L'0' + h % 10);
  out[3] = L':';
  out[4] = static_cast<wchar_t>(L'0' + m / 10);
  out[5] = static_cast<wchar_t>(L'0' + m % 10);
  out[6] = 0;
}

}  // namespace quembral::platform::core
