#include <znk/tracer/ContextCollector.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using quembral::platform::core::tracer::ContextCollector;

// Threads trace on their own levels while another changes the limit of
// encoded bytes: no data race, and every text has the full or the limited
// encoding.
TEST(ContextCollectorStress, TracersAndALimitChangingMeanwhile) {
  constexpr int kThreads = 8;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        int& level = ContextCollector::_GetLevel();
        ++level;
        ContextCollector c;
        c.enter("traced", nullptr);
        c.paramEncoded("abcdef", 6);
        --level;
        std::wstring const text(c.text().string(), c.text().length());
        if (text != L"1|traced|encoded=YWJjZGVm|" && text != L"1|traced|encoded=YWJj|") ++bad;
      }
    });
  }
  std::thread setter([&] {
    for (unsigned long i = 0; !done.load(); ++i) ContextCollector::SetMaxEncodedBytes(i % 2 == 0 ? 3 : 0);
  });
  for (auto& th : threads) th.join();
  done = true;
  setter.join();
  ContextCollector::SetMaxEncodedBytes(0);
  EXPECT_EQ(bad.load(), 0);
}
