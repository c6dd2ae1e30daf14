// The reserve-or-fill protocol across threads: one builder per hash, every
// caller ends with the same token, and an erased placeholder hands the
// building to a waiter instead of leaving it spinning.
#include "NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace network_test;

constexpr int kThreads = 8;

// Every thread asks for the same hashes; a thread answered null builds the
// token (or, when abandon says so, erases its placeholder first).
void Race(int rounds, bool abandonFirst) {
  Table table;
  std::vector<Table::tHash> hashes;
  for (int r = 0; r < rounds; ++r) {
    unsigned char bytes[2] = {static_cast<unsigned char>(r), static_cast<unsigned char>(r >> 8)};
    hashes.push_back(table.hash(bytes, 2));
  }
  std::vector<std::atomic<int>> builds(rounds), abandons(rounds);
  std::vector<std::vector<TokenPtr>> got(kThreads, std::vector<TokenPtr>(rounds));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int r = 0; r < rounds; ++r) {
        TokenPtr token = table.findOrInsert(hashes[r], TokenPtr());
        while (!token) {
          if (abandonFirst && abandons[r].fetch_add(1) == 0) {
            std::this_thread::yield();
            table.erase(hashes[r]);  // give the reservation up
            token = table.findOrInsert(hashes[r], TokenPtr());
            continue;
          }
          ++builds[r];
          token = table.findOrInsert(hashes[r], TokenPtr(new Node::Token(r)));
        }
        got[t][r] = token;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int r = 0; r < rounds; ++r) {
    EXPECT_EQ(builds[r].load(), 1) << r;
    ASSERT_NE(got[0][r], nullptr);
    EXPECT_EQ(got[0][r]->value, r);
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[t][r], got[0][r]) << t << " " << r;
    EXPECT_EQ(table.find(hashes[r]), got[0][r]);
  }
}

TEST(TableStress, OneBuilderPerHashAndOneTokenForAll) { Race(300, false); }

TEST(TableStress, AWaiterTakesOverAnErasedReservation) { Race(300, true); }

TEST(TableStress, ReadersRunBesideWriters) {
  Table table;
  std::vector<Table::tHash> hashes;
  for (int i = 0; i < 64; ++i) {
    unsigned char b = static_cast<unsigned char>(i);
    hashes.push_back(table.hash(&b, 1));
    table.insert(hashes.back(), TokenPtr(new Node::Token(i)));
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<long> wrong{0};
  for (int t = 0; t < kThreads - 2; ++t)
    readers.emplace_back([&] {
      // Readers share the lock word and a writer waits until none holds it,
      // so each pass pauses: back-to-back readers on every core would starve
      // the writer.
      while (!stop.load()) {
        for (int i = 0; i < 64; ++i) {
          TokenPtr const token = table.find(hashes[i]);
          if (token && token->value != i) ++wrong;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  std::thread writer([&] {
    for (int round = 0; round < 2000; ++round) {
      int const i = round % 64;
      table.erase(hashes[i]);
      table.findOrInsert(hashes[i], TokenPtr(new Node::Token(i)));
    }
  });
  writer.join();
  stop = true;
  for (auto& th : readers) th.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < 64; ++i) ASSERT_NE(table.find(hashes[i]), nullptr);
}

}  // namespace
