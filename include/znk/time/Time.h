#pragma once

#include <znk/export.h>
#include <znk/time/W3CTime.h>

#include <ctime>

namespace quembral::platform::core {

// Static operations between the clock, the platform's broken-down time and
// W3CTime.
class ZNK_API Time {
 public:
  Time() = delete;

  // Local wall-clock time now, whole seconds, with the offset in force at
  // this instant (daylight saving included).
  static W3CTime CurrentTime();
  static void CurrentTime(W3CTime& value);

  // The local zone's standard (non-daylight) offset, as "Z" or "+hh:mm",
  // computed once per process. Never null; the text never changes.
  static wchar_t const* LocalTimeZone();

  static tm W3CTimeToTm(W3CTime& value);
  static void W3CTimeToTm(tm& out, W3CTime& value);
  static W3CTime TmToW3CTime(tm const& in, wchar_t* designator);
  static void TmToW3CTime(W3CTime& out, tm const& in, wchar_t* designator);
};

}  // namespace quembral::platform::core
