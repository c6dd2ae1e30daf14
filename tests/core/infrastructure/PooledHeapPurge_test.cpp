// A host may purge the pooled heap whenever it holds no pooled objects of
// its own: the library's process-wide objects must survive that. This test
// always runs over the real pool (its CMake rule links the pool without the
// pass-through even in the AddressSanitizer build), where a use of a purged
// block is a use after free.

#include <znk/core.h>

#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quembral::platform::core;
using memory::PooledHeap;
using reporting_test::CaptureSink;
using string::WideString;

namespace {

TEST(PooledHeapPurge, ReportingEntrySurvives) {
  reporting::ReportingEntry* entry = GetReportingEntry();
  ASSERT_TRUE(entry->initialize());
  PooledHeap::purge();
  CaptureSink sink;
  entry->pushTracer(&sink);
  entry->exception(WideString(L"after a purge"), 0);  // returns once delivered
  PooledHeap::purge();
  EXPECT_EQ(sink.count(), 1u);
  EXPECT_TRUE(entry->terminate());
  PooledHeap::purge();
  EXPECT_TRUE(entry->initialize());
  EXPECT_TRUE(entry->terminate());
}

TEST(PooledHeapPurge, TimeZoneTextsSurvive) {
  W3CTime stamp(L"2026-03-04T05:06:07Z");
  ASSERT_NE(stamp.getW3CTime(), nullptr);
  (void)Time::CurrentTime();
  PooledHeap::purge();
  W3CTime again;
  EXPECT_TRUE(again.setW3CTime(L"2026-03-04T05:06:07Z"));
  EXPECT_STREQ(again.getW3CTimeZone(), L"Z");
  EXPECT_STREQ(W3CTime().getW3CTimeZone(), L"Z");
  W3CTime now = Time::CurrentTime();
  EXPECT_NE(now.getW3CTime(), nullptr);
}

// The per-thread lock-block caches keep freed blocks; a purge frees them
// under the cache, which must forget them instead of handing them out.
TEST(PooledHeapPurge, GatesSurviveOnEveryThread) {
  auto useGates = [] {
    thread::Gate outer;
    thread::Gate inner;
    inner._outer(&outer);
    for (int round = 0; round < 3; ++round) {
      { thread::Gate::Access access(inner, thread::Gate::eAccessShared); }
      { thread::Gate::Access access(outer, thread::Gate::eAccessExclusive); }
      PooledHeap::purge();
    }
  };
  useGates();
  std::thread other(useGates);  // its cache is given back when it ends
  other.join();
  useGates();
}

TEST(PooledHeapPurge, ThreadEntrySchedulerSurvives) {
  thread::IThreadEntry* entry = GetThreadEntry();
  ASSERT_TRUE(entry->initialize(4));
  PooledHeap::purge();
  entry->terminate();
  PooledHeap::purge();
  ASSERT_TRUE(entry->initialize(4));
  entry->terminate();
}

}  // namespace
