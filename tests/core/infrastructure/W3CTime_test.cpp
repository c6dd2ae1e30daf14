/*
 * Checks W3CTime values, the Time helpers and the decimal text routines, mostly by walking tables
 * of inputs with answers worked out beforehand. Wide results are turned into narrow strings, with
 * "(null)" standing for a null pointer, so refused values compare like ordinary text. Checks that
 * depend on the time zone or C locale collect their mismatches in a string; a child process
 * started with its own TZ prints that string and exits 0 only when it is empty. The calendar
 * tables run both in the test process and in such children. Two further tests make and print
 * values while a thread or the process is shutting down.
 */
#include <znk/time/Time.h>
#include <znk/time/W3CTime.h>

#include "core/infrastructure/DecimalText.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace qc = quembral::platform::core;
using qc::Time;
using qc::W3CTime;

namespace {

// The cast keeps only the low part of a character, which is enough for the ASCII texts used here.
// A null input becomes "(null)", so a table row whose expected text is null matches a value that
// prints null.
std::string Narrow(wchar_t const* w) {
  if (w == nullptr) return "(null)";
  std::string s;
  for (; *w; ++w) s += static_cast<char>(*w);
  return s;
}

std::string Text(W3CTime const& v) { return Narrow(v.getW3CTime()); }

// Zone conversions computed with Python's datetime (fixed offsets).
struct Conversion {
  wchar_t const* text;
  // Both parts carry the sign of the target zone: -3 and -30 together mean -03:30, and 0 with -30
  // means -00:30.
  int hours, minutes;
  wchar_t const* expected;
};
// First row traced: 23:30+01:00 on 5 March is 22:30Z, and three hours more gives 01:30+03:00 on 6
// March. The rows cross day, month, leap day and year boundaries. A source without seconds expects
// a result without seconds.
Conversion const kConversions[] = {
      {L"2004-03-05T23:30+01:00", 3, 0, L"2004-03-06T01:30+03:00"},
      {L"2004-03-01T00:30+01:00", 0, 0, L"2004-02-29T23:30Z"},
      {L"2004-03-28T04:30+02:00", 0, 0, L"2004-03-28T02:30Z"},
      {L"2004-03-28T02:30Z", 2, 0, L"2004-03-28T04:30+02:00"},
      {L"2004-10-31T02:30+01:00", 0, 0, L"2004-10-31T01:30Z"},
      {L"1900-01-01T00:00:12Z", 1, 0, L"1900-01-01T01:00:12+01:00"},
      {L"9999-12-31T23:59:59+14:00", 0, 0, L"9999-12-31T09:59:59Z"},
      {L"2000-02-29T23:00:30-05:00", 5, 45, L"2000-03-01T09:45:30+05:45"},
      {L"2100-02-28T22:15-03:30", 0, 0, L"2100-03-01T01:45Z"},
      {L"1999-12-31T23:59:01Z", 0, 30, L"2000-01-01T00:29:01+00:30"},
      {L"9891-12-04T02:37+05:45", 1, 0, L"9891-12-03T21:52+01:00"},
      {L"8319-05-14T08:57:15+01:00", -3, -30, L"8319-05-14T04:27:15-03:30"},
      {L"5177-04-20T17:24+01:00", -5, -30, L"5177-04-20T10:54-05:30"},
      {L"5283-06-25T14:29+02:00", 1, 0, L"5283-06-25T13:29+01:00"},
      {L"5863-06-17T00:45:35-05:00", -5, -30, L"5863-06-17T00:15:35-05:30"},
      {L"8680-09-05T07:59:13+05:45", 5, 45, L"8680-09-05T07:59:13+05:45"},
      {L"4632-09-03T16:13Z", 14, 0, L"4632-09-04T06:13+14:00"},
      {L"2331-05-26T08:25:22-00:30", 2, 0, L"2331-05-26T10:55:22+02:00"},
      {L"8370-05-21T15:10-05:30", 0, -30, L"8370-05-21T20:10-00:30"},
      {L"5502-04-27T03:36Z", 14, 0, L"5502-04-27T17:36+14:00"},
      {L"8502-03-22T07:24:24-05:30", 2, 0, L"8502-03-22T14:54:24+02:00"},
      {L"4417-06-05T12:55+05:45", 2, 0, L"4417-06-05T09:10+02:00"},
      {L"4252-10-23T03:50:05-05:00", -5, 0, L"4252-10-23T03:50:05-05:00"},
      {L"3179-01-28T12:23:35+13:45", 0, 0, L"3179-01-27T22:38:35Z"},
      {L"3416-07-05T08:42:19-05:00", 1, 0, L"3416-07-05T14:42:19+01:00"},
      {L"6379-01-17T04:48+05:45", 5, 45, L"6379-01-17T04:48+05:45"},
      {L"2871-03-15T07:01:19-05:30", 1, 0, L"2871-03-15T13:31:19+01:00"},
      {L"4191-06-16T05:56-03:30", 13, 45, L"4191-06-16T23:11+13:45"},
      {L"5041-12-15T18:34Z", 9, 30, L"5041-12-16T04:04+09:30"},
      {L"8502-11-10T13:59:46-05:30", 9, 30, L"8502-11-11T04:59:46+09:30"},
      {L"3813-08-12T17:20+09:30", 13, 45, L"3813-08-12T21:35+13:45"},
      {L"4626-03-10T03:36:30+14:00", 5, 45, L"4626-03-09T19:21:30+05:45"},
      {L"9482-02-17T14:35+09:30", 2, 0, L"9482-02-17T07:05+02:00"},
      {L"4433-03-24T10:10:10+09:30", 2, 0, L"4433-03-24T02:40:10+02:00"},
      {L"2048-12-10T15:44:00-03:30", 0, -30, L"2048-12-10T18:44:00-00:30"},
      {L"2924-06-27T13:25+09:30", 14, 0, L"2924-06-27T17:55+14:00"},
      {L"9847-10-28T14:42:38+02:00", 1, 0, L"9847-10-28T13:42:38+01:00"},
      {L"3801-07-17T08:43Z", 2, 0, L"3801-07-17T10:43+02:00"},
      {L"2469-09-08T10:22-03:30", 1, 0, L"2469-09-08T14:52+01:00"},
      {L"8443-01-23T05:59:16-00:30", 0, 0, L"8443-01-23T06:29:16Z"},
};

// Instant comparisons computed with Python's datetime.
struct Comparison {
  wchar_t const* a;
  wchar_t const* b;
  // Result of a.compare(b): -1 when a is the earlier instant, 0 when both name the same one, 1
  // when a is later.
  int expected;
};
// The first row is a tie because 17:27:30+01:00 and 10:57:30-05:30 are both 16:27:30Z. In the
// second, 13:53:30Z meets 13:54:30Z, so a single minute hidden behind a large zone difference has
// to decide the result.
Comparison const kComparisons[] = {
      {L"1992-06-05T17:27:30+01:00", L"1992-06-05T10:57:30-05:30", 0},
      {L"2001-04-02T08:23:30-05:30", L"2001-04-02T01:54:30-12:00", -1},
      {L"1997-05-14T21:22:30-03:30", L"1997-05-15T00:52:30Z", 0},
      {L"2027-10-25T17:10:30+09:30", L"2027-10-25T02:11:30-05:30", -1},
      {L"1993-02-14T19:06:30+13:45", L"1993-02-13T23:51:30-05:30", 0},
      {L"1994-03-26T18:28:30-12:00", L"1994-03-26T00:58:30-05:30", 1},
      {L"2026-11-08T08:35:30-12:00", L"2026-11-09T10:35:30+14:00", 0},
      {L"2013-11-03T07:09:30-03:30", L"2013-11-03T10:39:30Z", 0},
      {L"2004-06-23T16:22:30-05:00", L"2004-06-24T11:07:30+13:45", 0},
      {L"2002-01-25T05:08:30-12:00", L"2002-01-25T13:08:30-05:00", -1},
      {L"2029-01-20T04:37:30-12:00", L"2029-01-20T04:36:30-12:00", 1},
      {L"2018-10-11T18:27:30+13:45", L"2018-10-10T23:12:30-05:30", 0},
      {L"2016-04-06T13:18:30-12:00", L"2016-04-07T15:03:30+13:45", 0},
      {L"2005-01-06T09:44:30+05:45", L"2005-01-06T04:59:30+01:00", 0},
      {L"2025-01-01T06:49:30+02:00", L"2024-12-31T23:50:30-05:00", -1},
      {L"2008-10-28T01:54:30+02:00", L"2008-10-28T13:54:30+14:00", 0},
      {L"2015-02-18T10:50:30-05:30", L"2015-02-19T01:50:30+09:30", 0},
      {L"2015-10-10T15:11:30-12:00", L"2015-10-11T05:11:30+02:00", 0},
      {L"1993-09-23T13:59:30+09:30", L"1993-09-22T16:30:30-12:00", -1},
      {L"2018-02-27T05:43:30+01:00", L"2018-02-26T04:43:30Z", 1},
      {L"2018-03-16T16:14:30-12:00", L"2018-03-15T16:14:30-12:00", 1},
      {L"1993-04-07T17:19:30-05:30", L"1993-04-07T22:48:30Z", 1},
      {L"2008-01-03T15:51:30+01:00", L"2008-01-04T04:37:30+13:45", -1},
      {L"2027-09-06T16:36:30-03:30", L"2027-09-06T14:37:30-05:30", -1},
      {L"2006-10-27T01:04:30+02:00", L"2006-10-26T12:04:30-12:00", -1},
      {L"2025-04-11T08:17:30+01:00", L"2025-04-11T07:17:30Z", 0},
      {L"1995-12-28T10:41:30+09:30", L"1995-12-26T21:41:30-03:30", 1},
      {L"1999-05-04T23:01:30-00:30", L"1999-05-05T09:01:30+09:30", 0},
      {L"2000-04-26T10:35:30-03:30", L"2000-04-26T19:49:30+05:45", 1},
      {L"2004-12-22T04:48:30+01:00", L"2004-12-22T03:48:30Z", 0},
      // Fields inside the hour that Berlin and New York skip in spring.
      {L"2004-03-28T02:30:00Z", L"2004-03-28T03:00:00Z", -1},
      {L"2004-04-04T02:30:00+00:00", L"2004-04-04T03:10:00Z", -1},
      {L"2004-03-28T02:59:30+01:00", L"2004-03-28T01:59:30Z", 0},
};

// Runs the calendar tables and answers a description of every mismatch.
std::string CheckCalendarTables() {
  // Mismatches are gathered as text instead of asserted, because the same function also runs in a
  // child process whose report to the parent is its exit status and stderr.
  std::ostringstream failures;
  for (auto const& c : kConversions) {
    W3CTime v(c.text);
    v.convertTimeZone(c.hours, c.minutes);
    // Building a std::wstring from a null pointer is undefined, so a refused value is replaced by
    // a marker text that matches no row.
    std::wstring got = v.getW3CTime() ? v.getW3CTime() : L"(null)";
    if (got != c.expected) failures << Narrow(c.text) << " to zone " << c.hours << ":" << c.minutes << " gave "
                                    << Narrow(got.c_str()) << "\n";
    // A second route to the same answer: source and expected text name one instant, so both must
    // reduce to the same UTC text whatever the target zone was.
    W3CTime back(c.expected), utc(c.text);
    back.convertToUTC();
    utc.convertToUTC();
    if (Text(back) != Text(utc)) failures << Narrow(c.text) << " and " << Narrow(c.expected) << " differ in UTC\n";
    // Compares the two texts with their designators as written, so compare() itself has to account
    // for the offsets.
    if (W3CTime(c.text).compare(W3CTime(c.expected)) != 0)
      failures << Narrow(c.text) << " and " << Narrow(c.expected) << " do not compare equal\n";
  }
  for (auto const& c : kComparisons) {
    W3CTime a(c.a), b(c.b);
    // Swapping the operands must flip the sign, which catches a comparison that handles the offset
    // of only one side.
    if (a.compare(b) != c.expected || b.compare(a) != -c.expected)
      failures << "compare " << Narrow(c.a) << " " << Narrow(c.b) << " gave " << a.compare(b) << "\n";
  }
  return failures.str();
}

// Runs body in a child process with TZ set, since the local designator is
// computed once per process. The child prints what went wrong.
template <typename Body>
void InZone(char const* zone, Body body) {
  // The "threadsafe" style runs the test binary afresh for the child instead of only forking. A
  // plain fork would inherit a local designator already computed in the parent, and setting TZ
  // would come too late. TZ and tzset() come before body() for the same reason.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("TZ", zone, 1);
        tzset();
        std::string failures = body();
        std::fputs(failures.c_str(), stderr);
        std::fflush(stderr);
        _exit(failures.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << zone;
}

}  // namespace

// Each text goes in through both the setter and the constructor. Fractions show how a double is
// written out: 30.5 and 30.25 are exact in binary and stay short, while 30.1 is expected back with
// 17 significant digits as 30.100000000000001.
TEST(W3CTime, ParsesAndPrintsTheProfileForms) {
  struct Case {
    wchar_t const* text;
    // What setW3CTime() returns. It is not the same as being printable: "1800" and "2004-13" are
    // accepted here and yet print null.
    bool ok;
    wchar_t const* printed;  // null: getW3CTime() gives null
  } const cases[] = {
      {L"2004", true, L"2004"},
      {L"2004-03", true, L"2004-03"},
      {L"2004-03-05", true, L"2004-03-05"},
      {L"2004/03/05", true, L"2004-03-05"},  // separators are not examined
      {L"2004-02-29", true, L"2004-02-29"},
      {L"2000-02-29", true, L"2000-02-29"},
      {L"1900-01-01", true, L"1900-01-01"},
      {L"9999-12-31T23:59:59Z", true, L"9999-12-31T23:59:59Z"},
      {L"2004-03-05T10:20Z", true, L"2004-03-05T10:20Z"},
      {L"2004-03-05T10:20+01:00", true, L"2004-03-05T10:20+01:00"},
      {L"2004-03-05T10:20:30Z", true, L"2004-03-05T10:20:30Z"},
      {L"2004-03-05T10:20:05-05:00", true, L"2004-03-05T10:20:05-05:00"},
      {L"2004-03-05T10:20:30.5Z", true, L"2004-03-05T10:20:30.5Z"},
      {L"2004-03-05T10:20:30.25+01:00", true, L"2004-03-05T10:20:30.25+01:00"},
      {L"2004-03-05T10:20:05.25Z", true, L"2004-03-05T10:20:05.25Z"},
      {L"2004-03-05T10:20:00.5Z", true, L"2004-03-05T10:20:00.50000000000000000Z"},
      {L"2004-03-05T10:20:30.1Z", true, L"2004-03-05T10:20:30.100000000000001Z"},
      {L"2004-03-05T10:20:59.999-03:30", true, L"2004-03-05T10:20:59.999000000000002-03:30"},
      {L"2004-03-05T10:20:00Z", true, L"2004-03-05T10:20:00Z"},
      // Unvalidated short forms: accepted, then refused by getW3CTime().
      {L"1800", true, nullptr},
      {L"2004-13", true, nullptr},
      {L"2003-02-29", false, nullptr},
      {L"1900-02-29", false, nullptr},
      {L"2004-04-31", false, nullptr},
      {L"2004-03-05T24:00Z", false, nullptr},
      {L"2004-03-05T10:60Z", false, nullptr},
      {L"2004-03-05T10:20:60Z", false, nullptr},
      {L"2004-03-05T10:20:60.5Z", false, nullptr},
      {L"1899-12-31", false, nullptr},
      {L"2004-00-05", true, L"2004"},  // month 0 reads as absent
      {L"200", false, nullptr},
      {L"", false, nullptr},
  };
  for (auto const& c : cases) {
    // A fresh value for each row, so fields left by an earlier text cannot hide a failed parse.
    W3CTime v;
    EXPECT_EQ(v.setW3CTime(c.text), c.ok) << Narrow(c.text);
    EXPECT_EQ(Text(v), Narrow(c.printed)) << Narrow(c.text);
    // The constructor has no result to report, so a refused text shows only through the null
    // print.
    EXPECT_EQ(Text(W3CTime(c.text)), Narrow(c.printed)) << Narrow(c.text);
  }
  W3CTime v;
  EXPECT_FALSE(v.setW3CTime(nullptr));
}

TEST(W3CTime, FieldsAndTheInvalidState) {
  // A bare year shows the absent markers: 0 for month and day, -1 for hour, minute and second.
  // Hour, minute and second need -1 because 0 is a real value for them. The designator reads "Z"
  // even though none was given.
  W3CTime v(L"2004");
  EXPECT_EQ(v.getYear(), 2004);
  EXPECT_EQ(v.getMonth(), 0);
  EXPECT_EQ(v.getDay(), 0);
  EXPECT_EQ(v.getHour(), -1);
  EXPECT_EQ(v.getMinute(), -1);
  EXPECT_EQ(v.getSecond(), -1.0);
  EXPECT_STREQ(v.getW3CTimeZone(), L"Z");

  ASSERT_TRUE(v.setW3CTime(L"2004-03-05T10:20:30.25+01:00"));
  EXPECT_EQ(v.getSecond(), 30.25);
  EXPECT_STREQ(v.getW3CTimeZone(), L"+01:00");
  EXPECT_EQ(v.getHour(), 10);
  EXPECT_EQ(v.getMinute(), 20);

  // Another length without a designator takes the text from the date's last '-'.
  ASSERT_TRUE(v.setW3CTime(L"2004-03-05T10:20:30.5"));
  EXPECT_EQ(v.getSecond(), 30.5);
  EXPECT_STREQ(v.getW3CTimeZone(), L"-05T10:20:30.5");

  // v held a good value until this call. A refused text must not leave the old fields behind, so v
  // has to read the same as a default-constructed value in the loop below.
  EXPECT_FALSE(v.setW3CTime(L"2003-02-29"));
  W3CTime const invalid;
  // The cast gives both list elements the same pointer type; with one const and one non-const
  // pointer the braced list would not deduce.
  for (W3CTime const* w : {static_cast<W3CTime const*>(&v), &invalid}) {
    EXPECT_EQ(w->getYear(), 0);
    EXPECT_EQ(w->getMonth(), 0);
    EXPECT_EQ(w->getDay(), 0);
    EXPECT_EQ(w->getHour(), -1);
    EXPECT_EQ(w->getMinute(), -1);
    EXPECT_EQ(w->getSecond(), -1.0);
    EXPECT_STREQ(w->getW3CTimeZone(), L"Z");
    EXPECT_FALSE(w->isValid());
    EXPECT_EQ(w->getW3CTime(), nullptr);
  }

  W3CTime unvalidated(L"2004-13");
  // The order of these three checks matters: month 13 can be read only until getW3CTime() is
  // called, because that call validates the fields and resets them.
  EXPECT_EQ(unvalidated.getMonth(), 13);
  EXPECT_EQ(unvalidated.getW3CTime(), nullptr);
  EXPECT_EQ(unvalidated.getMonth(), 0) << "getW3CTime() of an invalid value sets the invalid state";
}

TEST(W3CTime, SetsFromNumbers) {
  struct Case {
    int y, mo, d, h, mi, zh, zm;
    // -1.0 means no second and leaves it out of the print, while 0.0 is a real second and prints
    // ":00". Another negative number such as -0.5 is refused, not taken as absent.
    double s;
    bool ok;
    wchar_t const* printed;
  } const cases[] = {
      {2004, 3, 5, 10, 20, 1, 0, -1.0, true, L"2004-03-05T10:20+01:00"},
      {2004, 3, 5, 10, 20, -5, -30, 5.0, true, L"2004-03-05T10:20:05-05:30"},
      {2004, 3, 5, 10, 20, 0, 0, 0.0, true, L"2004-03-05T10:20:00Z"},
      {2004, 3, 5, -1, 20, 5, 0, 12.0, true, L"2004-03-05"},  // no hour: no minute, second or zone
      {2004, 0, 5, 10, 20, 5, 0, 12.0, true, L"2004"},
      {2004, 3, 0, 10, 20, 5, 0, 12.0, true, L"2004-03"},
      {1800, 0, 0, 0, 0, 0, 0, 0.0, true, nullptr},  // month 0: accepted unvalidated
      {2004, 2, 30, 10, 20, 0, 0, -1.0, false, nullptr},
      {2004, 3, 5, 10, -2, 0, 0, -1.0, false, nullptr},
      {2004, 3, 5, 10, 20, 0, 0, -0.5, false, nullptr},
  };
  for (auto const& c : cases) {
    W3CTime v;
    // The arguments follow the order of the row: date, time, zone hours and minutes, then the
    // second. Zone parts share a sign, so -5 and -30 give -05:30.
    EXPECT_EQ(v.setW3CTime(c.y, c.mo, c.d, c.h, c.mi, c.zh, c.zm, c.s), c.ok) << Narrow(c.printed);
    EXPECT_EQ(Text(v), Narrow(c.printed));
    EXPECT_EQ(Text(W3CTime(c.y, c.mo, c.d, c.h, c.mi, c.zh, c.zm, c.s)), Narrow(c.printed));
  }
}

TEST(W3CTime, SecondsThatAreNotFiniteOrOutOfRangeAreRejected) {
  // -1.0 is left out on purpose, since it is the marker for an absent second; its neighbours -0.5
  // and -2.0 must be refused. 1e300 is finite, so a check for finiteness alone would let it
  // through.
  double const bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300, -1e300, 60.0, 75.0, -0.5, -2.0};
  for (double s : bad) {
    // Starts from a valid value, so the invalid state seen afterwards can only come from
    // setSecond().
    W3CTime v(L"2004-03-05T10:20Z");
    v.setSecond(s);
    EXPECT_FALSE(v.isValid()) << s;
    EXPECT_EQ(v.getW3CTime(), nullptr) << s;
    W3CTime w(2004, 3, 5, 10, 20, 0, 0, s);
    EXPECT_FALSE(w.isValid()) << s;
  }
  W3CTime v(L"2004-03-05T10:20Z");
  v.setSecond(std::numeric_limits<double>::quiet_NaN());
  // Converting NaN or 1e300 to int is undefined in C++, so tm_sec has to come out as the absent
  // marker -1 and not as whatever such a cast would yield.
  tm t = Time::W3CTimeToTm(v);
  EXPECT_EQ(t.tm_sec, -1) << "a second that does not convert passes as the absent marker";
  v.setSecond(1e300);
  EXPECT_EQ(Time::W3CTimeToTm(v).tm_sec, -1);
  // The same rule reached through text: an exponent beyond the range of double must refuse the
  // whole value.
  EXPECT_FALSE(W3CTime(L"2004-03-05T10:20:1e999Z").isValid());
}

