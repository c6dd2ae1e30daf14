// The stream-backed record store: what reaches the stream and when, the
// window and primary cache, reopening, copying, and the streams it refuses.
#include "core/infrastructure/storage/datastore/StreamedDataStore.h"

#include "ImageParser.h"
#include "MemoryStream.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace datastore_test;
using quembral::platform::core::storage::datastore::StreamedDataStore;

// A stream the test can still look at after the store has taken it over.
struct Watched {
  // The store owns the stream once open has been called, so this pointer is good only while that
  // store lives, and open may be called once.
  MemoryStream* stream = new MemoryStream();
  Store open(unsigned short payload = 56) { return Store(IDataStore::make(stream, payload, 0, 0)); }
};

// 120 bytes fill blocks of 56, 56 and 8, so the first record takes blocks 0 to 2 and the second
// starts at 3; a record's id is the index of its first block. Each block is 64 bytes, 8 of header
// and 56 of payload, and bytes() leaves out the 16-byte stream header. Flag 1 marks the block that
// starts a record.
TEST(StreamedDataStore, NothingReachesTheStreamUntilFlushThenHeaderAndBlocks) {
  Watched w;
  Store s = w.open();
  ASSERT_NE(s, nullptr);
  std::string const data = Bytes(120);
  unsigned const a = s->store(data.data(), 120);
  unsigned const b = s->store("bee", 3);
  s->version(9);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 3u);
  EXPECT_EQ(s->bytes(), 4u * 64);
  EXPECT_EQ(w.stream->writes, 0u);
  EXPECT_TRUE(w.stream->bytes.empty());
  s->flush();
  EXPECT_FALSE(s->dirty());
  ParsedImage const p = ParseImage(w.stream->bytes);
  ASSERT_TRUE(p.whole);
  ASSERT_EQ(p.blocks.size(), 4u);
  EXPECT_EQ(p.header.blockSize, 64);
  EXPECT_EQ(p.header.freeHead, kNone);
  EXPECT_EQ(p.header.freeTail, kNone);
  EXPECT_EQ(p.header.version, 9u);
  EXPECT_EQ(p.record(a), data);
  EXPECT_EQ(p.record(b), "bee");
  EXPECT_EQ(p.blocks[0].head.flags, 1);
  EXPECT_EQ(p.blocks[1].head.flags, 0);
  EXPECT_EQ(p.blocks[3].head.flags, 1);
  EXPECT_EQ(s->incore(), 64u * 64 + 24);
}

// For a stream with content the block size comes from its header, here 100 + 8 = 108, and the
// payload argument is ignored, even 0, which a new store refuses.
TEST(StreamedDataStore, ReopeningWithAnyPayloadGivesTheSameStore) {
  auto* stream = new MemoryStream();
  std::vector<unsigned char> image;
  {
    Store s(IDataStore::make(stream, 100, 0, 0));
    std::string const data = Bytes(500);
    unsigned const a = s->store(data.data(), 500);
    s->store("keep", 4);
    s->erase(a);
    s->version(5);
    // Keep the bytes: destroying the store deletes the stream.
    s->flush();
    image = stream->bytes;
  }
  for (unsigned short payload : {0, 1, 56, 65535}) {
    Store r(IDataStore::make(new MemoryStream(image), payload, 0, 0));
    ASSERT_NE(r, nullptr) << payload;
    EXPECT_EQ(r->blksize(), 108u);
    EXPECT_EQ(r->version(), 5u);
    EXPECT_EQ(r->records(), 1u);
    EXPECT_EQ(Read(*r, 5), "keep");
    EXPECT_EQ(ParseImage(image).freeList().size(), 5u);
    // Erasing the 500-byte record frees five of six blocks, and free() gives the share as a whole
    // percentage: 500 / 6 is 83.
    EXPECT_EQ(r->free(), 100u * 5 / 6);
  }
}

