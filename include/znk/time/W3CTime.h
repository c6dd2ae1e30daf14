#pragma once

#include <znk/export.h>
#include <znk/string/WideString.h>

namespace quembral::platform::core {

// One calendar date with an optional time of day in the W3C date-time
// profile (YYYY, YYYY-MM, YYYY-MM-DD, YYYY-MM-DDThh:mmTZD,
// YYYY-MM-DDThh:mm:ssTZD, YYYY-MM-DDThh:mm:ss.sTZD). Absent parts stay
// marked: month and day 0, hour and minute -1, second -1.0. Nothing throws:
// failures answer false or a null text and leave the invalid state.
class ZNK_API W3CTime {
 public:
  W3CTime();
  explicit W3CTime(wchar_t const* text);
  W3CTime(int year, int month, int day, int hour, int minute, int zoneHours, int zoneMinutes,
          double second);
  W3CTime(W3CTime const& other);
  W3CTime& operator=(W3CTime const& other);
  ~W3CTime();

  bool setW3CTime(wchar_t const* text);
  bool setW3CTime(int year, int month, int day, int hour, int minute, int zoneHours, int zoneMinutes,
                  double second);
  // The shortest text that holds the set fields, or null (and the invalid
  // state) when the value is not valid. Valid until the value next changes.
  wchar_t const* getW3CTime() const;
  void makeTime();
  wchar_t const* format() const;

  bool isValid() const;
  bool validateTime();
  void invalidateTime();

  void setW3CTimeZone(int hours, int minutes);
  void setW3CTimeZone(wchar_t const* designator);
  wchar_t const* getW3CTimeZone() const;
  void getW3CTimeZone(int& hours, int& minutes) const;
  bool isUTC() const;

  void convertTimeZone(int hours, int minutes);
  void convertToUTC();

  // -1, 0 or 1 as this value is earlier than, the same instant as, or later
  // than the other.
  int compare(W3CTime const& other) const;
  bool operator<(W3CTime const& other) const { return compare(other) == -1; }
  bool operator<=(W3CTime const& other) const { return compare(other) != 1; }
  bool operator==(W3CTime const& other) const { return compare(other) == 0; }
  bool operator!=(W3CTime const& other) const { return compare(other) != 0; }
  bool operator>(W3CTime const& other) const { return compare(other) == 1; }
  bool operator>=(W3CTime const& other) const { return compare(other) != -1; }

  void setDate(int year, int month, int day);
  void setHour(int hour) { _nHour = hour; }
  void setMinute(int minute) { _nMinute = minute; }
  void setSecond(double second) { _dSecond = second; }

  int getYear() const { return _nYear; }
  int getMonth() const { return _nMonth; }
  int getDay() const { return _nDay; }
  int getHour() const { return _nHour; }
  int getMinute() const { return _nMinute; }
  double getSecond() const { return _dSecond; }

 private:
  // The clock fills its stamps directly, sharing one designator text.
  friend class Time;

  void _setInvalid() const;
  void _makeText() const;
  void _buildText() const;
  void _readTimeOfDay(wchar_t const* text, unsigned long n);
  void _readFraction(wchar_t const* text, unsigned long n);
  void _shiftMinutes(long long minutes);

  // getW3CTime() is const and still rebuilds the text (or sets the invalid
  // state), hence mutable.
  mutable int _nYear;
  mutable int _nMonth;
  mutable int _nDay;
  mutable int _nHour;
  mutable int _nMinute;
  mutable double _dSecond;
  mutable string::WideString _oZone;
  mutable string::WideString _oText;
};

}  // namespace quembral::platform::core
