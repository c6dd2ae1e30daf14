#include <znk/exception/Exception.h>
#include <znk/io/MultiChannelCache.h>

#include "BlockCacheStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <pthread.h>

// Lets the huge-block case see a failed allocation under ASan too.
extern "C" char const* __asan_default_options() { return "allocator_may_return_null=1"; }

using namespace quembral::platform::core;
using blockcache::Pattern;
using blockcache::Stream;
using io::MultiChannelCache;

namespace {

std::string Read(MultiChannelCache& cache, unsigned long channel, unsigned long offset, unsigned long size) {
  std::string out(size, '\0');
  out.resize(cache.read(channel, offset, size, out.data()));
  return out;
}

// One cache over channels of known bytes; the test keeps a view of each
// stream, which the cache owns.
struct Fixture {
  Fixture(unsigned long channels, unsigned long total, unsigned long block, std::size_t bytes = 8192)
      : cache(channels, total, block) {
    for (unsigned long c = 0; c < channels; ++c) {
      data.push_back(Pattern(bytes, static_cast<unsigned>(c)));
      streams.push_back(new Stream(data.back()));
      cache.init(c, streams.back(), true);
    }
  }
  // The stream reads that a read of channel c makes, checking its bytes.
  int readsFor(unsigned long c, unsigned long offset, unsigned long size) {
    int const before = streams[c]->reads;
    std::string const expected = data[c].substr(offset, size);
    EXPECT_EQ(Read(cache, c, offset, size), expected) << "channel " << c << " at " << offset << " size " << size;
    return streams[c]->reads - before;
  }

