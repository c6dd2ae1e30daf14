// The in-memory record store: record algorithms, growth, the image it writes
// (taken apart by an independent parser) and the images it refuses to read.
#include "core/infrastructure/storage/datastore/IncoreDataStore.h"

#include "ImageParser.h"
#include "MemoryStream.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace datastore_test;
using quembral::platform::core::storage::datastore::IncoreDataStore;

// The default payload of 56 plus the 8-byte block header makes 64-byte blocks, which the block
// numbers in these tests rest on. Zero for grow and initial selects the store's default growth of
// 32768 bytes, or 512 such blocks.
Store Make(unsigned short payload = 56, unsigned grow = 0, unsigned long long initial = 0) {
  return Store(IDataStore::make(nullptr, payload, grow, initial));
}

TEST(IncoreDataStore, StoreOf120BytesFillsThreeBlocksAndFreesTheRestOfTheFirstGrowth) {
  Store s = Make();
  std::string const data = Bytes(120);
  EXPECT_EQ(s->store(data.data(), 120), 0u);
  EXPECT_TRUE(s->dirty());
  EXPECT_EQ(s->bytes(), 32768u);
  EXPECT_EQ(s->blksize(), 64u);

  ParsedImage const p = ParseImage(Image(*s));
  ASSERT_TRUE(p.whole);
  ASSERT_EQ(p.blocks.size(), 512u);
  EXPECT_EQ(p.header.blockSize, 64);
  EXPECT_EQ(p.header.reserved, 0);
  EXPECT_EQ(p.header.freeHead, 3u);
  EXPECT_EQ(p.header.freeTail, 511u);
  EXPECT_EQ(p.header.version, 0u);
  // 120 bytes split into 56 + 56 + 8. Flag 1 marks the first block of a record; the blocks chained
  // after it carry 0.
  struct Expect { std::uint32_t next; std::uint16_t used, flags; } const first[] = {{1, 56, 1}, {2, 56, 0}, {kNone, 8, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.blocks[i].head.next, first[i].next) << i;
    EXPECT_EQ(p.blocks[i].head.used, first[i].used) << i;
    EXPECT_EQ(p.blocks[i].head.flags, first[i].flags) << i;
  }
  EXPECT_EQ(p.record(0), data);
  std::vector<std::uint32_t> const freeList = p.freeList();
  // 512 blocks less the 3 in use, linked in ascending order from block 3.
  ASSERT_EQ(freeList.size(), 509u);
  for (std::uint32_t i = 0; i < 509; ++i) {
    EXPECT_EQ(freeList[i], i + 3);
    EXPECT_EQ(p.blocks[i + 3].head.used, 0);
    EXPECT_EQ(p.blocks[i + 3].head.flags, 0);
  }
  EXPECT_EQ(s->records(), 1u);
  EXPECT_EQ(s->payload(), 120u);
  // free() is a whole percentage of the area: 100 * 32576 / 32768 is 99.4, cut to 99.
  EXPECT_EQ(s->free(), 100u * 509 * 64 / 32768);
  EXPECT_EQ(s->incore(), 32768u);
  EXPECT_EQ(s->primary(), 0u);
  EXPECT_EQ(s->secondary(), 0u);
}

TEST(IncoreDataStore, EmptyStoreAndZeroLengthStoreChangeNothing) {
  Store s = Make();
  EXPECT_EQ(s->store("x", 0), 0xFFFFFFFFu);
  EXPECT_EQ(s->store("x", 0), IDataStore::BADOFF);
  EXPECT_EQ(s->bytes(), 0u);
  EXPECT_FALSE(s->dirty());
  EXPECT_EQ(s->records(), 0u);
  EXPECT_EQ(s->free(), 0u);
  // Without any growth the image is the 16-byte header alone.
  EXPECT_EQ(Image(*s).size(), 16u);
}