// An in-memory store supplies a large sound image cheaply. Addresses passed to cache are byte
// offsets into the block area, so the matching stream position is 16 higher.
TEST(StreamedDataStore, TheWindowLoadsUpTo256BlocksEitherSide) {
  Store mem(IDataStore::make(nullptr, 56, 0, 100000ull * 64));
  mem->store("x", 1);
  std::vector<unsigned char> const image = Image(*mem);
  ASSERT_EQ(image.size(), 16u + 100000u * 64);
  auto* stream = new MemoryStream(image);
  Store s(IDataStore::make(stream, 56, 0, 0));
  auto& store = static_cast<StreamedDataStore&>(*s);
  EXPECT_EQ(store.primary(), 0u);
  EXPECT_EQ(store.secondary(), 0u);
  // The window reaches from 256 blocks below the wanted one to 256 above, end excluded, and is cut
  // at the area's edges: 100 gives 0 to 356, 99990 stops at 100000. The order matters: each block
  // must lie outside the window before it, or no read would happen. Block 256 straight after 100
  // would already be loaded.
  struct Case { unsigned long long block, first, end; } const cases[] = {
      {50000, 49744, 50256}, {100, 0, 356}, {99990, 99734, 100000}, {256, 0, 512}};
  for (Case const& c : cases) {
    stream->readPositions.clear();
    ASSERT_NE(store.cache(c.block * 64), nullptr);
    EXPECT_EQ(store.windowStart(), c.first * 64) << c.block;
    EXPECT_EQ(store.windowEnd(), c.end * 64) << c.block;
    ASSERT_EQ(stream->readPositions.size(), 1u) << c.block;
    EXPECT_EQ(stream->readPositions[0], 16 + c.first * 64);
  }
  // An address past the area gives null.
  EXPECT_EQ(store.cache(64ull * 0xFFFFFFFF), nullptr);
  EXPECT_EQ(store.secondary(), 0u);  // every window access missed
  // Block 300 lies in the last window, 0 to 512, but not yet in the primary cache. The first call
  // is therefore a window hit and the second a primary hit, and neither may touch the stream. The
  // flush afterwards sets both hit rates back to zero.
  unsigned long const reads = stream->reads;
  store.cache(300 * 64);  // in the window
  store.cache(300 * 64);  // in the primary cache
  EXPECT_EQ(stream->reads, reads);
  EXPECT_GT(store.primary(), 0u);
  EXPECT_GT(store.secondary(), 0u);
  s->flush();
  EXPECT_EQ(store.primary(), 0u);
  EXPECT_EQ(store.secondary(), 0u);
}

// The store picks its victim with std::rand, so the test seeds the generator, draws the same four
// samples itself, and seeds it again just before the call that evicts. No other draw may come
// between that second seeding and the eviction.
TEST(StreamedDataStore, EvictionTakesTheLeastUsedOfFourSamplesAndKeepsItsChanges) {
  Store mem(IDataStore::make(nullptr, 56, 0, 200ull * 64));
  mem->store("x", 1);
  Store s(IDataStore::make(new MemoryStream(Image(*mem)), 56, 0, 0));
  auto& store = static_cast<StreamedDataStore&>(*s);
  for (unsigned i = 0; i < 64; ++i) {
    ASSERT_TRUE(store.holds(i * 64ull));  // preloaded
    for (unsigned k = 0; k <= 2 * i; ++k) store.cache(i * 64ull);  // use 2i + 2: no ties after one more
  }
  std::srand(11);
  unsigned expected = 64;
  // Use grows with the block number, so the least used of the four samples is simply the lowest
  // one.
  for (int i = 0; i < 4; ++i) expected = std::min(expected, static_cast<unsigned>(std::rand() % 64));
  // Fetching the victim adds one use but keeps the order: block 5 goes from 12 to 13, still below
  // block 6 with 14.
  auto* victim = store.cache(expected * 64ull);
  victim->bytes[20] = '!';
  victim->dirty = true;
  std::srand(11);
  store.cache(150 * 64ull);
  EXPECT_FALSE(store.holds(expected * 64ull));
  EXPECT_TRUE(store.holds(150 * 64ull));
  // The block has left the primary cache, so the mark can be found again only if eviction passed
  // the change on.
  EXPECT_EQ(store.cache(expected * 64ull)->bytes[20], '!');
}