TEST(W3CTime, FormatNamesTheForm) {
  // The pattern follows the smallest time field present: a fraction, a whole second, a minute or
  // an hour. Without a time of day the pattern is the same for a full date and for a bare year.
  struct Case {
    wchar_t const* text;
    wchar_t const* pattern;
  } const cases[] = {
      {L"2004-03-05T10:20:30.5Z", L"YYYY-MM-DDThh:mm:ss.sTZD"},
      {L"2004-03-05T10:20:30Z", L"YYYY-MM-DDThh:mm:ssTZD"},
      {L"2004-03-05T10:20Z", L"YYYY-MM-DDThh:mmTZD"},
      {L"2004-03-05", L"YYYY-MM-DDTZD"},
      {L"2004", L"YYYY-MM-DDTZD"},
  };
  for (auto const& c : cases) EXPECT_STREQ(W3CTime(c.text).format(), c.pattern) << Narrow(c.text);
  W3CTime v(L"2004-03-05");
  // Setting the hour on a bare date leaves the minute absent, so the pattern and the printed text
  // differ: the pattern ends at hh, while the print fills in ":00" for the minute.
  v.setHour(7);
  EXPECT_STREQ(v.format(), L"YYYY-MM-DDThhTZD");
  EXPECT_STREQ(v.getW3CTime(), L"2004-03-05T07:00Z") << "an hour without a minute prints minute 00";
}