// BADOFF is a writable export; a host that overwrites it changes nothing
// inside the store.
TEST(IncoreDataStore, OverwritingBadoffChangesNoChain) {
  unsigned const saved = IDataStore::BADOFF;
  // 2 is a real block number here. A store that took its end mark from BADOFF would break the
  // 200-byte record's chain 0, 1, 2, 3 at block 2.
  IDataStore::BADOFF = 2;
  Store s = Make();
  std::string const data = Bytes(200);
  unsigned const id = s->store(data.data(), 200);
  // erase returns the number of bytes the record held.
  EXPECT_EQ(s->erase(s->store("x", 1)), 1u);
  EXPECT_EQ(s->store("x", 0), 0xFFFFFFFFu);
  // The value is shared by the whole process, so it must be restored for later tests. The checks
  // above are EXPECT, not ASSERT, so that a failing one still gets here.
  IDataStore::BADOFF = saved;
  EXPECT_EQ(Read(*s, id), data);
  ParsedImage const p = ParseImage(Image(*s));
  EXPECT_EQ(p.blocks[3].head.next, kNone);
  EXPECT_EQ(p.freeList().back(), p.header.freeTail);
}

TEST(IncoreDataStore, ReadCopiesWhatFits) {
  Store s = Make();
  std::string const data = Bytes(120);
  unsigned const id = s->store(data.data(), 120);
  char buffer[120] = {};
  EXPECT_EQ(s->read(id, buffer, 100), 100u);
  EXPECT_EQ(std::string(buffer, 100), data.substr(0, 100));
  EXPECT_EQ(s->read(id, buffer, 120), 120u);
  EXPECT_EQ(s->read(id, buffer, 0), 0u);
  char big[200];
  // The count is bounded by the record as well as by the buffer; the last 80 bytes of big are not
  // filled.
  EXPECT_EQ(s->read(id, big, 200), 120u);
}

