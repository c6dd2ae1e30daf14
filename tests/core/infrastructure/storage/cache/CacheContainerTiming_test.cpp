/*
 * Checks when pending adds reach the index without an explicit commit: a separate Index reader
 * sees no rows until an add falls at least 15 seconds after the first one.
 */
#include "CacheTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace cachetest;
using quembral::platform::core::storage::cache::CacheContainer;

namespace {

// The first add after construction only starts the clock; the first add 15
// seconds or more later commits everything pending. (Waits 15 seconds.)
TEST(CacheContainerTiming, AddFifteenSecondsAfterTheClockStartCommits) {
  ScratchFolder folder;
  CacheContainer c(W("timing"), W(folder.path()));
  ASSERT_EQ(c.createContainerEntry(W("v")), cache::eCacheOK);
  Index index(folder.db());
  // Taken just before the first add, so that add must finish within the 100 ms margin for the
  // fourth to be due at 15.1 seconds.
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(c.addDataEntry(W("first"), W("1"), "1", 1), cache::eCacheOK);
  ASSERT_EQ(c.addDataEntry(W("second"), W("1"), "2", 1), cache::eCacheOK);
  EXPECT_TRUE(index.data("timing").empty());
  std::this_thread::sleep_until(start + std::chrono::milliseconds(14000));
  ASSERT_EQ(c.addDataEntry(W("third"), W("1"), "3", 1), cache::eCacheOK);
  EXPECT_TRUE(index.data("timing").empty()) << "not yet due";
  std::this_thread::sleep_until(start + std::chrono::milliseconds(15100));
  ASSERT_EQ(c.addDataEntry(W("fourth"), W("1"), "4", 1), cache::eCacheOK);
  // The add that triggers the commit is included in it.
  EXPECT_EQ(index.data("timing").size(), 4u);
}

}  // namespace
