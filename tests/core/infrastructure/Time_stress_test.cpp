#include <znk/time/Time.h>
#include <znk/time/W3CTime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <latch>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

using quembral::platform::core::Time;
using quembral::platform::core::W3CTime;

// Many threads make the first call of LocalTimeZone() at once (the first
// fill races), and stamp the clock while they do: every caller must see the
// one complete designator, and every stamp must be valid.
TEST(TimeStress, FirstLocalDesignatorAndStampsFromManyThreads) {
  // Daylight saving in force all year: stamps carry -04:00, the standard
  // designator is -05:00, so both shared designator texts are first made here.
  setenv("TZ", "EST5EDT,0/0,J365/25", 1);
  tzset();
  unsigned const kThreads = 8;
  std::vector<std::wstring> seen(kThreads);
  std::vector<int> badStamps(kThreads, 0);
  std::vector<std::thread> threads;
  std::latch start(1);
  for (unsigned i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.wait();
      seen[i] = Time::LocalTimeZone();
      for (int round = 0; round < 2000; ++round) {
        W3CTime stamp = Time::CurrentTime();
        wchar_t const* text = stamp.getW3CTime();
        if (text == nullptr || std::wcslen(text) != 25 || std::wcscmp(text + 19, L"-04:00") != 0) ++badStamps[i];
        if (std::wcscmp(Time::LocalTimeZone(), L"-05:00") != 0) ++badStamps[i];
      }
    });
  }
  start.count_down();
  for (auto& t : threads) t.join();
  for (unsigned i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], L"-05:00") << i;
    EXPECT_EQ(badStamps[i], 0) << i;
  }
}