TEST(IncoreDataStore, ShorteningKeepsAnEmptyLastBlockOrFreesTheTail) {
  Store s = Make();
  std::string const data = Bytes(120);
  unsigned const id = s->store(data.data(), 120);
  // 112 bytes fill exactly two blocks, yet the third stays chained with used = 0 instead of being
  // freed.
  EXPECT_EQ(s->update(id, data.data(), 112, false), 112u);
  ParsedImage p = ParseImage(Image(*s));
  EXPECT_EQ(p.chain(id), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(p.blocks[2].head.used, 0);
  EXPECT_EQ(s->size(id), 112u);

  std::string const shorter = Bytes(50, 'k');
  // 50 bytes fit in the first block, so blocks 1 and 2 leave the chain and join the end of the
  // free list in that order.
  EXPECT_EQ(s->update(id, shorter.data(), 50, false), 50u);
  p = ParseImage(Image(*s));
  EXPECT_EQ(p.blocks[0].head.used, 50);
  EXPECT_EQ(p.blocks[0].head.next, kNone);
  std::vector<std::uint32_t> const freeList = p.freeList();
  ASSERT_GE(freeList.size(), 2u);
  EXPECT_EQ(freeList[freeList.size() - 2], 1u);
  EXPECT_EQ(freeList.back(), 2u);
  EXPECT_EQ(p.header.freeTail, 2u);
  EXPECT_EQ(Read(*s, id), shorter);
}

TEST(IncoreDataStore, UpdateGrowsAndRewritesInPlace) {
  Store s = Make();
  std::string const data = Bytes(60);
  unsigned const id = s->store(data.data(), 60);
  s->flush();
  std::string const same = Bytes(60, 'A');
  // The last argument says whether to mark the store dirty. With false, a rewrite that needs no
  // new blocks leaves the flag as flush() set it.
  EXPECT_EQ(s->update(id, same.data(), 60, false), 60u);
  EXPECT_FALSE(s->dirty());
  EXPECT_EQ(Read(*s, id), same);
  std::string const longer = Bytes(300, 'B');
  // 300 bytes need six blocks where the record had two. Taking the other four changes the free
  // list, which marks the store dirty in spite of the false.
  EXPECT_EQ(s->update(id, longer.data(), 300, false), 300u);
  EXPECT_TRUE(s->dirty());  // took blocks
  EXPECT_EQ(Read(*s, id), longer);
  EXPECT_EQ(s->records(), 1u);
}

TEST(IncoreDataStore, AppendFillsTheLastBlockThenChainsAnUnflaggedBlock) {
  Store s = Make();
  std::string const data = Bytes(48);
  unsigned const id = s->store(data.data(), 48);
  // 48 + 10 is 58: eight bytes top up the first block to 56 and two go into a new one. The new
  // block stays unflagged, or records() would count it as a record of its own.
  EXPECT_EQ(s->append(id, "0123456789", 10), 10u);
  ParsedImage const p = ParseImage(Image(*s));
  std::vector<std::uint32_t> const c = p.chain(id);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(p.blocks[c[0]].head.used, 56);
  EXPECT_EQ(p.blocks[c[1]].head.used, 2);
  EXPECT_EQ(p.blocks[c[1]].head.flags, 0);
  EXPECT_EQ(s->records(), 1u);
  EXPECT_EQ(Read(*s, id), data + "0123456789");
}

TEST(IncoreDataStore, PartialUpdateWritesWithinTheRecordOnly) {
  Store s = Make();
  std::string data = Bytes(120);
  unsigned const id = s->store(data.data(), 120);
  // With an offset, update returns the bytes it did not write, whereas the form without one
  // returns those it wrote. At offset 118 two of six bytes fit, leaving 4; offset 50 crosses from
  // block 0 into block 1. In the last case offset + length wraps to 0x10 in 32 bits, so a plain
  // check of the sum would let it through.
  struct Case { unsigned offset, length, notWritten; } const cases[] = {
      {120, 5, 5}, {500, 3, 3}, {50, 10, 0}, {118, 6, 4}, {0, 0, 0}, {0xFFFFFFF0u, 0x20, 0x20}};
  for (Case const& c : cases) {
    std::string const patch(c.length, 'Z');
    EXPECT_EQ(s->update(id, c.offset, patch.data(), c.length, true), c.notWritten) << c.offset;
    // The same change is made to the expected text, and it carries over to the next case.
    for (unsigned i = 0; i < c.length - c.notWritten; ++i) data[c.offset + i] = 'Z';
    EXPECT_EQ(Read(*s, id), data) << c.offset;
  }
}

TEST(IncoreDataStore, EraseQueuesBlocksAtTheTailAndStoreTakesTheHead) {
  Store s = Make();
  std::string const data = Bytes(120);
  unsigned const a = s->store(data.data(), 120);
  // Clears the flag that store() set, so that the dirty() check below speaks for erase alone.
  s->flush();
  EXPECT_EQ(s->erase(a), 120u);
  EXPECT_TRUE(s->dirty());
  ParsedImage p = ParseImage(Image(*s));
  std::vector<std::uint32_t> f = p.freeList();
  ASSERT_EQ(f.size(), 512u);
  // The freed blocks keep their chain order behind 3 to 511, so the next store takes block 3 and
  // not the block freed last.
  EXPECT_EQ(std::vector<std::uint32_t>(f.end() - 3, f.end()), (std::vector<std::uint32_t>{0, 1, 2}));
  for (std::uint32_t b : {0u, 1u, 2u}) {
    EXPECT_EQ(p.blocks[b].head.used, 0);
    EXPECT_EQ(p.blocks[b].head.flags, 0);
  }
  EXPECT_EQ(s->store("x", 1), 3u);  // earlier free blocks first
  EXPECT_EQ(s->records(), 1u);
}

// Ids that are not a live record's first block answer as ids beyond the area,
// so erasing twice cannot loop the free list or hand a block to two records.
TEST(IncoreDataStore, OperationsRefuseIdsThatAreNotLiveRecords) {
  Store s = Make();
  std::string const data = Bytes(120);
  unsigned const a = s->store(data.data(), 120);
  unsigned const b = s->store("bee", 3);
  unsigned const erased = s->store("gone", 4);
  ASSERT_EQ(s->erase(erased), 4u);
  char buffer[8];
  // Blocks 1 and 2 are inside record a, 100 is free, and 512 is the first number past the area. 1u
  // << 26 times the block size of 64 is 2^32, which cut to 32 bits would be offset 0 and so hit
  // record a. The last value is the end mark itself.
  for (unsigned id : {1u, 2u, 100u, erased, 512u, 1u << 26, 0xFFFFFFFFu}) {
    EXPECT_EQ(s->size(id), 0u) << id;
    EXPECT_EQ(s->read(id, buffer, 8), 0u) << id;
    EXPECT_EQ(s->append(id, "x", 1), 0u) << id;
    EXPECT_EQ(s->update(id, "xy", 2, true), 0u) << id;
    // The form with an offset reports both bytes as unwritten, which is its way of refusing.
    EXPECT_EQ(s->update(id, 0, "xy", 2, true), 2u) << id;
    EXPECT_EQ(s->erase(id), 0u) << id;
  }
  EXPECT_EQ(Read(*s, a), data);
  EXPECT_EQ(Read(*s, b), "bee");
  ParsedImage const p = ParseImage(Image(*s));
  // Record a holds three blocks and b one; the erased record's block is back in the list exactly
  // once, although it was erased twice.
  EXPECT_EQ(p.freeList().size(), 512u - 4);
  EXPECT_EQ(p.freeList().back(), p.header.freeTail);
  // New records get distinct blocks.
  unsigned const c = s->store("c", 1), d = s->store("d", 1);
  // A block that stood in the free list twice would be handed out for both records.
  EXPECT_NE(c, d);
  EXPECT_EQ(Read(*s, c), "c");
  EXPECT_EQ(Read(*s, d), "d");
}

TEST(IncoreDataStore, GrowthStepsTripleThenDoubleUpToOneMebibyte) {
  Store s = Make(56, 0, 0);
  std::vector<unsigned long long> steps;
  unsigned long long last = 0;
  std::string const rec = Bytes(56);
  while (steps.size() < 9) {
    // Each record fills exactly one block, so bytes() moves only when the free list has run out,
    // and every change is a single growth step.
    s->store(rec.data(), 56);
    if (s->bytes() != last) {
      steps.push_back(s->bytes() - last);
      last = s->bytes();
    }
  }
  // The 32 KiB step is used three times, then doubles with each growth until it stays at 1 MiB.
  EXPECT_EQ(steps, (std::vector<unsigned long long>{32768, 32768, 32768, 65536, 131072, 262144, 524288, 1048576,
                                                    1048576}));
}

TEST(IncoreDataStore, FirstGrowthAndStepsBelowABlockStillAddBlocks) {
  // A step of 10 bytes is less than one 64-byte block, so each growth still adds one whole block:
  // 64 bytes, then 128.
  Store tiny = Make(56, 10, 0);
  EXPECT_EQ(tiny->store("a", 1), 0u);
  EXPECT_EQ(tiny->bytes(), 64u);
  EXPECT_EQ(tiny->store("b", 1), 1u);
  EXPECT_EQ(tiny->bytes(), 128u);

  // The initial size sets the first growth and grow those after it: 640 bytes hold 10 records of
  // one block, and the eleventh brings 6400 more.
  Store first = Make(56, 6400, 640);
  first->store("a", 1);
  EXPECT_EQ(first->bytes(), 640u);
  for (int i = 0; i < 10; ++i) first->store("a", 1);
  EXPECT_EQ(first->bytes(), 640u + 6400u);
}

TEST(IncoreDataStore, PayloadOutsideOneTo65527GivesNoStore) {
  // The block size, payload plus 8, must fit the header's 16-bit field: 65527 gives 65535, the
  // largest value, while 65528 would give 65536. A payload of 0 leaves nothing to store in.
  EXPECT_EQ(IDataStore::make(nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(IDataStore::make(nullptr, 65528, 0, 0), nullptr);
  EXPECT_EQ(IDataStore::make(nullptr, 65535, 0, 0), nullptr);
  Store big = Make(65527, 0, 0);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->blksize(), 65535u);
  // Takes two of the largest blocks, 65527 + 4473 bytes.
  std::string const data = Bytes(70000);
  unsigned const id = big->store(data.data(), 70000);
  EXPECT_EQ(Read(*big, id), data);
  // The other extreme: with a payload of one byte, "hello" is a chain of five blocks.
  Store one = Make(1, 0, 0);
  unsigned const small = one->store("hello", 5);
  EXPECT_EQ(Read(*one, small), "hello");
}

TEST(IncoreDataStore, WriteThenReadGivesAnEqualStore) {
  Store s = Make(56, 4096, 0);
  std::string const a = Bytes(120), b = Bytes(7, 'q'), c = Bytes(400, 'r');
  unsigned const ia = s->store(a.data(), 120);
  s->store(b.data(), 7);
  unsigned const ic = s->store(c.data(), 400);
  // Erasing the first record puts low block numbers at the end of the free list, so the image to
  // be read back is not in plain ascending order.
  s->erase(ia);
  s->append(ic, "tail", 4);
  s->version(42);
  MemoryStream image;
  ASSERT_TRUE(s->write(&image));
  // Made with another payload, so the block size of 64 checked below must have come from the
  // image.
  Store t = Make(8, 0, 0);
  ASSERT_TRUE(t->read(&image));
  EXPECT_FALSE(t->dirty());
  EXPECT_EQ(t->version(), 42u);
  EXPECT_EQ(t->blksize(), 64u);
  EXPECT_TRUE(IDataStore::compare(s.get(), t.get()));
  EXPECT_EQ(Image(*t), image.bytes);
  // Reading starts at 0 wherever the stream stands.
  image.rseek(100, quembral::platform::core::io::eStreamBegin);
  EXPECT_TRUE(t->read(&image));
  // The grown copy still works.
  unsigned const more = t->store(c.data(), 400);
  // The free list read from the image must be usable, not merely equal.
  EXPECT_EQ(Read(*t, more), c);
}

TEST(IncoreDataStore, WriteGoesWhereTheWriterStands) {
  Store s = Make();
  s->store("abc", 3);
  MemoryStream out;
  out.open();
  out.write("hello", 5);
  ASSERT_TRUE(s->write(&out));
  // Five bytes already there, the header, then the first growth: write() neither rewinds nor drops
  // what precedes it.
  ASSERT_EQ(out.bytes.size(), 5u + 16 + 32768);
  EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.begin() + 5), "hello");
  EXPECT_EQ(ParseImage(std::vector<unsigned char>(out.bytes.begin() + 5, out.bytes.end())).record(0), "abc");
}