  MultiChannelCache cache;
  std::vector<std::string> data;
  std::vector<Stream*> streams;
};

TEST(MultiChannelCache, BlocksFilledOnceServeLaterReadsInsideThem) {
  Fixture f(1, 4096, 1024);
  EXPECT_EQ(f.readsFor(0, 0, 3000), 3);
  EXPECT_EQ(f.streams[0]->readSizes, (std::vector<unsigned long>{1024, 1024, 1024}));
  EXPECT_EQ(f.readsFor(0, 1000, 1000), 0);
  EXPECT_EQ(f.readsFor(0, 0, 3072), 0);
}

TEST(MultiChannelCache, GapBeforeACachedBlockIsFilledAndTheRestComesFromTheCache) {
  Fixture f(1, 4096, 1024);
  EXPECT_EQ(f.readsFor(0, 0, 1000), 1);
  EXPECT_EQ(f.readsFor(0, 2000, 1000), 1);
  EXPECT_EQ(f.readsFor(0, 0, 3000), 1);
  EXPECT_EQ(f.readsFor(0, 0, 3000), 0);
}

// The cached block after a gap is copied before the gap is read: when the
// gap's fill takes that very block, its bytes are already delivered.
TEST(MultiChannelCache, ABlockAfterAGapIsCopiedBeforeTheGapMayTakeIt) {
  Fixture f(1, 2048, 1024);
  EXPECT_EQ(f.readsFor(0, 0, 1000), 1);
  EXPECT_EQ(f.readsFor(0, 2000, 1000), 1);
  EXPECT_EQ(f.readsFor(0, 0, 3000), 1);
}

// Equal hit counts keep the pool's previous order: a block that has just
// caught up with the others stays ahead of them and is taken first.
TEST(MultiChannelCache, AmongEqualHitsThePoolsPreviousOrderDecides) {
  Fixture f(1, 2048, 1024);
  EXPECT_EQ(f.readsFor(0, 0, 1024), 1);     // first block: 2 hits
  EXPECT_EQ(f.readsFor(0, 1024, 1024), 1);  // the second, ahead with 0, now 2 too
  EXPECT_EQ(f.readsFor(0, 2048, 1024), 1);  // so the second is taken
  EXPECT_EQ(f.readsFor(0, 0, 1024), 0);
  EXPECT_EQ(f.readsFor(0, 1024, 1024), 1);
}

TEST(MultiChannelCache, WithoutBlocksEveryReadGoesStraightToTheStream) {
  for (unsigned long block : {0ul, 8192ul}) {
    Fixture f(1, 4096, block);
    EXPECT_EQ(f.readsFor(0, 100, 3000), 1);
    EXPECT_EQ(f.readsFor(0, 100, 3000), 1);
    EXPECT_EQ(f.streams[0]->readSizes.back(), 3000u);
  }
}

TEST(MultiChannelCache, StreamsThatDeliverLittleAtATimeStillFillTheRange) {
  for (unsigned long block : {0ul, 1024ul}) {
    Fixture f(1, 4096, block);
    f.streams[0]->maxPerRead = 100;
    f.readsFor(0, 50, 3000);
    f.readsFor(0, 0, 4000);
  }
}

TEST(MultiChannelCache, AnotherChannelTakesTheLeastHitBlocksAndTheFirstReadsAgain) {
  Fixture f(2, 2048, 1024);
  EXPECT_EQ(f.readsFor(0, 0, 2048), 2);
  EXPECT_EQ(f.readsFor(0, 0, 1024), 0);  // block 0 of channel 0 now has more hits
  EXPECT_EQ(f.readsFor(0, 0, 1024), 0);
  EXPECT_EQ(f.readsFor(1, 0, 1024), 1);  // takes channel 0's other block
  EXPECT_EQ(f.readsFor(0, 0, 1024), 0);
  EXPECT_EQ(f.readsFor(0, 1024, 1024), 1);  // its data is gone: read again
  EXPECT_EQ(f.readsFor(0, 0, 2048), 0);
  EXPECT_EQ(f.readsFor(1, 0, 1024), 1);
}

// While channel 0 fills the only block, a read of channel 1 finds none free
// and reads straight from its stream instead of waiting.
TEST(MultiChannelCache, AReadFindingEveryBlockInUseReadsStraightFromTheStream) {
  Fixture f(2, 1024, 1024);
  std::string inner;
  f.streams[0]->onRead = [&] {
    f.streams[0]->onRead = nullptr;
    inner = Read(f.cache, 1, 10, 300);
  };
  f.readsFor(0, 0, 100);
  EXPECT_EQ(inner, f.data[1].substr(10, 300));
  EXPECT_EQ(f.streams[1]->readSizes, (std::vector<unsigned long>{300}));
  EXPECT_EQ(f.readsFor(0, 0, 1024), 0);  // the block went to channel 0
}

TEST(MultiChannelCache, ReadsStopAtTheEndOfTheStream) {
  for (unsigned long block : {0ul, 1024ul}) {
    Fixture f(1, 4096, block, 2500);
    EXPECT_EQ(Read(f.cache, 0, 2000, 3000), f.data[0].substr(2000));
    EXPECT_EQ(Read(f.cache, 0, 2500, 10), "");
    EXPECT_EQ(Read(f.cache, 0, 9000, 10), "");
    EXPECT_EQ(Read(f.cache, 0, 0, 4000), f.data[0]);
  }
}

TEST(MultiChannelCache, ReadOfNothingTouchesNoStream) {
  Fixture f(1, 4096, 1024);
  char c = 'x';
  EXPECT_EQ(f.cache.read(0, 10, 0, &c), 0u);
  EXPECT_EQ(f.streams[0]->reads + f.streams[0]->seeks, 0);
  EXPECT_EQ(c, 'x');
}

TEST(MultiChannelCache, ResetHandsBackOrDeletesTheOldStreamAndEmptiesTheBlocks) {
  MultiChannelCache cache(2, 4096, 1024);
  bool ownedDeleted = false;
  std::string const bytes = Pattern(4096);
  Stream* owned = new Stream(bytes, &ownedDeleted);
  Stream lent(bytes);
  cache.init(0, owned, true);
  EXPECT_EQ(Read(cache, 0, 0, 2048), bytes.substr(0, 2048));
  EXPECT_EQ(cache.reset(0, &lent, false), nullptr);
  EXPECT_TRUE(ownedDeleted);
  EXPECT_EQ(Read(cache, 0, 0, 2048), bytes.substr(0, 2048));
  EXPECT_EQ(lent.reads, 2);  // the old blocks were emptied
  Stream* next = new Stream(bytes);
  EXPECT_EQ(cache.reset(0, next, true), &lent);
  // An empty slot gets its channel from reset as from init.
  Stream* other = new Stream(Pattern(4096, 1));
  EXPECT_EQ(cache.reset(1, other, true), nullptr);
  EXPECT_EQ(Read(cache, 1, 0, 100), Pattern(100, 1));
}

TEST(MultiChannelCache, EmptiedBlocksAreRequestedFirst) {
  Fixture f(2, 4096, 1024);
  f.readsFor(0, 0, 2048);
  f.readsFor(1, 0, 2048);
  f.readsFor(1, 0, 2048);  // channel 1's blocks gain hits
  Stream* again = new Stream(f.data[0]);
  EXPECT_EQ(f.cache.reset(0, again, true), nullptr);
  f.streams[0] = again;
  EXPECT_EQ(f.readsFor(1, 2048, 2048), 2);  // into channel 0's emptied blocks
  EXPECT_EQ(f.readsFor(1, 0, 4096), 0);
}

TEST(MultiChannelCache, ResetWithTheChannelsOwnStreamKeepsItAndAnswersNull) {
  bool deleted = false;
  MultiChannelCache cache(1, 4096, 1024);
  std::string const bytes = Pattern(4096);
  Stream* stream = new Stream(bytes, &deleted);
  cache.init(0, stream, true);
  EXPECT_EQ(Read(cache, 0, 0, 1024), bytes.substr(0, 1024));
  EXPECT_EQ(cache.reset(0, stream, true), nullptr);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(Read(cache, 0, 0, 1024), bytes.substr(0, 1024));
  EXPECT_EQ(stream->reads, 2);  // its blocks were emptied
}

TEST(MultiChannelCache, ResetLeavesBlocksThatAnotherChannelTookOver) {
  Fixture f(2, 2048, 1024);
  f.readsFor(0, 0, 2048);
  EXPECT_EQ(f.readsFor(1, 0, 2048), 2);  // both blocks move to channel 1
  EXPECT_EQ(f.cache.reset(0, new Stream(f.data[0]), true), nullptr);
  EXPECT_EQ(f.readsFor(1, 0, 2048), 0);
}

TEST(MultiChannelCache, ChannelsWithoutAStreamReadNothing) {
  MultiChannelCache cache(2, 4096, 1024);
  char buffer[16];
  EXPECT_EQ(cache.read(0, 0, 16, buffer), 0u);  // empty slot
  cache.init(0, nullptr, false);
  EXPECT_EQ(cache.read(0, 0, 16, buffer), 0u);
  cache.init(1, new Stream(Pattern(64)), true);
  EXPECT_EQ(cache.read(1, 0, 16, buffer), 16u);
  EXPECT_EQ(cache.reset(1, nullptr, false), nullptr);
  EXPECT_EQ(cache.read(1, 0, 16, buffer), 0u);
}

TEST(MultiChannelCache, ChannelNumbersOutOfRangeAndTakenSlotsBreakThePrecondition) {
  MultiChannelCache cache(2, 4096, 1024);
  char buffer[4];
  auto const expectPrecondition = [](auto call, wchar_t const* text) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (PreconditionException const& e) {
      EXPECT_STREQ(e.message(), text);
      EXPECT_STREQ(e.file(), "src/core/io/infrastructure/MultiChannelCache");
    }
  };
  expectPrecondition([&] { cache.read(2, 0, 4, buffer); }, L"channel < _nChannels");
  expectPrecondition([&] { cache.init(2, nullptr, false); }, L"channel < _nChannels");
  expectPrecondition([&] { cache.reset(~0ul, nullptr, false); }, L"channel < _nChannels");
  Stream first(Pattern(16));
  cache.init(0, &first, false);
  expectPrecondition([&] { cache.init(0, nullptr, false); }, L"_pChannels[channel] == nullptr");
  EXPECT_EQ(cache.read(0, 0, 4, buffer), 4u);  // the lock word was given back each time
}