// Records of 56 to 125 bytes take one to three blocks each, so 2000 of them far exceed the 64
// primary slots and the window. The fixed seed makes the choice of victims repeatable.
TEST(StreamedDataStore, EvictedDirtyBlocksReachTheStream) {
  std::srand(7);
  Watched w;
  Store s = w.open(56);
  std::vector<unsigned> ids;
  for (int i = 0; i < 2000; ++i) {
    std::string const rec = Bytes(56 + i % 70, static_cast<char>('a' + i % 26));
    ids.push_back(s->store(rec.data(), static_cast<unsigned>(rec.size())));
  }
  for (int i = 0; i < 2000; i += 3) s->update(ids[i], 10, "#", 1, true);
  for (int i = 0; i < 2000; i += 7) s->erase(ids[i]);
  s->flush();
  Store r(IDataStore::make(new MemoryStream(w.stream->bytes), 0, 0, 0));
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 2000; ++i) {
    std::string rec = Bytes(56 + i % 70, static_cast<char>('a' + i % 26));
    // Every third record was changed at offset 10 before every seventh was erased, so a record
    // that had both, such as 21, must read as empty.
    if (i % 3 == 0) rec[10] = '#';
    EXPECT_EQ(Read(*r, ids[i]), i % 7 == 0 ? "" : rec) << i;
  }
  ParsedImage const p = ParseImage(w.stream->bytes);
  EXPECT_EQ(p.blocks.size() * 64, s->bytes());
  Store mem(IDataStore::clone(r.get(), nullptr));
  EXPECT_TRUE(IDataStore::compare(mem.get(), r.get()));
}

TEST(StreamedDataStore, CloneOfAnInMemoryStoreWritesItsImageAndCutsTheStream) {
  Store mem(IDataStore::make(nullptr, 56, 640, 0));
  std::string const data = Bytes(300);
  mem->store(data.data(), 300);
  mem->store("z", 1);
  mem->version(3);
  // Old content the clone must both overwrite and cut off; comparing the whole vector would show
  // any 0xAB left behind the image.
  auto* stream = new MemoryStream(std::vector<unsigned char>(100000, 0xAB));
  Store s(IDataStore::clone(mem.get(), stream));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream->bytes, Image(*mem));
  EXPECT_TRUE(IDataStore::compare(mem.get(), s.get()));
  EXPECT_EQ(s->version(), 3u);
  Store back(IDataStore::clone(s.get(), nullptr));
  EXPECT_EQ(Image(*back), Image(*mem));
}

TEST(StreamedDataStore, ImageOperationsAnswerFalse) {
  Watched w;
  Store s = w.open();
  s->store("abc", 3);
  MemoryStream other;
  EXPECT_FALSE(s->write(&other));
  EXPECT_TRUE(other.bytes.empty());
  EXPECT_FALSE(s->read(&other));
}

// make and clone own the stream from the call on, even when they return null, so each failure must
// also delete it. An open that throws has to end in null too, not in an exception for the caller.
TEST(StreamedDataStore, UnsoundStreamsGiveNoStoreAndAreDeleted) {
  std::vector<unsigned char> good;
  {
    Watched w;
    Store s = w.open();
    s->store("abc", 3);
    s->flush();
    good = w.stream->bytes;
  }
  // The length is right for three whole blocks, so only the zero header can be the ground for
  // refusal.
  std::vector<unsigned char> zeroHeader(16 + 64 * 3, 0);
  struct Case { char const* name; std::vector<unsigned char> bytes; bool refuse; unsigned short payload; } const cases[] = {
      {"refused open", good, true, 56},
      {"header zero (died unflushed)", zeroHeader, false, 56},
      {"shorter than a header", std::vector<unsigned char>(good.begin(), good.begin() + 10), false, 56},
      {"not whole blocks", std::vector<unsigned char>(good.begin(), good.end() - 1), false, 56},
      {"new store, payload 0", {}, false, 0},
      {"new store, payload 65528", {}, false, 65528},
  };
  for (Case const& c : cases) {
    bool deleted = false;
    auto* stream = new MemoryStream(c.bytes);
    stream->refuseOpen = c.refuse;
    stream->deleted = &deleted;
    EXPECT_EQ(IDataStore::make(stream, c.payload, 0, 0), nullptr) << c.name;
    EXPECT_TRUE(deleted) << c.name;
  }
  std::vector<unsigned char> badHead = good;
  badHead[4] = 9;  // free-list head beyond one block
  bool deleted = false;
  auto* stream = new MemoryStream(badHead);
  stream->deleted = &deleted;
  EXPECT_EQ(IDataStore::make(stream, 56, 0, 0), nullptr);
  EXPECT_TRUE(deleted);
  auto* throwing = new MemoryStream();
  throwing->throwOnOpen = true;
  EXPECT_EQ(IDataStore::make(throwing, 56, 0, 0), nullptr);
  Store mem(IDataStore::make(nullptr, 56, 0, 0));
  // The first pass clones a good store onto a stream that won't open, the second clones a null
  // source onto a good stream.
  for (bool refuse : {true, false}) {
    bool gone = false;
    auto* target = new MemoryStream();
    target->refuseOpen = refuse;
    target->deleted = &gone;
    EXPECT_EQ(IDataStore::clone(refuse ? mem.get() : nullptr, target), nullptr);
    EXPECT_TRUE(gone);
  }
}