TEST(IncoreDataStore, WriteAnswersFalseUnlessEveryByteWent) {
  Store s = Make();
  s->store("abc", 3);
  MemoryStream refused;
  refused.refuseOpen = true;
  EXPECT_FALSE(s->write(&refused));
  MemoryStream full;
  full.writeLimit = 1000;  // then every write moves nothing
  EXPECT_FALSE(s->write(&full));
  // What was accepted before the stream filled up stays there; write() gives up instead of
  // retrying without end.
  EXPECT_EQ(full.bytes.size(), 1000u);
  MemoryStream trickle;
  trickle.chunk = 7;
  EXPECT_TRUE(s->write(&trickle));
  EXPECT_EQ(trickle.bytes, Image(*s));
}

// Each damaged image is refused and the old image stays.
TEST(IncoreDataStore, ReadRefusesUnsoundImagesAndKeepsTheOldOne) {
  // Grows by eight blocks at a time, so 8 is the first block number out of range and the free list
  // is 4 to 7 with its tail at 7.
  Store src = Make(56, 64 * 8, 0);
  std::string const data = Bytes(120);
  src->store(data.data(), 120);  // blocks 0-2, free 3-7
  src->store("x", 1);            // block 3, free 4-7
  std::vector<unsigned char> const good = Image(*src);
  ParsedImage const base = ParseImage(good);
  ASSERT_EQ(base.blocks.size(), 8u);

  using Damage = std::function<void(ParsedImage&)>;
  // Each case spoils a fresh copy of the sound image, mostly by values just past a limit: a link
  // to 8 where blocks end at 7, or 57 bytes used of 56. Free tail 5 lies in the list but is not
  // its end.
  struct Case { char const* name; Damage damage; } const cases[] = {
      {"block size 8", [](ParsedImage& p) { p.header.blockSize = 8; }},
      {"block size 0", [](ParsedImage& p) { p.header.blockSize = 0; }},
      {"link beyond the area", [](ParsedImage& p) { p.blocks[1].head.next = 8; }},
      {"free head beyond the area", [](ParsedImage& p) { p.header.freeHead = 9; }},
      {"free tail beyond the area", [](ParsedImage& p) { p.header.freeTail = 8; }},
      {"free head without tail", [](ParsedImage& p) { p.header.freeTail = kNone; }},
      {"free list not ending at its tail", [](ParsedImage& p) { p.header.freeTail = 5; }},
      {"used above the payload", [](ParsedImage& p) { p.blocks[6].head.used = 57; }},
      {"chain block not full", [](ParsedImage& p) { p.blocks[0].head.used = 55; }},
      {"cycle", [](ParsedImage& p) { p.blocks[2].head.next = 1; }},
      {"cycle to the first block", [](ParsedImage& p) { p.blocks[2].head.next = 0; }},
      {"block on two chains", [](ParsedImage& p) { p.blocks[7].head.next = 2; }},
      {"record chained into another", [](ParsedImage& p) { p.blocks[2].head.next = 3; }},
      {"flagged block in the free list", [](ParsedImage& p) { p.blocks[5].head.flags = 1; }},
      {"free list loops", [](ParsedImage& p) { p.blocks[7].head.next = 4; }},
  };
  for (Case const& c : cases) {
    ParsedImage damaged = base;
    c.damage(damaged);
    // Differs from the image in block size and contents, so a refused read that had replaced any
    // part of the store would show in the comparison.
    Store target = Make(10, 0, 0);
    target->store("keep", 4);
    std::vector<unsigned char> const before = Image(*target);
    MemoryStream in(damaged.bytes());
    EXPECT_FALSE(target->read(&in)) << c.name;
    EXPECT_EQ(Image(*target), before) << c.name;
  }

  struct Raw { char const* name; std::function<void(MemoryStream&)> setup; } const raws[] = {
      {"failed open", [](MemoryStream& m) { m.refuseOpen = true; }},
      {"below 16 bytes", [](MemoryStream& m) { m.bytes.resize(10); }},
      {"empty", [](MemoryStream& m) { m.bytes.clear(); }},
      {"not whole blocks", [](MemoryStream& m) { m.bytes.push_back(0); }},
      {"short read", [&](MemoryStream& m) { m.readLimit = static_cast<long long>(good.size()) - 1; }},
      {"claims 0xFFFFFFFF blocks", [](MemoryStream& m) {
         // Sets the block size, stored low byte first, to 9, the smallest that leaves room for
         // payload.
         m.bytes[0] = 9; m.bytes[1] = 0;
         // The claimed length, some 38.7 billion bytes, is a whole number of blocks, so the check
         // for whole blocks does not refuse it. The block count equals the end mark, and the
         // stream really holds 528 bytes.
         m.fakeLength = 16 + 9ll * 0xFFFFFFFFll;
       }},
  };
  for (Raw const& r : raws) {
    Store target = Make(10, 0, 0);
    target->store("keep", 4);
    std::vector<unsigned char> const before = Image(*target);
    MemoryStream in(good);
    r.setup(in);
    EXPECT_FALSE(target->read(&in)) << r.name;
    EXPECT_EQ(Image(*target), before) << r.name;
  }

  MemoryStream trickle(good);
  trickle.chunk = 5;
  Store target = Make(10, 0, 0);
  EXPECT_TRUE(target->read(&trickle));
  EXPECT_TRUE(IDataStore::compare(src.get(), target.get()));
}

