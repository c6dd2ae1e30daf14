#include <znk/io/MultiChannelCache.h>
#include <znk/io/MultiChannelCacheController.h>

#include "BlockCacheStreams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace quembral::platform::core;
using blockcache::Pattern;
using blockcache::Stream;

namespace {

constexpr unsigned long kChannels = 8;
constexpr std::size_t kBytes = 24 * 1024;

// A stream of the channel's bytes whose every 53rd read throws.
Stream* Flaky(std::string const& bytes) {
  auto* stream = new Stream(bytes);
  stream->onRead = [calls = 0]() mutable {
    if (++calls % 53 == 0) throw IOException(L"File read error", "read", "test", 0);
  };
  return stream;
}

// Every thread reads its own channel at random; the pool is far smaller than
// the data, so blocks move between channels all the time, while another
// thread resets channels to fresh streams of the same bytes. Streams throw
// now and then: a failed read must leave no block claimed and no read
// counted, or the others and the resets would wait forever.
TEST(MultiChannelCacheStress, EightThreadsOnEightChannelsOfASmallPoolReadTheirOwnBytes) {
  io::MultiChannelCache cache(kChannels, 16 * 512, 512);
  std::vector<std::string> data;
  for (unsigned long c = 0; c < kChannels; ++c) {
    data.push_back(Pattern(kBytes, static_cast<unsigned>(c)));
    cache.init(c, Flaky(data[c]), true);
  }
  std::atomic<int> mismatches{0};
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (unsigned long c = 0; c < kChannels; ++c) {
    readers.emplace_back([&, c] {
      std::mt19937 random(static_cast<unsigned>(c) + 1);
      std::string out;
      for (int i = 0; i < 1500; ++i) {
        unsigned long const offset = random() % (kBytes + 100);
        unsigned long const size = 1 + random() % 1500;
        out.assign(size, '\0');
        try {
          out.resize(cache.read(c, offset, size, out.data()));
        } catch (IOException const&) {
          ++failures;
          continue;
        }
        std::string const expected = offset < kBytes ? data[c].substr(offset, size) : std::string();
        if (out != expected) ++mismatches;
      }
    });
  }
  std::thread resetter([&] {
    std::mt19937 random(99);
    while (!done) {
      unsigned long const c = random() % kChannels;
      EXPECT_EQ(cache.reset(c, Flaky(data[c]), true), nullptr);
      std::this_thread::yield();
    }
  });
  for (std::thread& t : readers) t.join();
  done = true;
  resetter.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(failures.load(), 0);
}

// The controller's table and lock word under threads that bind and read
// the same keys at once.
TEST(MultiChannelCacheStress, ControllerThreadsBindAndReadSharedKeys) {
  io::MultiChannelCacheController controller;
  controller.config(3, 8 * 512, 512);
  std::vector<std::string> data;
  for (unsigned k = 0; k < kChannels; ++k) data.push_back(Pattern(4096, k));
  struct Provider : io::MultiChannelCacheController::IStreamProvider {
    std::string const* bytes;
    bool ownStream() const override { return true; }
    io::IDataReadStream* provideDataReadStream() const override { return new Stream(*bytes); }
  };
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(t + 7);
      std::string out;
      for (int i = 0; i < 400; ++i) {
        unsigned char const key[2] = {'k', static_cast<unsigned char>(random() % kChannels)};
        Provider provider;
        provider.bytes = &data[key[1]];
        controller.ensure(key, 2, provider);
        unsigned long const offset = random() % 4096;
        unsigned long const size = 1 + random() % 1000;
        out.assign(size, '\0');
        out.resize(controller.read(key, 2, offset, size, out.data()));
        if (out != data[key[1]].substr(offset, size)) ++mismatches;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(controller._segmentCount(), 3u);
}

}  // namespace
