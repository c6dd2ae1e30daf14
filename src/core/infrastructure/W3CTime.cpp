#include <znk/time/W3CTime.h>

#include "core/infrastructure/DecimalText.h"
#include "core/infrastructure/ProcessLifetime.h"

#include <charconv>
#include <cmath>
#include <cwchar>

namespace quembral::platform::core {

using string::WideString;

namespace {

// Never destroyed: exit handlers and static destructors that make or print
// values after the library's statics are gone still copy them.
WideString const& UTCDesignator() {
  static ProcessLifetime<WideString> kzUTC(L"Z");
  return kzUTC.get();
}

WideString const& EmptyText() {
  static ProcessLifetime<WideString> kzEmpty(L"");
  return kzEmpty.get();
}

// Units [from, from + count) of a text of n units, clipped to its end.
WideString Piece(wchar_t const* text, std::size_t n, std::size_t from, std::size_t count) {
  if (from >= n) return EmptyText();
  if (count > n - from) count = n - from;
  return WideString(text + from, count * sizeof(wchar_t));
}

int IntAt(wchar_t const* text, std::size_t n, std::size_t from, std::size_t count) {
  wchar_t piece[8] = {};
  for (std::size_t k = 0; k < count && from + k < n && k < 7; ++k) piece[k] = text[from + k];
  return _wtoi(piece);
}

// ---- UTC calendar arithmetic on the proleptic Gregorian calendar, in 64 bits
// so that no field combination overflows. Same answers as timegm/gmtime_r.

long long FloorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

long long DaysFromCivil(long long y, long long m, long long d) {  // m in 1..12
  y -= m <= 2;
  long long era = FloorDiv(y, 400);
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  long long year;
  int month, day, hour, minute;
};

// Minutes since 1970-01-01T00:00 of fields that may lie outside their
// ranges; they carry into the larger fields as timegm normalises them.
long long UtcMinutes(long long year, long long month, long long day, long long hour, long long minute) {
  long long m0 = month - 1;
  year += FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  long long days = DaysFromCivil(year, m0 + 1, 1) + (day - 1);
  return days * 1440 + hour * 60 + minute;
}

Civil CivilFromMinutes(long long minutes) {
  long long z = FloorDiv(minutes, 1440);
  long long inDay = minutes - z * 1440;
  z += 719468;
  long long era = FloorDiv(z, 146097);
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  Civil c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2);
  c.hour = static_cast<int>(inDay / 60);
  c.minute = static_cast<int>(inDay % 60);
  return c;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int year, int month) {
  static int const kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// ---- printing

struct TextBuffer {
  wchar_t units[192];
  std::size_t n = 0;

  void append(wchar_t const* text, std::size_t count) {
    for (std::size_t i = 0; i < count && n < sizeof units / sizeof units[0]; ++i) units[n++] = text[i];
  }
  void appendAscii(char const* text, std::size_t count) {
    for (std::size_t i = 0; i < count && n < sizeof units / sizeof units[0]; ++i)
      units[n++] = static_cast<unsigned char>(text[i]);
  }
  void append(wchar_t c) {
    if (n < sizeof units / sizeof units[0]) units[n++] = c;
  }
  // "0" before values below 10, then the decimal text.
  void appendTwoDigits(int value) {
    if (value >= 0 && value < 100) {
      append(static_cast<wchar_t>(L'0' + value / 10));
      append(static_cast<wchar_t>(L'0' + value % 10));
      return;
    }
    if (value < 10) append(L'0');
    wchar_t digits[16];
    _itow(value, digits, 10);
    append(digits, std::wcslen(digits));
  }
};

// The second as text, printed as "%.17g", "0%.17g", "0%.17f" or "0%g" would
// print it in the classic locale.
void AppendSecond(TextBuffer& out, double s) {
  if (s >= 0 && s < 60 && s == static_cast<int>(s)) {  // whole seconds print as two digits in every form
    out.appendTwoDigits(static_cast<int>(s));
    return;
  }
  char digits[400];
  std::to_chars_result r;
  if (std::isnan(s) || s >= 10) {
    r = std::to_chars(digits, digits + sizeof digits, s, std::chars_format::general, 17);
  } else {
    out.append(L'0');
    if (s >= 1)
      r = std::to_chars(digits, digits + sizeof digits, s, std::chars_format::general, 17);
    else if (s > 0)
      r = std::to_chars(digits, digits + sizeof digits, s, std::chars_format::fixed, 17);
    else
      r = std::to_chars(digits, digits + sizeof digits, s, std::chars_format::general, 6);
  }
  out.appendAscii(digits, static_cast<std::size_t>(r.ptr - digits));
}

bool SecondIsAbsent(double s) { return s == -1.0; }

}  // namespace

W3CTime::W3CTime()
    : _nYear(0), _nMonth(0), _nDay(0), _nHour(-1), _nMinute(-1), _dSecond(-1.0), _oZone(UTCDesignator()),
      _oText(EmptyText()) {}

W3CTime::W3CTime(wchar_t const* text) : W3CTime() { setW3CTime(text); }

W3CTime::W3CTime(int year, int month, int day, int hour, int minute, int zoneHours, int zoneMinutes,
                 double second)
    : W3CTime() {
  setW3CTime(year, month, day, hour, minute, zoneHours, zoneMinutes, second);
}

W3CTime::W3CTime(W3CTime const& other) = default;
W3CTime& W3CTime::operator=(W3CTime const& other) = default;
W3CTime::~W3CTime() = default;

void W3CTime::_setInvalid() const {
  _nYear = 0;
  _nMonth = 0;
  _nDay = 0;
  _nHour = -1;
  _nMinute = -1;
  _dSecond = -1.0;
  _oZone = UTCDesignator();
  _oText = EmptyText();
}

void W3CTime::invalidateTime() { _setInvalid(); }

bool W3CTime::validateTime() {
  if (isValid()) return true;
  _setInvalid();
  return false;
}

bool W3CTime::setW3CTime(wchar_t const* source) {
  // The text may be this value's own (its last print): keep a copy before
  // the reset releases it, and parse from the copy.
  WideString const copy(source);
  _setInvalid();
  // A null text copies as empty, which is too short.
  wchar_t const* text = copy.string();
  std::size_t const n = copy.length();
  if (n < 4) return false;
  _oText = copy;
  // The form is told by the length alone; the separators are not examined.
  _nYear = IntAt(text, n, 0, 4);
  if (n == 4) return true;
  _nMonth = IntAt(text, n, 5, 2);
  if (n == 7) return true;
  _nDay = IntAt(text, n, 8, 2);
  if (n != 10) _readTimeOfDay(text, n);
  return validateTime();
}

void W3CTime::_readTimeOfDay(wchar_t const* text, unsigned long n) {
  _nHour = IntAt(text, n, 11, 2);
  _nMinute = IntAt(text, n, 14, 2);
  if (n == 22 && text[21] != L'Z') {
    _oZone = Piece(text, n, 16, 6);
    return;
  }
  if (n == 17) return;
  _dSecond = IntAt(text, n, 17, 2);
  if (n == 20) return;
  if (n > 19 && (text[19] == L'+' || text[19] == L'-')) {
    _oZone = Piece(text, n, 19, 6);
    return;
  }
  _readFraction(text, n);
}

void W3CTime::_readFraction(wchar_t const* text, unsigned long n) {
  // The designator starts at the last 'Z', else the last '+', else the last
  // '-'; the second runs from position 17 up to it.
  wchar_t const* mark = std::wcsrchr(text, L'Z');
  if (mark == nullptr) mark = std::wcsrchr(text, L'+');
  if (mark == nullptr) mark = std::wcsrchr(text, L'-');
  std::size_t const p = mark == nullptr ? n : static_cast<std::size_t>(mark - text);
  std::size_t const end = p < 17 ? n : p;
  _dSecond = end > 17 ? _wtof(Piece(text, n, 17, end - 17).string()) : 0.0;
  _oZone = Piece(text, n, p, n - p);
}

bool W3CTime::setW3CTime(int year, int month, int day, int hour, int minute, int zoneHours, int zoneMinutes,
                         double second) {
  _setInvalid();
  _nYear = year;
  if (month == 0) return true;
  _nMonth = month;
  if (day == 0) return true;
  _nDay = day;
  if (hour != -1) {
    _nHour = hour;
    _nMinute = minute;
    setW3CTimeZone(zoneHours, zoneMinutes);
    if (!SecondIsAbsent(second)) _dSecond = second;
  }
  return validateTime();
}

bool W3CTime::isValid() const {
  if (_nYear < 1900 || _nYear > 9999) return false;
  if (_nMonth < 0 || _nMonth > 12) return false;
  int const month = _nMonth == 0 ? 1 : _nMonth;
  if (_nDay < 0 || _nDay > DaysInMonth(_nYear, month)) return false;
  if (_nHour < -1 || _nHour > 23) return false;
  if (_nMinute < -1 || _nMinute > 59) return false;
  // Checked as a double, before it is ever turned into an integer.
  return SecondIsAbsent(_dSecond) || (std::isfinite(_dSecond) && _dSecond >= 0.0 && _dSecond < 60.0);
}

void W3CTime::makeTime() { _makeText(); }

namespace {

// The last text made on this thread and the fields it was made from. Clock
// stamps come many to the second with the same fields, so they share one
// text instead of each formatting and allocating its own. The designator is
// matched by its block, which the memo keeps alive, so a match means the
// same text.
struct LastText {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0.0;
  WideString zone;
  WideString text;