TEST(IncoreDataStore, CompareVisitsRecordsByTheirIds) {
  Store a = Make(), b = Make();
  std::string const data = Bytes(120);
  // This record takes blocks 0 to 2, so the next one gets id 3. A comparison that ran ids from 0
  // up to records() would look at 0 and 1 and miss the difference.
  for (IDataStore* s : {a.get(), b.get()}) s->store(data.data(), 120);
  a->store("x", 1);
  b->store("y", 1);  // id 3 in both: beyond records() = 2
  EXPECT_FALSE(IDataStore::compare(a.get(), b.get()));
  b->update(3, "x", 1, true);
  EXPECT_TRUE(IDataStore::compare(a.get(), b.get()));
  // Same length, one byte changed: contents are compared as well as sizes.
  b->update(0, 5, "!", 1, true);
  EXPECT_FALSE(IDataStore::compare(a.get(), b.get()));
  Store e = Make(), f = Make();
  EXPECT_TRUE(IDataStore::compare(e.get(), f.get()));
  EXPECT_FALSE(IDataStore::compare(e.get(), nullptr));
}

// A record shortened to nothing is a live record of 0 bytes: comparing it,
// and the null buffers hosts pass with a length of 0, copy nothing.
TEST(IncoreDataStore, EmptyRecordsCompareAndTakeNullBuffers) {
  Store a = Make(), b = Make();
  for (IDataStore* s : {a.get(), b.get()}) {
    unsigned const id = s->store("abc", 3);
    // Shortening to 0 keeps the record and its id, unlike erase, so records() stays at 1.
    EXPECT_EQ(s->update(id, nullptr, 0, true), 0u);
    EXPECT_EQ(s->size(id), 0u);
    EXPECT_EQ(s->records(), 1u);
    EXPECT_EQ(s->read(id, nullptr, 0), 0u);
    EXPECT_EQ(s->append(id, nullptr, 0), 0u);
    EXPECT_EQ(s->update(id, 0, nullptr, 0, true), 0u);
  }
  EXPECT_TRUE(IDataStore::compare(a.get(), b.get()));
  // The ids still match, but the records now hold 1 and 0 bytes.
  b->append(0, "x", 1);
  EXPECT_FALSE(IDataStore::compare(a.get(), b.get()));
}

