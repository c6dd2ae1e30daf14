#pragma once

// Decimal text of numbers in wide characters, always in the classic form
// (ASCII digits, '-' before negatives, '.' as the decimal point, no
// grouping) whatever locale the host has set.

namespace quembral::platform::core {

// Writes the decimal text of value and a NUL (at least 12 units for an int,
// 21 for a long); the radix is not read. Answers buffer.
wchar_t* _itow(int value, wchar_t* buffer, int radix);
wchar_t* _ltow(long value, wchar_t* buffer, int radix);
// Leading white space, an optional sign and decimal digits up to the first
// other character; 0 when no digits can be read; beyond the 32-bit range the
// nearest limit.
int _wtoi(wchar_t const* text);
// A decimal floating-point number after leading white space; 0.0 when
// nothing can be read; beyond the double range the largest finite value of
// that sign.
double _wtof(wchar_t const* text);
// Digits of a non-negative value in radix 2 to 16 and a NUL; answers the
// digit count (0, and an empty text, for a negative value or a bad radix).
int itoa(int value, char* buffer, int radix);
// Writes the digits of value from position on; answers the next position.
int convert(int value, int radix, char* buffer, int position);

// The designator of an offset: "Z" for (0, 0), otherwise sign, two digits
// of hours, ':' and two digits of minutes. Negative when hours < 0, or
// hours = 0 and minutes < 0. Magnitudes above 99 print as 99 so that the
// text always has six characters. out holds at least 8 units.
void MakeZoneDesignator(long long hours, long long minutes, wchar_t* out);

}  // namespace quembral::platform::core
