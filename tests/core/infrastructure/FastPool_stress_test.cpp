#include <znk/memory/FastPool.h>

#include "core/platform/Atomic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using quembral::platform::core::memory::FastPool;
namespace atomic = quembral::platform::core::atomic;

// Threads allocate and release blocks of many sizes (small and large) while
// another compacts; each block is stamped with its owner and checked before
// release, so a block handed out twice, or released while live, shows.
TEST(FastPoolStress, BlocksStayPrivateToTheirOwner) {
  FastPool pool(2048, 8);
  constexpr int kThreads = 5, kRounds = 20000, kLive = 24;
  unsigned long stop = 0, corrupt = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      struct Block {
        unsigned char* p;
        unsigned long size;
      } live[kLive] = {};
      unsigned long seed = 0x9e3779b97f4a7c15UL * (t + 1);
      for (int i = 0; i < kRounds; ++i) {
        seed = seed * 6364136223846793005UL + 1442695040888963407UL;
        Block& b = live[(seed >> 33) % kLive];
        if (b.p != nullptr) {
          for (unsigned long k = 0; k < b.size; ++k)
            if (b.p[k] != static_cast<unsigned char>(t)) {
              atomic::Add64Barrier(1, &corrupt);
              break;
            }
          pool.free(b.p, b.size);
        }
        b.size = 1 + (seed >> 40) % 700;
        b.p = static_cast<unsigned char*>(pool.malloc(b.size));
        std::memset(b.p, t, b.size);
      }
      for (Block& b : live)
        if (b.p != nullptr) pool.free(b.p, b.size);
    });
  }
  std::thread compactor([&] {
    while (atomic::Fetch(&stop) == 0) {
      pool.compact();
      std::this_thread::yield();
    }
  });
  for (auto& thread : threads) thread.join();
  atomic::Store(1UL, &stop);
  compactor.join();
  EXPECT_EQ(corrupt, 0UL);
  pool.compact();
  for (unsigned long i = 0; i < FastPool::kClassCount; ++i) EXPECT_EQ(pool.chunkCount(i), 0UL) << i;
  EXPECT_EQ(pool.largeBlockCount(), 0UL);
}
