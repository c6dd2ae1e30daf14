// Stores shared between threads through lock(): each thread stores, grows,
// reads back and erases its own records while holding the store's lock,
// nesting it once; nothing is lost or mixed up, in memory or on a stream.
#include <znk/storage/datastore/IDataStore.h>

#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using quembral::platform::core::storage::datastore::IDataStore;

void Share(IDataStore* store) {
  constexpr int kThreads = 8, kRounds = 150;
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<unsigned> mine;
      for (int r = 0; r < kRounds; ++r) {
        std::string const rec(10 + (r * 37 + t) % 200, static_cast<char>('a' + t));
        IDataStore::Lock* outer = store->lock();
        {
          IDataStore::Lock* inner = store->lock();
          mine.push_back(store->store(rec.data(), static_cast<unsigned>(rec.size())));
          delete inner;
        }
        if (r % 3 == 0) store->append(mine.back(), "++", 2);
        std::string back(store->size(mine.back()), 0);
        store->read(mine.back(), back.data(), static_cast<unsigned>(back.size()));
        if (back.substr(0, rec.size()) != rec) ++wrong[t];
        if (r % 5 == 4) {
          store->erase(mine.front());
          mine.erase(mine.begin());
        }
        delete outer;
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
  EXPECT_EQ(store->records(), static_cast<unsigned>(kThreads * (kRounds - kRounds / 5)));
}

TEST(DataStoreLockStress, InMemoryStoreSharedThroughItsLock) {
  IDataStore* store = IDataStore::make(nullptr, 56, 4096, 0);
  Share(store);
  IDataStore::destroy(store);
}

TEST(DataStoreLockStress, StreamedStoreSharedThroughItsLock) {
  IDataStore* store = IDataStore::make(new datastore_test::MemoryStream(), 56, 0, 0);
  Share(store);
  IDataStore::destroy(store);
}

}  // namespace
