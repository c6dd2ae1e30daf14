#include <znk/string/UTF8String.h>
#include <znk/string/WideString.h>

#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace qs = quembral::platform::core::string;

// Threads share blocks only through their own string objects; the last
// release, on whichever thread, frees the block exactly once.
TEST(StringStress, CopiesAndReleasesOnManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<qs::WideString> round(1);
  std::barrier sync(kThreads + 1);
  std::vector<int> mismatches(kThreads, 0);

  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        sync.arrive_and_wait();  // the round's string is in place
        qs::WideString mine = round[0];
        qs::WideString second = mine;
        qs::WideString longer = mine.concat(second);
        if (longer.length() != 2 * mine.length()) ++mismatches[t];
        if (mine.substr(0, 3) != qs::WideString(L"run")) ++mismatches[t];
        qs::UTF8String narrow(mine);
        if (narrow.length() != mine.length()) ++mismatches[t];
        sync.arrive_and_wait();  // every thread holds its copies
        if (t % 2 == 0) second = qs::WideString(L"other");
        sync.arrive_and_wait();  // the main thread drops the round's string
      }
    });
  }
  for (int r = 0; r < kRounds; ++r) {
    round[0] = qs::WideString((L"run " + std::to_wstring(r)).c_str());
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    round[0].detach();
    sync.arrive_and_wait();
  }
  for (auto& w : workers) w.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}
