// Setters and conversions handed text that the object itself owns must read
// it before they release it. Under AddressSanitizer (with the pooled heap
// routed to the general allocator) a read of the released text fails loudly.
#include <znk/string/UTF8String.h>
#include <znk/string/WideString.h>
#include <znk/time/Time.h>
#include <znk/time/W3CTime.h>
#include <znk/uuid/ZNKUUID.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>

namespace qc = quembral::platform::core;
using qc::Time;
using qc::W3CTime;
using qc::ZNKUUID;
using qc::string::UTF8String;
using qc::string::WideString;

namespace {

std::wstring Text(wchar_t const* w) { return w == nullptr ? L"(null)" : std::wstring(w); }

// Moves the thread's last printed time text on to another value, so that the
// value under test holds the only reference to its own text.
void PrintAnotherTime() {
  W3CTime other(L"1999-12-31T23:59:58Z");
  ASSERT_NE(other.getW3CTime(), nullptr);
}

struct AliasCase {
  char const* name;
  // Performs the self-aliased call and answers what the object holds after it.
  std::function<std::wstring()> run;
  wchar_t const* expected;
};

std::wstring SetTimeFromOwnText(wchar_t const* text) {
  W3CTime t(text);
  wchar_t const* own = t.getW3CTime();
  PrintAnotherTime();
  EXPECT_TRUE(t.setW3CTime(own));
  return Text(t.getW3CTime());
}

std::wstring TmWithOwnZone() {
  W3CTime out(L"2024-05-06T07:08+02:00");
  std::tm fields{};
  fields.tm_year = 2021 - 1900;
  fields.tm_mon = 2;
  fields.tm_mday = 4;
  fields.tm_hour = 5;
  fields.tm_min = 6;
  fields.tm_sec = 7;
  Time::TmToW3CTime(out, fields, const_cast<wchar_t*>(out.getW3CTimeZone()));
  return Text(out.getW3CTime());
}

std::wstring ZoneFromOwnZone() {
  W3CTime t(L"2024-05-06T07:08:09-05:30");
  t.setW3CTimeZone(t.getW3CTimeZone());
  return Text(t.getW3CTime());
}

std::wstring WideCopyOfOwnText(bool sized) {
  WideString s(std::wstring(L"own text of a wide string").c_str());
  if (sized)
    s.copy(s.string() + 4, 4 * sizeof(wchar_t));
  else
    s.copy(s.string() + 4);
  return Text(s.string());
}

std::wstring WideSetFromItself() {
  WideString s(std::wstring(L"set from itself").c_str());
  s.set(s);
  return Text(s.string());
}

std::wstring Utf8CopyOfOwnText() {
  UTF8String s(std::string("utf-8 own text").c_str());
  s.copy(s.string() + 6);
  return Text(WideString(s).string());
}

std::wstring UuidFromOwnForm(bool raw) {
  ZNKUUID id;
  std::string const before = id.uuid(false);
  char const* own = raw ? id.uuidBytes() : id.uuid(false);
  EXPECT_TRUE(id.uuid(own, raw));
  std::string const after = id.uuid(false);
  return after == before ? L"same" : L"changed";
}

TEST(SelfAliasing, CallsGivenTheObjectsOwnTextKeepIt) {
  AliasCase const cases[] = {
      {"W3CTime::setW3CTime(own full text)", [] { return SetTimeFromOwnText(L"2024-05-06T07:08:09.5+01:00"); },
       L"2024-05-06T07:08:09.5+01:00"},
      {"W3CTime::setW3CTime(own date)", [] { return SetTimeFromOwnText(L"2024-05-06"); }, L"2024-05-06"},
      {"Time::TmToW3CTime(out, tm, out's zone)", TmWithOwnZone, L"2021-03-04T05:06:07+02:00"},
      {"W3CTime::setW3CTimeZone(own zone)", ZoneFromOwnZone, L"2024-05-06T07:08:09-05:30"},
      {"WideString::copy(own units, size)", [] { return WideCopyOfOwnText(true); }, L"text"},
      {"WideString::copy(own units)", [] { return WideCopyOfOwnText(false); }, L"text of a wide string"},
      {"WideString::set(itself)", WideSetFromItself, L"set from itself"},
      {"UTF8String::copy(own units)", Utf8CopyOfOwnText, L"own text"},
      {"ZNKUUID::uuid(own bytes, raw)", [] { return UuidFromOwnForm(true); }, L"same"},
      {"ZNKUUID::uuid(own text)", [] { return UuidFromOwnForm(false); }, L"same"},
  };
  for (AliasCase const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), std::wstring(c.expected));
  }
}

}  // namespace