  ~LastText();

  bool matches(int y, int mo, int d, int h, int mi, double s, WideString const& z) const {
    return text.value() != nullptr && y == year && mo == month && d == day && h == hour && mi == minute &&
           s == second && z.value() == zone.value();
  }
};

// Set once the thread's memo is destroyed at thread exit, so that a value
// printed by a later destructor on that thread does not touch it. Trivial,
// so it outlives every destructor of the thread.
thread_local bool tLastTextGone = false;
thread_local LastText tLastText;

LastText::~LastText() { tLastTextGone = true; }

}  // namespace

void W3CTime::_makeText() const {
  if (tLastTextGone) {
    _buildText();
    return;
  }
  LastText& last = tLastText;
  if (last.matches(_nYear, _nMonth, _nDay, _nHour, _nMinute, _dSecond, _oZone)) {
    _oText = last.text;
    return;
  }
  _buildText();
  last.year = _nYear;
  last.month = _nMonth;
  last.day = _nDay;
  last.hour = _nHour;
  last.minute = _nMinute;
  last.second = _dSecond;
  last.zone = _oZone;
  last.text = _oText;
}

void W3CTime::_buildText() const {
  TextBuffer out;
  if (_nYear >= 1000 && _nYear <= 9999) {
    out.appendTwoDigits(_nYear / 100);
    out.appendTwoDigits(_nYear % 100);
  } else {
    wchar_t digits[16];
    _itow(_nYear, digits, 10);
    out.append(digits, std::min<std::size_t>(4, std::wcslen(digits)));
  }
  bool timed = false;
  if (_nMonth != 0) {
    out.append(L'-');
    out.appendTwoDigits(_nMonth);
    if (_nDay != 0) {
      out.append(L'-');
      out.appendTwoDigits(_nDay);
      if (_nHour >= 0) {
        timed = true;
        out.append(L'T');
        out.appendTwoDigits(_nHour);
        out.append(L':');
        out.appendTwoDigits(_nMinute == -1 ? 0 : _nMinute);
        if (!(_dSecond < 0)) {
          out.append(L':');
          AppendSecond(out, _dSecond);
        }
      }
    }
  }
  // Only a value with a time of day ends with its designator.
  std::size_t const zone = timed ? _oZone.length() : 0;
  if (out.n + zone <= sizeof out.units / sizeof out.units[0]) {
    out.append(_oZone.string(), zone);
    _oText = WideString(out.units, out.n * sizeof(wchar_t));
  } else {
    _oText = WideString(out.units, out.n * sizeof(wchar_t)).concat(_oZone);
  }
}

wchar_t const* W3CTime::getW3CTime() const {
  if (!isValid()) {
    _setInvalid();
    return nullptr;
  }
  _makeText();
  return _oText.string();
}

wchar_t const* W3CTime::format() const {
  if (_dSecond != std::floor(_dSecond)) return L"YYYY-MM-DDThh:mm:ss.sTZD";
  if (!SecondIsAbsent(_dSecond)) return L"YYYY-MM-DDThh:mm:ssTZD";
  if (_nMinute != -1) return L"YYYY-MM-DDThh:mmTZD";
  if (_nHour != -1) return L"YYYY-MM-DDThhTZD";
  return L"YYYY-MM-DDTZD";
}

void W3CTime::setW3CTimeZone(int hours, int minutes) {
  wchar_t text[8];
  MakeZoneDesignator(hours, minutes, text);
  if (text[0] == L'Z')
    _oZone = UTCDesignator();
  else
    _oZone = WideString(text, 6 * sizeof(wchar_t));
}

void W3CTime::setW3CTimeZone(wchar_t const* designator) {
  _oZone = designator == nullptr ? EmptyText() : WideString(designator);
}

wchar_t const* W3CTime::getW3CTimeZone() const { return _oZone.string(); }

void W3CTime::getW3CTimeZone(int& hours, int& minutes) const {
  wchar_t const* text = _oZone.string();
  std::size_t const n = _oZone.length();
  if (n > 0 && text[0] == L'Z') {
    hours = minutes = 0;
    return;
  }
  hours = IntAt(text, n, 1, 2);
  minutes = IntAt(text, n, 4, 2);
  if (n > 0 && text[0] == L'-') {
    hours = -hours;
    minutes = -minutes;
  }
}

bool W3CTime::isUTC() const { return _oZone.string()[0] == L'Z'; }

void W3CTime::_shiftMinutes(long long minutes) {
  // A value without a full date and a time of day names no instant to move.
  if (_nMonth == 0 || _nDay == 0 || _nHour == -1) return;
  long long total = UtcMinutes(_nYear, _nMonth, _nDay, _nHour, _nMinute == -1 ? 0 : _nMinute) + minutes;
  Civil c = CivilFromMinutes(total);
  if (c.year < -2147483647ll || c.year > 2147483647ll) {
    _setInvalid();
    return;
  }
  _nYear = static_cast<int>(c.year);
  _nMonth = c.month;
  _nDay = c.day;
  _nHour = c.hour;
  _nMinute = c.minute;
}

void W3CTime::convertTimeZone(int hours, int minutes) {
  int oh, om, nh, nm;
  getW3CTimeZone(oh, om);
  setW3CTimeZone(hours, minutes);
  getW3CTimeZone(nh, nm);
  _shiftMinutes((static_cast<long long>(nh) - oh) * 60 + (static_cast<long long>(nm) - om));
}

void W3CTime::convertToUTC() {
  int oh, om;
  getW3CTimeZone(oh, om);
  _oZone = UTCDesignator();
  _shiftMinutes(-(static_cast<long long>(oh) * 60 + om));
}

int W3CTime::compare(W3CTime const& other) const {
  auto instant = [](W3CTime const& v) {
    int zh, zm;
    v.getW3CTimeZone(zh, zm);
    // Absent fields count as their first value.
    return UtcMinutes(v._nYear, v._nMonth == 0 ? 1 : v._nMonth, v._nDay == 0 ? 1 : v._nDay,
                      v._nHour == -1 ? 0 : v._nHour, v._nMinute == -1 ? 0 : v._nMinute) -
           (static_cast<long long>(zh) * 60 + zm);
  };
  long long t1 = instant(*this), t2 = instant(other);
  if (t1 != t2) return t1 < t2 ? -1 : 1;
  if (_dSecond == other._dSecond) return 0;
  if (SecondIsAbsent(_dSecond)) return -1;
  if (SecondIsAbsent(other._dSecond)) return 1;
  return _dSecond < other._dSecond ? -1 : 1;
}

void W3CTime::setDate(int year, int month, int day) {
  _nYear = year;
  _nMonth = month;
  _nDay = day;
}

}  // namespace quembral::platform::core