// Throwing starts only after the record is stored, so the failure hits the destructor's own flush.
// An exception leaving the destructor would end the program, and the stream must still be deleted.
TEST(StreamedDataStore, DestructorSwallowsAStreamFailure) {
  auto* stream = new MemoryStream();
  bool deleted = false;
  stream->deleted = &deleted;
  {
    Store s(IDataStore::make(stream, 56, 0, 0));
    s->store("abc", 3);
    stream->throwOnWrite = true;
  }
  EXPECT_TRUE(deleted);
}

// Links and used counts in the stream are not trusted: walks stay within
// the area and end, and the store keeps working around the damage.
TEST(StreamedDataStore, DamagedBlocksKeepWalksInsideTheImage) {
  std::vector<unsigned char> image;
  {
    Watched w;
    Store s = w.open(56);
    std::string const data = Bytes(300);
    s->store(data.data(), 300);  // blocks 0-5
    s->store("x", 1);            // block 6
    s->flush();
    image = w.stream->bytes;
  }
  ParsedImage base = ParseImage(image);
  // 300 bytes make five full blocks and one of 20, so with "x" the valid indices are 0 to 6 and a
  // link to 7 is the first one outside. Each case damages a single block of the first record.
  struct Case { char const* name; std::uint32_t block; std::uint32_t next; std::uint16_t used; } const cases[] = {
      {"link far beyond", 1, 0x7FFFFFF0u, 56}, {"link just beyond", 5, 7, 20},
      {"cycle", 3, 0, 56}, {"used above payload", 2, 3, 0xFFFF}};
  for (Case const& c : cases) {
    ParsedImage p = base;
    p.blocks[c.block].head.next = c.next;
    p.blocks[c.block].head.used = c.used;
    Store s(IDataStore::make(new MemoryStream(p.bytes()), 56, 0, 0));
    ASSERT_NE(s, nullptr) << c.name;
    // A walk that visits each of the seven blocks at most once can't count more than 7 * 56 = 392
    // bytes, whatever the links say. The buffer has room for eight, so a longer read would show.
    unsigned const size = s->size(0);
    EXPECT_LE(size, 7u * 56) << c.name;
    std::string buffer(8 * 56, 0);
    EXPECT_LE(s->read(0, buffer.data(), static_cast<unsigned>(buffer.size())), 7u * 56) << c.name;
    EXPECT_EQ(s->update(0, 0, "!", 1, true), 0u) << c.name;
    // These results depend on the damage and go unchecked; the calls only have to come back and
    // leave the store usable.
    s->append(0, "tail", 4);
    s->erase(0);
    s->free();
    unsigned const id = s->store("new", 3);
    EXPECT_EQ(Read(*s, id), "new") << c.name;
    EXPECT_EQ(Read(*s, 6), "x") << c.name;
  }
}

// An area of 0xFFFFFFFE blocks takes no more: the next index would be the
// no-block mark. The store and the append give nothing and change nothing.
TEST(StreamedDataStore, AFullAreaTakesNoMoreBlocks) {
  ParsedImage p;
  p.header = RawHeader{64, 0, kNone, kNone, 0};
  p.blocks.push_back(ParsedBlock{RawBlockHeader{kNone, 50, 1}, std::string(56, 'r')});
  auto* stream = new MemoryStream(p.bytes());
  // Only one block really exists; the claimed length makes the store believe in the rest. The free
  // list is empty, so a new block could come only from growing the area.
  stream->fakeLength = 16 + 64ll * 0xFFFFFFFEll;
  Store s(IDataStore::make(stream, 56, 0, 0));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->bytes(), 64ull * 0xFFFFFFFEull);
  EXPECT_EQ(s->store("x", 1), IDataStore::BADOFF);
  // 50 + 10 bytes pass the 56-byte payload and would need a second block, so nothing is added, not
  // even the six that fit. The later append of exactly six fills the block and succeeds.
  EXPECT_EQ(s->append(0, "0123456789", 10), 0u);
  EXPECT_EQ(s->size(0), 50u);
  EXPECT_EQ(s->append(0, "012345", 6), 6u);
  EXPECT_EQ(Read(*s, 0), std::string(50, 'r') + "012345");
}

}  // namespace