TEST(MultiChannelCache, BlocksThatCannotBeAllocatedFailConstruction) {
  unsigned long const huge = 1ul << 62;
  try {
    MultiChannelCache cache(1, huge, huge);
    FAIL() << "no exception";
  } catch (MemoryException const& e) {
    EXPECT_STREQ(e.message(), L"Memory allocation failed");
    EXPECT_STREQ(e.function(), "_Block");
    EXPECT_STREQ(e.file(), "src/core/io/infrastructure/MultiChannelCache");
  }
}

// A throwing stream, wherever it throws, leaves no read counted, no phase
// open and no block claimed: later reads, init and reset go on.
TEST(MultiChannelCache, AThrowingStreamLeavesTheCacheUsable) {
  struct Case {
    unsigned long block;
    int throwOnRead;
    unsigned long before;  // a range read first, so that the failing read has a gap
  };
  for (Case const c : {Case{1024, 1, 0}, Case{1024, 2, 0}, Case{1024, 1, 1000}, Case{0, 1, 0}, Case{1024, 3, 1000}}) {
    SCOPED_TRACE(testing::Message() << "block " << c.block << " throw on " << c.throwOnRead);
    Fixture f(2, 4096, c.block);
    if (c.before > 0) f.readsFor(0, 2000, c.before);
    f.streams[0]->throwOnRead = f.streams[0]->reads + c.throwOnRead;
    std::string out(4000, '\0');
    EXPECT_THROW(f.cache.read(0, 0, 4000, out.data()), IOException);
    f.streams[0]->throwOnRead = 0;
    f.readsFor(0, 0, 4000);
    f.readsFor(1, 0, 4000);  // every block is free to be claimed again
    f.readsFor(1, 4000, 4000);
    EXPECT_EQ(f.cache.reset(0, new Stream(f.data[0]), true), nullptr);
    f.streams[0] = nullptr;
    EXPECT_EQ(Read(f.cache, 0, 0, 4000), f.data[0].substr(0, 4000));
  }
}

