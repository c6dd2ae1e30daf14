#include <znk/time/Time.h>

#include "core/infrastructure/DecimalText.h"

#include <cmath>
#include <ctime>

namespace quembral::platform::core {

namespace {

// The local designator, NUL-terminated, and the standard offset it names in
// seconds; filled once.
wchar_t zTimeZone[8];
long zStandardOffset;

// UTC fields of now read back as local standard time (gmtime_r leaves
// tm_isdst 0), so the difference is the standard offset even in summer.
long StandardOffset() {
  time_t now = std::time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  return static_cast<long>(static_cast<long long>(now) - static_cast<long long>(std::mktime(&utc)));
}

bool FillLocalTimeZone() {
  long d = StandardOffset();
  zStandardOffset = d;
  MakeZoneDesignator(d / 3600, (d / 60) % 60, zTimeZone);
  return true;
}

// Standard offset in whole minutes; fills the designator first.
long StandardMinutes() {
  Time::LocalTimeZone();
  return zStandardOffset / 60;
}

string::WideString MakeDesignator(long offset) {
  wchar_t text[8];
  MakeZoneDesignator(offset / 3600, (offset / 60) % 60, text);
  return string::WideString(text);
}

// Stamps carry the standard offset or, in summer, nearly always one other:
// their texts are made once and shared. Any further offset gets its own.
void SetZoneText(string::WideString& out, long offset) {
  struct Designator {
    long minutes;
    string::WideString text;
  };
  // Never destroyed, so stamps taken at process exit still copy them.
  static Designator const& kStandard =
      *new Designator{StandardMinutes(), string::WideString(Time::LocalTimeZone())};
  long const minutes = offset / 60;
  if (minutes == kStandard.minutes) {
    out = kStandard.text;
    return;
  }
  static Designator const& kOther = *new Designator{minutes, MakeDesignator(offset)};
  if (minutes == kOther.minutes)
    out = kOther.text;
  else
    out = MakeDesignator(offset);
}

int TruncatedSecond(double second) {
  // Only a finite second within the int range converts; anything else
  // passes as the absent marker.
  if (!std::isfinite(second) || second <= -2147483649.0 || second >= 2147483648.0) return -1;
  return static_cast<int>(second);
}

// The broken-down local time of one second, kept per thread: stamps come
// many to the second, and the same second always converts to the same
// fields and offset, so daylight-saving changes are never missed. Per
// thread, so no lock or atomic is needed.
bool LocalFields(time_t now, tm& out) {
  thread_local struct {
    bool filled;
    time_t second;
    tm local;
  } tLast{};
  if (!tLast.filled || tLast.second != now) {
    tLast.filled = localtime_r(&now, &tLast.local) != nullptr;
    if (!tLast.filled) return false;
    tLast.second = now;
  }
  out = tLast.local;
  return true;
}

int Offset(int value, long long by) { return static_cast<int>(static_cast<long long>(value) + by); }

}  // namespace

W3CTime Time::CurrentTime() {
  W3CTime value;
  CurrentTime(value);
  return value;
}

void Time::CurrentTime(W3CTime& value) {
  time_t now = std::time(nullptr);
  tm local{};
  if (!LocalFields(now, local)) {
    value.invalidateTime();
    return;
  }
  // The offset in force at this instant, from the same conversion as the
  // wall-clock fields, so the stamp names the right instant in summer too.
  long offset = local.tm_gmtoff;
  value._nYear = local.tm_year + 1900;
  value._nMonth = local.tm_mon + 1;
  value._nDay = local.tm_mday;
  value._nHour = local.tm_hour;
  value._nMinute = local.tm_min;
  value._dSecond = local.tm_sec;
  SetZoneText(value._oZone, offset);
  value._oText = string::WideString(L"");
  value.validateTime();
}

wchar_t const* Time::LocalTimeZone() {
  // A function-local static gives the thread-safe first fill: no caller
  // sees the buffer before it is complete.
  static bool const kFilled = FillLocalTimeZone();
  (void)kFilled;
  return zTimeZone;
}

tm Time::W3CTimeToTm(W3CTime& value) {
  tm out{};
  W3CTimeToTm(out, value);
  return out;
}

void Time::W3CTimeToTm(tm& out, W3CTime& value) {
  out.tm_year = Offset(value.getYear(), -1900);
  out.tm_mon = Offset(value.getMonth(), -1);
  out.tm_mday = value.getDay();
  out.tm_hour = value.getHour();
  out.tm_min = value.getMinute();
  out.tm_sec = TruncatedSecond(value.getSecond());
  out.tm_isdst = -1;
}

W3CTime Time::TmToW3CTime(tm const& in, wchar_t* designator) {
  W3CTime value;
  TmToW3CTime(value, in, designator);
  return value;
}

void Time::TmToW3CTime(W3CTime& out, tm const& in, wchar_t* designator) {
  // The designator may be out's own zone text, which setting the fields
  // releases.
  string::WideString const zone(designator);
  out.setW3CTime(Offset(in.tm_year, 1900), Offset(in.tm_mon, 1), in.tm_mday, in.tm_hour, in.tm_min, 0, 0,
                 in.tm_sec);
  out.setW3CTimeZone(zone.string());
}

}  // namespace quembral::platform::core
