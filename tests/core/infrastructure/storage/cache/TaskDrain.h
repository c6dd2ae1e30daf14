#pragma once

// Serializer tasks outlive their containers until their next pass; a test
// process that ended before that would leave their shared data behind in
// oneTBB's queue. Every test binary that queues jobs waits for them at exit.

#include "core/infrastructure/storage/cache/CacheSerializer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace znk_test {

class DrainSerializerTasks : public ::testing::Environment {
 public:
  void TearDown() override {
    using quembral::platform::core::storage::cache::CacheSerializer;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CacheSerializer::_LiveTasks() != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(0u, CacheSerializer::_LiveTasks()) << "serializer tasks still alive at exit";
  }
};

inline ::testing::Environment* const kDrainSerializerTasks =
    ::testing::AddGlobalTestEnvironment(new DrainSerializerTasks);

}  // namespace znk_test