TEST(IncoreDataStore, CloneCopiesTheImageWithDefaultGrowth) {
  Store s = Make(56, 640, 0);
  std::string const data = Bytes(300);
  s->store(data.data(), 300);
  s->version(7);
  Store c(IDataStore::clone(s.get(), nullptr));
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->dirty());
  EXPECT_EQ(Image(*c), Image(*s));
  auto* copy = static_cast<IncoreDataStore*>(c.get());
  // The source grows by 640 bytes; the copy takes the default step instead, and making room for
  // the copied image does not count as a growth.
  EXPECT_EQ(copy->step(), 32768u);
  EXPECT_EQ(copy->growths(), 0u);
  EXPECT_EQ(IDataStore::clone(nullptr, nullptr), nullptr);
}

TEST(IncoreDataStore, DirtyFlagFollowsChangesAndFlush) {
  Store s = Make();
  unsigned const id = s->store("abcdef", 6);
  s->flush();
  EXPECT_FALSE(s->dirty());
  // The byte does change; the false merely keeps it from marking the store dirty.
  s->update(id, 1, "X", 1, false);
  EXPECT_FALSE(s->dirty());
  s->update(id, 1, "Y", 1, true);
  EXPECT_TRUE(s->dirty());
  s->flush();
  s->append(id, "g", 1);
  EXPECT_TRUE(s->dirty());
  s->flush();
  // Setting the version goes into the image but does not mark the store dirty.
  s->version(3);
  EXPECT_EQ(s->version(), 3u);
  EXPECT_FALSE(s->dirty());
}