// A seek that answers another position stops the read before the bytes
// could land in the wrong place, with blocks and without.
TEST(MultiChannelCache, ASeekAnsweringAnotherPositionStopsTheRead) {
  for (unsigned long block : {0ul, 1024ul}) {
    SCOPED_TRACE(block);
    Fixture f(1, 4096, block);
    f.streams[0]->maxPerRead = 1000;
    f.streams[0]->lieFrom = 2000;
    EXPECT_EQ(Read(f.cache, 0, 0, 4000), f.data[0].substr(0, 2000));
    EXPECT_EQ(Read(f.cache, 0, 2500, 100), "");
    f.streams[0]->lieFrom = 1LL << 62;
    EXPECT_EQ(Read(f.cache, 0, 0, 4000), f.data[0].substr(0, 4000));
  }
}

// The cache as a plain single-threaded rendering of its rules: the pool a
// list sorted stably by hits on every request, each channel a list sorted
// stably by offset at the start of every read, a newly assigned block put at
// its front; a gap before a cached block is filled after that block is
// copied, and a walk continues past each block. It counts the stream reads.
class Model {
 public:
  Model(unsigned long channels, unsigned long blocks, unsigned long blockSize, std::vector<unsigned long> lengths)
      : _blocks(blocks), _lists(channels), _lengths(std::move(lengths)), _blockSize(blockSize) {
    for (std::size_t b = 0; b < blocks; ++b) _pool.push_back(b);
  }

  unsigned long read(unsigned long c, unsigned long offset, unsigned long size) {
    if (size == 0) return 0;
    std::vector<std::size_t>& list = _lists[c];
    std::stable_sort(list.begin(), list.end(),
                     [this](std::size_t a, std::size_t b) { return _blocks[a].offset < _blocks[b].offset; });
    Cursor cursor{offset, size};
    unsigned long const end = offset + size;
    std::vector<std::size_t> const walk = list;
    for (std::size_t id : walk) {
      if (cursor.remaining == 0) break;
      Block& block = _blocks[id];
      if (block.owner != c) {
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
        continue;
      }
      if (block.offset >= end) break;
      unsigned long const blockEnd = block.offset + block.length;
      if (block.offset > cursor.position) {
        unsigned long const copied = std::min(blockEnd, end) - block.offset;
        ++block.hits;
        unsigned long const gap = block.offset - cursor.position;
        if (fill(c, cursor, gap) < gap) return size - cursor.remaining;
        cursor.advance(copied);
      } else if (blockEnd > cursor.position) {
        ++block.hits;
        cursor.advance(std::min(blockEnd - cursor.position, cursor.remaining));
      }
    }
    fill(c, cursor, cursor.remaining);
    return size - cursor.remaining;
  }

  void reset(unsigned long c) {
    for (std::size_t id : _lists[c]) {
      if (_blocks[id].owner == c) _blocks[id] = Block();
    }
    _lists[c].clear();
  }

  int reads = 0;

 private:
  static constexpr unsigned long kNone = ~0ul;
  struct Block {
    unsigned long owner = kNone, offset = 0, length = 0, hits = 0;
  };
  struct Cursor {
    unsigned long position, remaining;
    void advance(unsigned long n) {
      position += n;
      remaining -= n;
    }
  };

