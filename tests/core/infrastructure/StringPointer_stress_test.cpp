#include <znk/string/StringPointer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using quembral::platform::core::StringPointer;
using quembral::platform::core::string::StringBlock;

// Eight threads copy, assign and drop handles of two shared blocks: the
// counts change only by atomic adds, every handle reads whole text, and
// when all are gone only the two originals hold their blocks.
TEST(StringPointerStress, CopiesOnEightThreads) {
  StringPointer const first(L"the first shared text");
  StringPointer const second(L"another shared text, longer than the first");
  constexpr int kThreads = 8;
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<StringPointer> kept(16);
      for (int i = 0; i < 20000; ++i) {
        StringPointer& slot = kept[(i * 7 + t) % kept.size()];
        StringPointer copy((i + t) % 2 == 0 ? first : second);
        slot = copy;
        if (slot.value() != first.value() && slot.value() != second.value()) ++bad;
        if (i % 5 == 0) slot.detach();
        if (i % 11 == 0) {
          StringPointer part = copy.substr(4, 6);
          if (part.length() != 6) ++bad;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(reinterpret_cast<StringBlock const*>(first.value())[-1].nReferences, 1u);
  EXPECT_EQ(reinterpret_cast<StringBlock const*>(second.value())[-1].nReferences, 1u);
}