TEST(IncoreDataStore, LockIsRecursiveAndExcludesOtherThreads) {
  Store s = Make();
  IDataStore::Lock* outer = s->lock();
  IDataStore::Lock* inner = s->lock();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    // Waits until the main thread has let go of both locks, then takes the lock and releases it at
    // once.
    delete s->lock();
    entered = true;
  });
  // The pause gives the other thread time to get in if the lock fails to hold it. A slow machine
  // can hide such a failure but cannot cause one, since the lock is still held here.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);
  // One of two nested holds is gone, so the other thread must still be kept out.
  delete inner;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(entered);
  delete outer;
  other.join();
  EXPECT_TRUE(entered);
}

TEST(IncoreDataStore, TraceWritesRecordsAndKilobytes) {
  Store s = Make();
  s->store("a", 1);
  s->store("b", 1);
  testing::internal::CaptureStderr();
  s->trace();
  std::fflush(stderr);
  // The kilobytes are the area's 32768 bytes, not the two bytes stored.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "2 records, 32 kb\n");
}

TEST(IncoreDataStore, TrackCountsSizesInTheirBuckets) {
  IncoreDataStore s(56, 0, 0);
  // The sizes come in pairs around the limits, such as 4 and 5, 16 and 17, or 128 and 129, to pin
  // down which side each limit belongs to. Thirteen sizes go in but the expected counts add up to
  // 12, so one of them is not counted.
  for (unsigned size : {0u, 1u, 4u, 5u, 16u, 17u, 96u, 128u, 129u, 1024u, 4096u, 16384u, 16385u}) s.track(size);
  unsigned const expected[IncoreDataStore::kHistogramBuckets] = {2, 2, 1, 0, 1, 1, 2, 1, 1, 1};
  for (unsigned i = 0; i < IncoreDataStore::kHistogramBuckets; ++i) EXPECT_EQ(s.tracked(i), expected[i]) << i;
}

}  // namespace
