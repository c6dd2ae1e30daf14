// Threads share one index object, and several objects share one file, all
// writing at once. Nothing may be lost or fail: lock waits are bounded but
// long enough, and write transactions take their lock before they read, so
// two writers never deadlock.
#include <znk/storage/cache/CacheDB.h>

#include "CacheTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quembral::platform::core;
using storage::cache::CacheDB;

class CacheDBStressTest : public ::testing::Test {
 protected:

  // Reads through a connection of its own, so it sees only what was committed to the file. It
  // returns -1 when no row comes back, which no expected count can equal.
  long count(std::string const& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(_path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    long n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
  }

  // Must stay the first member: the two paths below are initialised from it, in declaration order.
  cachetest::ScratchFolder _folder;
  std::string const _dir = _folder.path();
  std::string const _path = _folder.db();
};

// Name("e", 2, 7) gives "e2-7". The hyphen keeps pairs apart: 1, 12 and 11, 2 would otherwise both
// give "e112".
std::wstring Name(char const* prefix, int a, int b) {
  return std::wstring(prefix, prefix + std::char_traits<char>::length(prefix)) + std::to_wstring(a) + L"-" +
         std::to_wstring(b);
}

TEST_F(CacheDBStressTest, ThreadsShareOneObject) {
  constexpr int kThreads = 6;
  constexpr int kRows = 40;
  CacheDB db(string::UTF8String(_path.c_str()));
  ASSERT_TRUE(db.open());
  ASSERT_TRUE(db.addContainer(CacheDB::Container(L"C", L"f")));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t while earlier threads
    // still run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRows; ++i) {
        std::wstring id = Name("e", t, i);
        if (!db.addData(CacheDB::Data(id.c_str(), L"f", id.c_str(), i, L"C"))) ++failures;
        std::unique_ptr<CacheDB::Data> row(db.getData(id.c_str(), L"C"));
        if (!row || row->Bytes != static_cast<unsigned long>(i)) ++failures;
        // Raises the size to i + 1, so it is at least 1. The final query can then recognise a lost
        // update by its fingerprint or by a size of 0.
        if (!db.updateData(CacheDB::Data(id.c_str(), L"g", id.c_str(), i + 1, L"C"))) ++failures;
        if (i % 3 == 0 && !db.deleteData(id.c_str(), L"C")) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  // Each thread deletes the rows 0, 3, ... 39, which is (40 + 2) / 3 = 14 of 40. The 26 left per
  // thread make 156.
  long kept = kThreads * (kRows - (kRows + 2) / 3);
  EXPECT_EQ(kept, count("SELECT COUNT(*) FROM Data WHERE Fingerprint = 'g' AND Bytes > 0"));
}

// Each object is one connection; their batch transactions and single
// statements contend for the file's write lock.
TEST_F(CacheDBStressTest, ConnectionsWriteOneFile) {
  constexpr int kConnections = 4;
  constexpr int kBatches = 8;
  constexpr int kRowsPerBatch = 120;
  {
    // Tables and container row are in place, and this connection is closed, before the threads
    // start.
    CacheDB setup(string::UTF8String(_path.c_str()));
    ASSERT_TRUE(setup.open());
    ASSERT_TRUE(setup.addContainer(CacheDB::Container(L"C", L"f")));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kConnections; ++c) {
    threads.emplace_back([&, c] {
      CacheDB db(string::UTF8String(_path.c_str()));
      if (!db.open()) ++failures;
      for (int b = 0; b < kBatches; ++b) {
        CacheDB::DataMap rows;
        for (int i = 0; i < kRowsPerBatch; ++i) {
          // Batch 2, row 5 gets the number 245, so identifiers do not repeat between batches.
          std::wstring id = Name("e", c, b * kRowsPerBatch + i);
          rows.emplace(string::WideString(id.c_str()),
                       CacheDB::DataPtr(new CacheDB::Data(id.c_str(), L"f", id.c_str(), 1, L"C")));
        }
        CacheDB::DataEnumeration* failed = nullptr;
        if (!db.batchAddData(rows, &failed)) ++failures;
        if (failed->valid()) ++failures;
        // Each batch call hands out a new list that the caller must delete, also when it is empty.
        delete failed;
        // Changes the rows already held by the map; their file names stay the same for the update.
        for (auto& entry : rows) entry.second->Bytes = 2;
        if (!db.batchUpdateData(rows, &failed)) ++failures;
        // The superseded rows name the same files here, so none is listed.
        if (failed->valid()) ++failures;
        delete failed;
        bool complete = false;
        delete db.getCacheFileNames(L"C", &complete);
        if (!complete) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  // 4 connections with 8 batches of 120 rows make 3840, each of them updated.
  EXPECT_EQ(kConnections * kBatches * kRowsPerBatch, count("SELECT COUNT(*) FROM Data WHERE Bytes = 2"));
}

}  // namespace