TEST(W3CTime, ZoneDesignators) {
  struct Case {
    int hours, minutes;
    wchar_t const* text;
    // What reading the designator back gives. It differs from the input where the text had to be
    // limited to two digits: 150 hours are written as +99:00 and read back as 99. INT_MIN covers
    // the one int whose negation overflows.
    int readHours, readMinutes;
  } const cases[] = {
      {0, 0, L"Z", 0, 0},          {1, 0, L"+01:00", 1, 0},      {5, 30, L"+05:30", 5, 30},
      {-5, -30, L"-05:30", -5, -30}, {0, -30, L"-00:30", 0, -30}, {10, 5, L"+10:05", 10, 5},
      {-12, 0, L"-12:00", -12, 0}, {14, 0, L"+14:00", 14, 0},    {150, 0, L"+99:00", 99, 0},
      {INT_MIN, 0, L"-99:00", -99, 0},
  };
  for (auto const& c : cases) {
    W3CTime v(L"2004-03-05T10:20Z");
    v.setW3CTimeZone(c.hours, c.minutes);
    EXPECT_STREQ(v.getW3CTimeZone(), c.text);
    EXPECT_EQ(v.isUTC(), c.text[0] == L'Z');
    // 7 is a value no row expects, so a getter that leaves its arguments untouched is caught, also
    // for "Z", where both must become 0.
    int h = 7, m = 7;
    v.getW3CTimeZone(h, m);
    EXPECT_EQ(h, c.readHours) << Narrow(c.text);
    EXPECT_EQ(m, c.readMinutes) << Narrow(c.text);
  }
  W3CTime v;
  v.setW3CTimeZone(L"+05:45");
  EXPECT_STREQ(v.getW3CTimeZone(), L"+05:45");
  // A null designator is stored as empty text. That is not "Z", so isUTC() is false, yet the
  // numeric getter still answers 0 and 0.
  v.setW3CTimeZone(nullptr);
  EXPECT_STREQ(v.getW3CTimeZone(), L"");
  EXPECT_FALSE(v.isUTC());
  int h = 7, m = 7;
  v.getW3CTimeZone(h, m);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(m, 0);
}

