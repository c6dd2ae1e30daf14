/*
 * Checks the path from a key's bytes to a stream's bytes: the key is hashed to a pair of words, a
 * table finds the entry for that pair, and the controller leads the read to the bound segment and
 * channel. The hash and the table are tested alone first, then the controller through small
 * wrappers that take strings. A segment has a fixed number of channels, so the controller must be
 * configured before a key can be bound, and bound before a read delivers anything. Much of what is
 * checked concerns stream ownership: who deletes a stream, and which pointer comes back when one
 * is replaced or refused.
 */
#include <znk/io/MultiChannelCacheController.h>

#include "core/io/infrastructure/DoubleHashingTable.h"

#include "BlockCacheStreams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

using namespace quembral::platform::core;
using blockcache::Pattern;
using blockcache::Stream;
using io::MultiChannelCacheController;

namespace {

// The pointer borrows the string's buffer, so the string must outlive the call that uses it. A
// temporary in the same full expression does.
unsigned char const* Bytes(std::string const& s) { return reinterpret_cast<unsigned char const*>(s.data()); }

tHash Hash(std::string const& key) { return DoubleHash(Bytes(key), key.size()); }

// The first hash is FNV-1a with the 32-bit basis and prime in a 64-bit word:
// its low 32 bits are the published FNV-1a 32 values. The full words come
// from an independent rendering of the algorithm in Python.
TEST(DoubleHash, KnownAnswers) {
  struct Case {
    std::string key;
    unsigned long first, second;
  };
  // Keys with zero bytes are built from a count, since a plain literal would end at the first
  // zero. The keys with bytes above 0x7f would expose a hash that sign-extends its input.
  Case const cases[] = {
      {"", 0x811c9dc5ul, 0},
      {std::string(1, '\0'), 0x811d69050c5d1ful, 0x6b2b553595aul},
      {std::string(2, '\0'), 0x344658b0117697cdul, 0x140a59ba052cul},
      {"a", 0x811d68e40c292cul, 0x23d4f055ea782ul},
      {"ab", 0x342558484d2505caul, 0x3c32819496c0d44ul},
      {"abc", 0x5f171ed71a47e90bul, 0x760816d818fb58baul},
      {"abcd", 0x887fd487ce3479bdul, 0x6152a334ul},
      {"abcde", 0x6909c643749bcf08ul, 0x3d7b9306790a0c56ul},
      {"foobar", 0x2998276fbf9cf968ul, 0xca887dc55f744293ul},
      {"\xc8\xc9\xca\xcb\xcc\xcd\xce", 0x1b15403b2dae7ee0ul, 0xb63cae6f133b997bul},
      {"\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7", 0xc1be9a4be0a39526ul, 0xd936eb7abf908d0ul},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.key.size());
    tHash const h = Hash(c.key);
    EXPECT_EQ(h.first, c.first);
    EXPECT_EQ(h.second, c.second);
  }
  EXPECT_EQ(Hash("a").first & 0xFFFFFFFF, 0xe40c292cul);
  EXPECT_EQ(Hash("foobar").first & 0xFFFFFFFF, 0xbf9cf968ul);
}

TEST(DoubleHash, TheLengthSeedsTheSecondHashAndOnlyTheKeysBytesAreRead) {
  std::string const five = "wxyz!";
  EXPECT_FALSE(Hash("wxyz") == Hash(five));
  std::string const padded = "wxyzQ";  // the byte after the key differs
  // Both calls pass length 4, so only "wxyz" may count; reading on to '!' or 'Q' would make the
  // results differ.
  EXPECT_TRUE(DoubleHash(Bytes(five), 4) == DoubleHash(Bytes(padded), 4));
}

