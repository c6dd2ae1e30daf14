#include <znk/checksum/ChecksumCRC32.h>

#include "core/infrastructure/CrcTables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using quembral::platform::core::checksum::ChecksumCRC32;
namespace cs = quembral::platform::core::checksum;

// Threads that print the table at once share one fill of the process-wide
// copy; under ThreadSanitizer a second, unguarded fill is a data race.
TEST(ChecksumCRC32Stress, ConcurrentPrintsShareOneFill) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &ok] {
      std::string path = std::string(::testing::TempDir()) + "crc32_stress_" + std::to_string(::getpid()) + "_" +
                         std::to_string(t);
      for (int round = 0; round < 20; ++round) {
        ChecksumCRC32::crcGenerateTable();
        ok[t] += ChecksumCRC32::printTable(path.data()) ? 1 : 0;
      }
      std::remove(path.c_str());
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(ok[t], 20) << t;
  EXPECT_EQ(std::memcmp(&cs::g_CrcTable, &cs::crc_table, sizeof cs::g_CrcTable), 0);
}