// Runs in the zone the host happens to have. Comparing with an empty string makes a failure print
// the full list of mismatches.
TEST(W3CTime, CalendarArithmeticMatchesPython) { EXPECT_EQ(CheckCalendarTables(), ""); }

TEST(W3CTime, CalendarArithmeticIgnoresTheLocalDaylightRules) {
  // Arithmetic that went through local time functions such as mktime would shift times that fall
  // in an hour the zone skips. The zones change their clocks on different dates, and Sydney has
  // its summer time during the northern winter.
  for (char const* zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Sydney"})
    InZone(zone, [] {
      std::string failures = CheckCalendarTables();
      // Berlin skips 02:00-03:00 local on 2004-03-28; these name instants
      // with explicit offsets and stay valid.
      for (wchar_t const* text : {L"2004-03-28T02:30+01:00", L"2004-03-28T02:30Z", L"2004-03-14T02:30-05:00"})
        if (!W3CTime(text).isValid()) failures += Narrow(text) + " is refused\n";
      return failures;
    });
}

TEST(W3CTime, ConversionKeepsTheSecondAndLeavesDatesAlone) {
  W3CTime v(L"2004-03-05T23:30:15.75+01:00");
  // 23:30:15.75+01:00 is 22:30:15.75Z, and 5 h 30 min less gives 17:00:15.75. The conversion to
  // UTC that follows starts from this result, so it also shows that nothing is lost over two
  // steps.
  v.convertTimeZone(-5, -30);
  EXPECT_STREQ(v.getW3CTime(), L"2004-03-05T17:00:15.75-05:30");
  v.convertToUTC();
  EXPECT_STREQ(v.getW3CTime(), L"2004-03-05T22:30:15.75Z");

  // A date without a time of day names no instant: only the designator moves.
  W3CTime date(L"2004-03-05");
  date.convertToUTC();
  EXPECT_STREQ(date.getW3CTime(), L"2004-03-05");
  date.convertTimeZone(-5, 0);
  EXPECT_STREQ(date.getW3CTime(), L"2004-03-05");
  // The print of a bare date omits the designator, so the change can be seen only through the
  // getter.
  EXPECT_STREQ(date.getW3CTimeZone(), L"-05:00");
  // Nor does a time without a full date (day 0 reads as absent).
  W3CTime partial(L"2004-03-00T10:20Z");
  ASSERT_TRUE(partial.isValid());
  partial.convertTimeZone(5, 0);
  // With the day absent the print stops at the month, so the untouched hour has to be read through
  // the getter. Had the five hours been applied, it would be 15.
  EXPECT_EQ(partial.getHour(), 10);
  EXPECT_EQ(partial.getDay(), 0);
  EXPECT_STREQ(partial.getW3CTime(), L"2004-03");
}

TEST(W3CTime, ComparisonAndOperators) {
  struct Case {
    wchar_t const* a;
    wchar_t const* b;
    int expected;
  } const cases[] = {
      {L"2004-03-05T10:00+01:00", L"2004-03-05T09:00Z", 0},
      {L"2004-01-31T12:00Z", L"2004-02-01T12:00Z", -1},
      {L"2004-03-05T10:00:10Z", L"2004-03-05T10:00:20Z", -1},
      {L"2004-03-05T10:00Z", L"2004-03-05T10:00:00Z", -1},  // an absent second is below 0
      {L"2004-03-05T10:00:30.5Z", L"2004-03-05T10:00:30.25Z", 1},
      {L"2004", L"2004-01-01", 0},  // absent fields count as their first value
      {L"2004-03", L"2004-03-01", 0},
      {L"2004-03-05", L"2004-03-05T00:00Z", 0},
      {L"2004-03-05", L"2004-03-04T23:59Z", 1},
      {L"2003", L"2004", -1},
  };
  for (auto const& c : cases) {
    // Equality here means the same position in time, not the same text: "2004" equals
    // "2004-01-01", and 10:00+01:00 equals 09:00Z.
    W3CTime a(c.a), b(c.b);
    EXPECT_EQ(a.compare(b), c.expected) << Narrow(c.a) << " " << Narrow(c.b);
    EXPECT_EQ(b.compare(a), -c.expected) << Narrow(c.a) << " " << Narrow(c.b);
    // The six operators are held to the one three-way result, so <= may be false only for 1 and >=
    // only for -1.
    EXPECT_EQ(a < b, c.expected == -1);
    EXPECT_EQ(a <= b, c.expected != 1);
    EXPECT_EQ(a == b, c.expected == 0);
    EXPECT_EQ(a != b, c.expected != 0);
    EXPECT_EQ(a > b, c.expected == 1);
    EXPECT_EQ(a >= b, c.expected != -1);
  }
}

// Printing the same fields again shares the text made last; every change of
// a field or of the designator must still show in the next print.
TEST(W3CTime, RepeatedPrintsFollowEveryChange) {
  W3CTime v(L"2004-03-05T10:20:30+01:00");
  // These two values differ from v's starting text in nothing and in the designator alone. Printed
  // between the prints of v, they would show a shared text being handed to the wrong value.
  W3CTime same(L"2004-03-05T10:20:30+01:00");
  W3CTime other(L"2004-03-05T10:20:30+02:00");
  struct Step {
    // The steps build on each other: each one changes v as the previous one left it, so a row
    // cannot be moved or dropped without adjusting the texts after it.
    void (*change)(W3CTime&);
    wchar_t const* printed;
  } const steps[] = {
      {[](W3CTime&) {}, L"2004-03-05T10:20:30+01:00"},
      {[](W3CTime& w) { w.setSecond(31); }, L"2004-03-05T10:20:31+01:00"},
      {[](W3CTime& w) { w.setSecond(31.5); }, L"2004-03-05T10:20:31.5+01:00"},
      {[](W3CTime& w) { w.setMinute(21); }, L"2004-03-05T10:21:31.5+01:00"},
      {[](W3CTime& w) { w.setHour(11); }, L"2004-03-05T11:21:31.5+01:00"},
      {[](W3CTime& w) { w.setDate(2004, 3, 6); }, L"2004-03-06T11:21:31.5+01:00"},
      {[](W3CTime& w) { w.setW3CTimeZone(L"+03:00"); }, L"2004-03-06T11:21:31.5+03:00"},
      {[](W3CTime& w) { w.setW3CTimeZone(3, 30); }, L"2004-03-06T11:21:31.5+03:30"},
      {[](W3CTime& w) { w.setSecond(-1.0); }, L"2004-03-06T11:21+03:30"},
      {[](W3CTime& w) { w.setDate(2004, 3, 0); }, L"2004-03"},
  };
  for (auto const& step : steps) {
    step.change(v);
    EXPECT_STREQ(v.getW3CTime(), step.printed);
    EXPECT_STREQ(same.getW3CTime(), L"2004-03-05T10:20:30+01:00");
    EXPECT_STREQ(other.getW3CTime(), L"2004-03-05T10:20:30+02:00");
    // By now the last text made belongs to another value, so v has to produce its own again with
    // no change to its fields in between.
    EXPECT_STREQ(v.getW3CTime(), step.printed);
  }
}

namespace {

// Written by a destructor on the worker thread and read by the test after join(). The join orders
// the two accesses, so no lock is needed.
std::wstring gPrintedAtExit;

// Made on a thread before that thread prints anything, so its destructor
// runs after the thread's other thread-local state is gone.
struct PrintsAtThreadExit {
  // Empty because the call itself is what counts: using the thread_local object makes the running
  // thread set it up and register its destructor.
  void touch() {}
  ~PrintsAtThreadExit() {
    W3CTime v(L"2004-03-05T10:20:30Z");
    wchar_t const* text = v.getW3CTime();
    gPrintedAtExit = text ? text : L"(null)";
  }
};
thread_local PrintsAtThreadExit tPrintsAtThreadExit;

}  // namespace

TEST(W3CTime, PrintsFromAThreadExitDestructor) {
  // A separate thread lets thread-local teardown happen while the process goes on, so the outcome
  // can still be checked after the join.
  std::thread([] {
    // Has to come before the first print. Thread-local objects are destroyed in reverse order of
    // construction, so the one made first outlives state the library creates later on this thread.
    tPrintsAtThreadExit.touch();
    W3CTime v(L"2004-03-05T10:20:30Z");
    EXPECT_STREQ(v.getW3CTime(), L"2004-03-05T10:20:30Z");
  }).join();
  EXPECT_EQ(gPrintedAtExit, L"2004-03-05T10:20:30Z");
}

namespace {

// Registered before the library's texts exist, so it runs after their
// static destructors would have run.
void StampAfterStaticsAreGone() {
  W3CTime parsed(L"2004-03-05T10:20:30Z");
  W3CTime empty;
  W3CTime now = Time::CurrentTime();
  bool ok = Text(parsed) == "2004-03-05T10:20:30Z" && empty.getW3CTime() == nullptr && now.getW3CTime() != nullptr;
  // Already inside an exit handler, where calling exit() again is undefined. _exit() ends the
  // process at once and carries the result as its status.
  _exit(ok ? 0 : 1);
}

}  // namespace

// A host's exit handler (or a static destructor that reports) may still make
// and print values after the library's own statics would be destroyed.
TEST(W3CTime, ValuesMadeAtProcessExit) {
  // Exit handlers and static destructors run in reverse order of registration, so the handler is
  // registered before the block that makes and prints the first values. Running the binary afresh
  // keeps values printed by earlier tests from upsetting that order.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(StampAfterStaticsAreGone);
        {
          W3CTime first(L"2004-03-05T10:20:30+01:00");
          first.convertToUTC();
          (void)first.getW3CTime();
          (void)Time::CurrentTime().getW3CTime();
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(W3CTime, CopiesAreIndependent) {
  W3CTime a(L"2004-03-05T10:20:30+01:00");
  // Covers copy construction and assignment. Both copies are taken before a is converted, so
  // fields or text shared between the objects would show up as 09:20:30Z in b or c.
  W3CTime b(a);
  W3CTime c;
  c = a;
  a.convertToUTC();
  EXPECT_STREQ(b.getW3CTime(), L"2004-03-05T10:20:30+01:00");
  EXPECT_STREQ(c.getW3CTime(), L"2004-03-05T10:20:30+01:00");
  EXPECT_STREQ(a.getW3CTime(), L"2004-03-05T09:20:30Z");
}

namespace {

// A locale with ',' as the decimal point and '.' grouping every 3 digits.
struct GroupingPunct : std::numpunct<wchar_t> {
  wchar_t do_decimal_point() const override { return L','; }
  wchar_t do_thousands_sep() const override { return L'.'; }
  // A single byte with the value 3, the group size, and not the digit character '3'.
  std::string do_grouping() const override { return "\3"; }
};
// The char counterpart, so that a number formatted through a narrow stream would be altered too.
struct GroupingPunctNarrow : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

}  // namespace

TEST(W3CTime, NumbersIgnoreTheHostsGlobalLocale) {
  // The new locale takes ownership of the facets, so they are not deleted here. The old one is
  // kept because the global locale belongs to the whole process and later tests would otherwise
  // run under this one.
  std::locale previous = std::locale::global(
      std::locale(std::locale(std::locale::classic(), new GroupingPunct), new GroupingPunctNarrow));
  W3CTime v(L"2004-03-05T10:20:30.25+01:00");
  EXPECT_EQ(v.getSecond(), 30.25);
  EXPECT_STREQ(v.getW3CTime(), L"2004-03-05T10:20:30.25+01:00");
  wchar_t buffer[24];
  // Formatting through a stream that picks up the global locale would give 1.234.567 here.
  EXPECT_STREQ(qc::_itow(1234567, buffer, 10), L"1234567");
  EXPECT_STREQ(qc::_ltow(-12345678901L, buffer, 10), L"-12345678901");
  EXPECT_EQ(qc::_wtof(L"1234.5"), 1234.5);
  // The '.' ends the integer, although the global locale now names it as the grouping character;
  // honouring the grouping would give 1234.
  EXPECT_EQ(qc::_wtoi(L"1.234"), 1);
  std::locale::global(previous);
}

// Under a C locale whose decimal point is ',' (built with localedef, where
// the host has it), swprintf would print 30,5: the text must not change.
TEST(W3CTime, NumbersIgnoreTheCLocale) {
  // The process id in the name keeps test runs going on at the same time from sharing a directory.
  std::string dir = std::string(::testing::TempDir()) + "znk_locale_" + std::to_string(::getpid());
  std::string make = "mkdir -p " + dir + " && localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  bool built = std::system(make.c_str()) == 0;
  if (!built) {
    // Cleans up before GTEST_SKIP(), which returns from the test and would leave the directory
    // behind.
    std::system(("rm -rf " + dir).c_str());
    GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
  }
  InZone("UTC", [dir] {
    // LOCPATH tells glibc where to look for compiled locales, so it has to be set before
    // setlocale() is called.
    setenv("LOCPATH", dir.c_str(), 1);
    // This check and the next make sure the comma is really in force. Without them the cases would
    // pass under the plain C locale and prove nothing.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) return std::string("locale not loaded\n");
    if (std::string(std::localeconv()->decimal_point) != ",") return std::string("decimal point is not ','\n");
    std::locale::global(std::locale(""));
    std::string failures;
    struct Case {
      wchar_t const* text;
      double second;
    } const cases[] = {
        {L"2004-03-05T10:20:30.25+01:00", 30.25},
        {L"2004-03-05T10:20:00.50000000000000000Z", 0.5},
        {L"2004-03-05T10:20:05.25Z", 5.25},
        {L"2004-03-05T10:20:30.100000000000001Z", 30.1},
    };
    for (auto const& c : cases) {
      W3CTime v(c.text);
      // An exact comparison of doubles is right here: 30.100000000000001 and the literal 30.1
      // round to the same double.
      if (v.getSecond() != c.second) failures += Narrow(c.text) + " read " + std::to_string(v.getSecond()) + "\n";
      if (Text(v) != Narrow(c.text)) failures += Narrow(c.text) + " printed " + Text(v) + "\n";
    }
    return failures;
  });
  std::system(("rm -rf " + dir).c_str());
}

TEST(DecimalText, ReadsAndWritesNumbers) {
  // Leading white space and one sign are accepted, and reading stops at the first character that
  // is not a digit. With no digits, as in "-" or "+-3", the result is 0. Numbers outside the range
  // of int are held at the nearest limit, so 2147483648 reads as INT_MAX.
  struct IntCase {
    wchar_t const* text;
    int value;
  } const ints[] = {
      {L"", 0},          {L" 12x", 12},        {L"x", 0},           {L"-7", -7},
      {L"+5", 5},        {L"\t\n 42", 42},     {L"-", 0},           {L"+-3", 0},
      {L"2147483647", INT_MAX},  {L"2147483648", INT_MAX},  {L"99999999999999999999", INT_MAX},
      {L"-2147483648", INT_MIN}, {L"-2147483649", INT_MIN}, {L"007", 7},
  };
  for (auto const& c : ints) EXPECT_EQ(qc::_wtoi(c.text), c.value) << Narrow(c.text);
  EXPECT_EQ(qc::_wtoi(nullptr), 0);

  struct DoubleCase {
    wchar_t const* text;
    double value;
  } const doubles[] = {
      {L"", 0.0}, {L"x", 0.0}, {L"30.25", 30.25}, {L" 5.5Z", 5.5}, {L"-0.5", -0.5}, {L"1e2", 100.0},
  };
  for (auto const& c : doubles) EXPECT_EQ(qc::_wtof(c.text), c.value) << Narrow(c.text);
  // 1e999 is beyond the range of double, and the reader must answer with a finite number instead
  // of infinity.
  EXPECT_TRUE(std::isfinite(qc::_wtof(L"1e999")));

  wchar_t w[24];
  // Zero needs its own case: a loop that emits digits until the value reaches 0 would write
  // nothing.
  EXPECT_STREQ(qc::_itow(0, w, 16), L"0");
  // INT_MIN, like LONG_MIN below, has no positive counterpart in its type, so negating it before
  // writing the digits would overflow.
  EXPECT_STREQ(qc::_itow(INT_MIN, w, 10), L"-2147483648");
  // The expected text takes long to be 64 bits wide. It needs 20 characters and a terminator,
  // which fit the buffer of 24.
  EXPECT_STREQ(qc::_ltow(LONG_MIN, w, 10), L"-9223372036854775808");

  char a[40];
  // Returns the number of characters written, and digits above 9 are upper case. A negative number
  // or a radix of 1 is refused with 0; for the negative number the buffer is checked to be empty
  // as well.
  EXPECT_EQ(qc::itoa(255, a, 16), 2);
  EXPECT_STREQ(a, "FF");
  EXPECT_EQ(qc::itoa(5, a, 2), 3);
  EXPECT_STREQ(a, "101");
  EXPECT_EQ(qc::itoa(0, a, 10), 1);
  EXPECT_STREQ(a, "0");
  EXPECT_EQ(qc::itoa(-5, a, 10), 0);
  EXPECT_STREQ(a, "");
  EXPECT_EQ(qc::itoa(5, a, 1), 0);
}

namespace {

// The designator of a UTC offset in seconds, written independently of the
// library.
std::wstring OffsetText(long offset) {
  if (offset == 0) return L"Z";
  wchar_t text[16];
  // The sign is split off first, because division and remainder of a negative number would give
  // negative fields. For -12600 the size is 12600, so 12600 / 3600 is 3 and 210 % 60 is 30, giving
  // "-03:30".
  long a = offset < 0 ? -offset : offset;
  std::swprintf(text, 16, L"%lc%02ld:%02ld", offset < 0 ? L'-' : L'+', a / 3600, (a / 60) % 60);
  return text;
}

W3CTime UtcFields(time_t t) {
  tm g{};
  gmtime_r(&t, &g);
  // tm counts years from 1900 and months from 0, hence the two additions. The zone arguments 0 and
  // 0 make the value UTC.
  return W3CTime(g.tm_year + 1900, g.tm_mon + 1, g.tm_mday, g.tm_hour, g.tm_min, 0, 0, g.tm_sec);
}

// In the current zone: the standard designator, and a current time whose
// designator is the offset in force and that names the instant now.
std::string CheckClock(wchar_t const* standard) {
  std::string failures;
  if (std::wcscmp(Time::LocalTimeZone(), standard) != 0)
    failures += "LocalTimeZone() gave " + Narrow(Time::LocalTimeZone()) + "\n";
  // Compares pointers, not text: repeated calls must hand out the same address.
  if (Time::LocalTimeZone() != Time::LocalTimeZone()) failures += "LocalTimeZone() moved\n";
  // The clock is read before and after the stamps, so a correct stamp lies between the two
  // readings however slowly the test runs.
  time_t before = std::time(nullptr);
  W3CTime now = Time::CurrentTime();
  W3CTime into;
  Time::CurrentTime(into);
  time_t after = std::time(nullptr);
  tm local{};
  localtime_r(&after, &local);
  // tm_gmtoff is the offset in force at that moment, daylight saving included, in seconds east of
  // UTC. It may therefore differ from the standard designator checked above.
  if (OffsetText(local.tm_gmtoff) != now.getW3CTimeZone())
    failures += "CurrentTime() designator " + Narrow(now.getW3CTimeZone()) + "\n";
  // Whole seconds are also what makes the range check below sound: a stamp with a fraction could
  // lie above the later reading, which is in whole seconds.
  if (now.getSecond() != std::floor(now.getSecond())) failures += "CurrentTime() has a fraction\n";
  for (W3CTime* v : {&now, &into}) {
    if (!v->isValid()) failures += "CurrentTime() is invalid\n";
    // Converts a copy, so that a failure message can still show the stamp as it was made.
    W3CTime utc = *v;
    utc.convertToUTC();
    if (utc < UtcFields(before) || utc > UtcFields(after))
      failures += "CurrentTime() " + Narrow(v->getW3CTime()) + " is not now\n";
  }
  return failures;
}

}  // namespace

TEST(Time, ClockAndLocalDesignatorInZones) {
  // In a POSIX TZ string the sign is reversed: "XST-5:45" lies east of UTC and so expects +05:45.
  // In the last row, daylight time starts at hour 0 of the first day and ends 25 hours into day
  // 365, past the end of that day.
  struct Case {
    char const* zone;
    wchar_t const* standard;
  } const cases[] = {
      {"UTC", L"Z"},
      {"Asia/Kathmandu", L"+05:45"},
      {"America/St_Johns", L"-03:30"},
      {"Europe/Berlin", L"+01:00"},
      {"Australia/Sydney", L"+10:00"},
      {"XST-5:45", L"+05:45"},
      // Daylight saving in force all year: the current time must carry -04:00,
      // the local designator stays the standard -05:00.
      {"EST5EDT,0/0,J365/25", L"-05:00"},
  };
  for (auto const& c : cases) {
    wchar_t const* standard = c.standard;
    InZone(c.zone, [standard] { return CheckClock(standard); });
  }
  // CheckClock() takes its expected offset from localtime_r(). Here the designator is compared
  // with a fixed text, so the daylight offset is also pinned without relying on that call.
  InZone("EST5EDT,0/0,J365/25", [] {
    return std::wstring(Time::CurrentTime().getW3CTimeZone()) == L"-04:00" ? std::string()
                                                                            : std::string("not -04:00\n");
  });
}

// Stamps come many to the second; across second boundaries each one must
// still name the instant it was taken.
TEST(Time, StampsFollowTheClockAcrossSeconds) {
  InZone("EST5EDT,0/0,J365/25", [] {
    std::string failures;
    time_t const first = std::time(nullptr);
    // Runs until the clock is two seconds past the start, so the stamps cross second boundaries.
    // It stops at the first failure, which keeps the output short.
    while (std::time(nullptr) < first + 2 && failures.empty()) {
      time_t before = std::time(nullptr);
      W3CTime utc = Time::CurrentTime();
      time_t after = std::time(nullptr);
      // Has to be checked before the conversion below, which changes the designator to "Z"; until
      // then the variable holds local time.
      if (std::wcscmp(utc.getW3CTimeZone(), L"-04:00") != 0) failures += "designator " + Text(utc) + "\n";
      utc.convertToUTC();
      if (utc < UtcFields(before) || utc > UtcFields(after)) failures += Text(utc) + " is not now\n";
    }
    return failures;
  });
}

TEST(Time, BrokenDownTimeConversions) {
  W3CTime v(L"2004-03-05T10:20:30.75+01:00");
  tm t = Time::W3CTimeToTm(v);
  // tm fields have their own bases: 2004 - 1900 is 104, and March is 2. The second 30.75 loses its
  // fraction and becomes 30.
  EXPECT_EQ(t.tm_year, 104);
  EXPECT_EQ(t.tm_mon, 2);
  EXPECT_EQ(t.tm_mday, 5);
  EXPECT_EQ(t.tm_hour, 10);
  EXPECT_EQ(t.tm_min, 20);
  EXPECT_EQ(t.tm_sec, 30);
  // -1 is the standard's mark for daylight saving not known. Weekday and day of the year are not
  // worked out but left at 0, though 5 March 2004 was a Friday, which would be 5.
  EXPECT_EQ(t.tm_isdst, -1);
  EXPECT_EQ(t.tm_wday, 0);
  EXPECT_EQ(t.tm_yday, 0);

  W3CTime date(L"2004");  // absent markers pass through
  tm d = Time::W3CTimeToTm(date);
  // The absent month 0 goes through the same subtraction as a real one and becomes -1, while the
  // absent day stays 0.
  EXPECT_EQ(d.tm_mon, -1);
  EXPECT_EQ(d.tm_mday, 0);
  EXPECT_EQ(d.tm_hour, -1);
  EXPECT_EQ(d.tm_min, -1);
  EXPECT_EQ(d.tm_sec, -1);

  tm keep{};
  // The overload that fills a caller's tm must leave these two fields alone, so they get values
  // the conversion would not produce by itself.
  keep.tm_wday = 4;
  keep.tm_yday = 77;
  Time::W3CTimeToTm(keep, v);
  EXPECT_EQ(keep.tm_wday, 4);
  EXPECT_EQ(keep.tm_yday, 77);
  EXPECT_EQ(keep.tm_min, 20);

  wchar_t zone[] = L"+01:00";
  // The way back yields 30 and not 30.75, since tm holds whole seconds. The zone is passed
  // separately because the conversion to tm kept the local fields without applying the offset.
  W3CTime back = Time::TmToW3CTime(t, zone);
  EXPECT_STREQ(back.getW3CTime(), L"2004-03-05T10:20:30+01:00");
  W3CTime into;
  Time::TmToW3CTime(into, t, zone);
  EXPECT_STREQ(into.getW3CTime(), L"2004-03-05T10:20:30+01:00");
}