  unsigned long fill(unsigned long c, Cursor& cursor, unsigned long limit) {
    unsigned long done = 0;
    while (done < limit) {
      std::stable_sort(_pool.begin(), _pool.end(),
                       [this](std::size_t a, std::size_t b) { return _blocks[a].hits < _blocks[b].hits; });
      std::size_t const id = _pool.front();
      Block& block = _blocks[id];
      unsigned long const previous = block.owner;
      block.owner = kNone;
      ++reads;
      block.offset = cursor.position;
      block.length = cursor.position < _lengths[c] ? std::min(_blockSize, _lengths[c] - cursor.position) : 0;
      if (block.length == 0) break;
      block.hits += 2;  // filled and copied from
      block.owner = c;
      if (previous != c) _lists[c].insert(_lists[c].begin(), id);
      unsigned long const n = std::min(block.length, limit - done);
      cursor.advance(n);
      done += n;
    }
    return done;
  }

  std::vector<Block> _blocks;
  std::vector<std::size_t> _pool;
  std::vector<std::vector<std::size_t>> _lists;
  std::vector<unsigned long> _lengths;
  unsigned long _blockSize;
};

// Random reads and resets of three channels over small pools: the cache
// delivers the bytes and makes the stream reads that the plain rendering of
// its rules makes, read for read.
TEST(MultiChannelCache, ReadsAndResetsMakeTheStreamReadsOfThePlainRules) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    unsigned long const blocks = 1 + random() % 6;
    std::vector<unsigned long> lengths;
    for (int c = 0; c < 3; ++c) lengths.push_back(100 + random() % 200);
    std::vector<std::string> data;
    for (int c = 0; c < 3; ++c) data.push_back(Pattern(lengths[c], static_cast<unsigned>(c)));
    MultiChannelCache cache(3, blocks * 16, 16);
    std::vector<Stream*> streams;
    for (unsigned long c = 0; c < 3; ++c) {
      streams.push_back(new Stream(data[c]));
      cache.init(c, streams[c], true);
    }
    Model model(3, blocks, 16, lengths);
    for (int op = 0; op < 300; ++op) {
      unsigned long const c = random() % 3;
      if (random() % 20 == 0) {
        streams[c] = new Stream(data[c]);
        cache.reset(c, streams[c], true);
        model.reset(c);
        continue;
      }
      unsigned long const offset = random() % (lengths[c] + 20);
      unsigned long const size = random() % 100;
      int const before = streams[c]->reads;
      int const modelBefore = model.reads;
      std::string const expected = offset < lengths[c] ? data[c].substr(offset, size) : std::string();
      ASSERT_EQ(Read(cache, c, offset, size), expected) << "op " << op;
      EXPECT_EQ(model.read(c, offset, size), expected.size()) << "op " << op;
      ASSERT_EQ(streams[c]->reads - before, model.reads - modelBefore)
          << "op " << op << ": channel " << c << " at " << offset << " size " << size << ", " << blocks << " blocks";
    }
  }
}

void* ReadOnASmallStack(void* argument) {
  auto* work = static_cast<std::function<void()>*>(argument);
  (*work)();
  return nullptr;
}

// A read across 100000 cached blocks with gaps between them walks the list
// without nesting: it fits a small stack.
TEST(MultiChannelCache, AReadAcrossManyAlternatingBlocksDoesNotNest) {
  unsigned long const block = 16;
  unsigned long const count = 100000;
  std::string const bytes = Pattern(2 * count * block, 3);
  MultiChannelCache cache(1, 2 * count * block, block);
  Stream* stream = new Stream(bytes);
  cache.init(0, stream, true);
  char buffer[block];
  for (unsigned long i = 0; i < count; ++i) ASSERT_EQ(cache.read(0, 2 * i * block, block, buffer), block);
  int const reads = stream->reads;
  std::string all(bytes.size(), '\0');
  unsigned long got = 0;
  std::function<void()> work = [&] { got = cache.read(0, 0, all.size(), all.data()); };
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 128 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, ReadOnASmallStack, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(got, all.size());
  EXPECT_TRUE(all == bytes);
  EXPECT_EQ(stream->reads - reads, static_cast<int>(count));  // one fill per gap
}

}  // namespace