// The hashes of {0x00} and {0x00, 0x00} are the map's own marks; entries
// with them live beside it.
TEST(DoubleHashingTable, TheSentinelKeysAreOrdinaryKeys) {
  DoubleHashingTable<int> table;
  tHash const empty = Hash(std::string(1, '\0'));
  tHash const deleted = Hash(std::string(2, '\0'));
  // The rest of the test rests on these two equalities: without them it would exercise ordinary
  // hashes only.
  EXPECT_TRUE(empty == DoubleHashingTable<int>::EmptyKey());
  EXPECT_TRUE(deleted == DoubleHashingTable<int>::DeletedKey());
  int value = 0;
  // Nothing is stored yet, so a lookup that merely compared hashes with the marks could take a
  // free slot for a hit.
  EXPECT_FALSE(table.find(empty, value));
  EXPECT_FALSE(table.find(deleted, value));
  table.insert(empty, 1);
  table.insert(deleted, 2);
  table.insert(Hash("x"), 3);
  table.insert(empty, 9);  // a present hash keeps its value
  EXPECT_TRUE(table.find(empty, value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(table.find(deleted, value));
  EXPECT_EQ(value, 2);
  table.erase(empty);
  EXPECT_FALSE(table.find(empty, value));
  EXPECT_TRUE(table.find(deleted, value));
  EXPECT_TRUE(table.find(Hash("x"), value));
  EXPECT_EQ(value, 3);
}

// Of 5000 keys the 2500 even ones are erased, then 100 others go in among the erasures. Each odd
// key must still be found with its own number, and each even one must miss.
TEST(DoubleHashingTable, GrowsShrinksAndFindsAfterErasures) {
  DoubleHashingTable<unsigned long> table;
  for (unsigned long i = 0; i < 5000; ++i) table.insert(Hash(std::to_string(i)), i);
  for (unsigned long i = 0; i < 5000; i += 2) table.erase(Hash(std::to_string(i)));
  for (unsigned long i = 0; i < 100; ++i) table.insert(Hash("new" + std::to_string(i)), i);
  for (unsigned long i = 0; i < 5000; ++i) {
    // No key has this value, so a find that answers true without writing the result fails the
    // comparison below.
    unsigned long value = ~0ul;
    ASSERT_EQ(table.find(Hash(std::to_string(i)), value), i % 2 == 1) << i;
    if (i % 2 == 1) {
      ASSERT_EQ(value, i);
    }
  }
}

// Hands out one fixed stream and counts the requests. It never deletes the stream: whoever accepts
// it with owns set does, and otherwise the test keeps that duty.
struct Provider : MultiChannelCacheController::IStreamProvider {
  explicit Provider(io::IDataReadStream* s, bool owns = true) : stream(s), owns(owns) {}
  bool ownStream() const override { return owns; }
  io::IDataReadStream* provideDataReadStream() const override {
    ++asked;
    return stream;
  }
  io::IDataReadStream* stream;
  bool owns;
  // Mutable because the interface's method is const.
  mutable int asked = 0;
};

struct Controller {
  MultiChannelCacheController controller;
  std::string read(std::string const& key, unsigned long offset, unsigned long size) {
    std::string out(size, '\0');
    // Cutting the buffer to the returned count makes a short read visible as a shorter string, and
    // a refused one as an empty string.
    out.resize(controller.read(Bytes(key), key.size(), offset, size, out.data()));
    return out;
  }
  io::IDataReadStream* update(std::string const& key, io::IDataReadStream* s, bool owns) {
    return controller.update(Bytes(key), key.size(), s, owns);
  }
  io::IDataReadStream* ensure(std::string const& key, Provider& p) {
    return controller.ensure(Bytes(key), key.size(), p);
  }
  std::pair<unsigned long, unsigned long> binding(std::string const& key) {
    // A failed lookup is reported but does not stop the test; these values then match no expected
    // pair.
    unsigned long segment = ~0ul, channel = ~0ul;
    EXPECT_TRUE(controller._binding(Bytes(key), key.size(), segment, channel)) << key;
    return {segment, channel};
  }
};

TEST(MultiChannelCacheController, NewKeysTakeChannelsInOrderAndNewSegmentsWhenFull) {
  Controller c;
  c.controller.config(2, 4096, 1024);
  for (std::string const key : {"one", "two", "three"}) {
    Stream* s = new Stream(Pattern(3000, key.size()));
    EXPECT_EQ(c.update(key, s, true), s);
  }
  EXPECT_EQ(c.binding("one"), std::make_pair(0ul, 0ul));
  EXPECT_EQ(c.binding("two"), std::make_pair(0ul, 1ul));
  EXPECT_EQ(c.binding("three"), std::make_pair(1ul, 0ul));
  EXPECT_EQ(c.controller._segmentCount(), 2u);
  EXPECT_EQ(c.read("three", 100, 50), Pattern(3000, 5).substr(100, 50));
  // Only 10 of the 50 bytes asked for remain, as the stream ends at 3000.
  EXPECT_EQ(c.read("one", 2990, 50), Pattern(3000, 3).substr(2990));
  // Another config adds a segment at once and shapes the later ones.
  c.controller.config(1, 1024, 1024);
  EXPECT_EQ(c.controller._segmentCount(), 3u);
  // Segment 1 still has a free channel from the first shape, so "four" goes there. "five" fills
  // the only channel of segment 2, and "six" needs a segment 3 of the newer shape.
  c.update("four", new Stream("4"), true);
  c.update("five", new Stream("5"), true);
  EXPECT_EQ(c.binding("four"), std::make_pair(1ul, 1ul));
  EXPECT_EQ(c.binding("five"), std::make_pair(2ul, 0ul));
  c.update("six", new Stream("6"), true);
  EXPECT_EQ(c.binding("six"), std::make_pair(3ul, 0ul));
  EXPECT_EQ(c.read("six", 0, 10), "6");
}

// For a new key, update answers the stream just bound. For a known key it answers the replaced
// stream if that was lent, or null if it was owned and so deleted.
TEST(MultiChannelCacheController, UpdateOfAKnownKeyResetsItsChannel) {
  Controller c;
  c.controller.config(2, 4096, 1024);
  bool deleted = false;
  Stream* owned = new Stream("first", &deleted);
  Stream lent("second");
  c.update("k", owned, true);
  EXPECT_EQ(c.read("k", 0, 10), "first");
  EXPECT_EQ(c.update("k", &lent, false), nullptr);  // owned: deleted
  EXPECT_TRUE(deleted);
  EXPECT_EQ(c.read("k", 0, 10), "second");
  EXPECT_EQ(c.update("k", new Stream("third"), true), &lent);  // not owned: handed back
  EXPECT_EQ(c.read("k", 0, 10), "third");
  EXPECT_EQ(c.binding("k"), std::make_pair(0ul, 0ul));
}

TEST(MultiChannelCacheController, EnsureBindsOnlyNewKeysAndAsksOnlyForThem) {
  Controller c;
  c.controller.config(2, 4096, 1024);
  Stream* s = new Stream("bytes");
  Provider first(s);
  EXPECT_EQ(c.ensure("k", first), s);
  Provider second(new Stream("other"));
  EXPECT_EQ(c.ensure("k", second), nullptr);
  EXPECT_EQ(second.asked, 0);
  // The provider was never asked, so this stream still belongs to the test.
  delete second.stream;
  EXPECT_EQ(c.read("k", 0, 10), "bytes");
  // A provider may answer null: it is asked once, but the key stays unbound and uses up no
  // channel.
  Provider none(nullptr);
  EXPECT_EQ(c.ensure("n", none), nullptr);
  EXPECT_EQ(none.asked, 1);
  EXPECT_EQ(c.read("n", 0, 10), "");
  EXPECT_EQ(c.update("u", nullptr, false), nullptr);
  EXPECT_EQ(c.read("u", 0, 10), "");
  EXPECT_EQ(c.binding("k"), std::make_pair(0ul, 0ul));
  Provider later(new Stream("later"));
  c.ensure("later", later);
  EXPECT_EQ(c.binding("later"), std::make_pair(0ul, 1ul));  // nothing was taken by the null ones
}

TEST(MultiChannelCacheController, NewKeysBeforeConfigAndAShapeWithoutChannelsAreRefused) {
  Controller c;
  Stream lent("bytes");
  EXPECT_EQ(c.update("k", &lent, false), nullptr);
  Provider p(&lent, false);
  EXPECT_EQ(c.ensure("k", p), nullptr);
  EXPECT_EQ(p.asked, 0);
  // A shape with no channels adds no segment, so the key is still refused. The same key and stream
  // bind once a usable shape follows.
  c.controller.config(0, 4096, 1024);
  EXPECT_EQ(c.controller._segmentCount(), 0u);
  EXPECT_EQ(c.update("k", &lent, false), nullptr);
  EXPECT_EQ(c.read("k", 0, 5), "");
  c.controller.config(1, 4096, 1024);
  EXPECT_EQ(c.update("k", &lent, false), &lent);
  EXPECT_EQ(c.read("k", 0, 5), "bytes");
}

TEST(MultiChannelCacheController, TheSentinelKeysBindLikeAnyOther) {
  Controller c;
  c.controller.config(4, 4096, 1024);
  // Four keys fill the four channels of one segment in order, so the two marks get channels 0 and
  // 1. The empty key is valid too.
  std::string const keys[] = {std::string(1, '\0'), std::string(2, '\0'), std::string(), "x"};
  for (std::string const& key : keys) c.update(key, new Stream("v" + std::to_string(key.size())), true);
  for (std::string const& key : keys) EXPECT_EQ(c.read(key, 0, 5), "v" + std::to_string(key.size()));
  EXPECT_EQ(c.binding(std::string(1, '\0')).second, 0ul);
  EXPECT_EQ(c.binding(std::string(2, '\0')).second, 1ul);
}

// A provider runs under the controller's lock word. Meanwhile a read of an
// unbound key, which needs only the table, answers at once, and a read of a
// bound key waits for the word.
TEST(MultiChannelCacheController, ReadsOfBoundKeysAreSerialisedUnboundOnesTakeOnlyTheTable) {
  Controller c;
  c.controller.config(2, 4096, 1024);
  c.update("bound", new Stream("bytes"), true);
  struct Holding : Provider {
    using Provider::Provider;
    std::function<void()> whileHeld;
    io::IDataReadStream* provideDataReadStream() const override {
      // Runs before the stream is returned, so ensure is still in the middle of its call while the
      // two reads start.
      whileHeld();
      return Provider::provideDataReadStream();
    }
  } holding(new Stream("new"));
  // Both outlive the provider's call, so a wrong wait fails instead of hanging.
  std::future<std::string> unbound, bound;
  holding.whileHeld = [&] {
    unbound = std::async(std::launch::async, [&] { return c.read("unbound", 0, 5); });
    EXPECT_EQ(unbound.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // A future from std::async waits for its task when destroyed. Were this one local, it would
    // wait here for a read that cannot go on until this very call returns.
    bound = std::async(std::launch::async, [&] { return c.read("bound", 0, 5); });
    EXPECT_EQ(bound.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  };
  EXPECT_EQ(c.ensure("new", holding), holding.stream);
  EXPECT_EQ(unbound.get(), "");
  EXPECT_EQ(bound.get(), "bytes");
}

TEST(MultiChannelCacheController, StreamExceptionsPassThroughAndLeaveTheControllerUsable) {
  Controller c;
  c.controller.config(2, 4096, 1024);
  Stream* s = new Stream(Pattern(2048));
  c.update("k", s, true);
  // Counts from the stream's first read, and none has been made yet, so the next one throws. Zero
  // turns this off.
  s->throwOnRead = 1;
  std::string out(100, '\0');
  EXPECT_THROW(c.controller.read(Bytes(std::string("k")), 1, 0, 100, out.data()), IOException);
  s->throwOnRead = 0;
  EXPECT_EQ(c.read("k", 0, 100), Pattern(2048).substr(0, 100));
  // Null shows that the owned stream was replaced and deleted. A read still counted after the
  // exception would keep this call waiting.
  EXPECT_EQ(c.update("k", new Stream("x"), true), nullptr);
}

}  // namespace
