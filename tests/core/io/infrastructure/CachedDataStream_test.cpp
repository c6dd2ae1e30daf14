/*
 * Checks the buffering read and write streams against an inner stream that counts its calls and
 * can be told to refuse, fall short or throw. The small cases use a capacity of a few bytes, so
 * that each inner call can be predicted by hand. The scripted cases run random operations on the
 * decorator and on a plain model of a file in step, and compare every answer. The central rule is
 * that the caller's position, and not the inner stream's, is what seeks, detaches and failures
 * must preserve.
 */
#include <znk/exception/Exception.h>
#include <znk/io/FileDataReadStream.h>
#include <znk/io/FileDataWriteStream.h>

#include "core/io/infrastructure/CachedDataReadStream.h"
#include "core/io/infrastructure/CachedDataWriteStream.h"

#include "../../ansi/infrastructure/Scratch.h"
#include "StreamModel.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

// Lets the huge-capacity case see a failed allocation under ASan too.
extern "C" char const* __asan_default_options() { return "allocator_may_return_null=1"; }

using namespace quembral::platform::core;
using io::CachedDataReadStream;
using io::CachedDataWriteStream;
using io::eStreamBegin;
using io::eStreamCurrent;
using io::eStreamEnd;
using model::MemoryStream;
using model::Read;

namespace {

// The byte at offset i is the digit i % 10, so for short data the text read shows directly where
// the cursor was.
std::string Digits(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

// The decorator owns and deletes its inner stream; the test keeps a view.
struct Reader {
  // The counters are reset after opening, so the tests see only the calls caused by their own
  // reads and seeks.
  Reader(std::string bytes, unsigned long capacity)
      : inner(new MemoryStream(std::move(bytes))), stream(inner, capacity) {
    EXPECT_TRUE(stream.openForRead());
    inner->resetCounts();
  }
  // Declared before the stream, since the stream's initializer uses this pointer and members are
  // initialized in declaration order.
  MemoryStream* inner;
  CachedDataReadStream stream;
};

// With capacity 4, the first read of 3 loads offsets 0 to 3. Seeks to 1, 0 and 3 all land in that
// window and only move the cursor.
TEST(CachedDataReadStream, SmallReadsAndSeeksInsideTheWindowCostNoInnerCall) {
  Reader r(Digits(10), 4);
  EXPECT_EQ(Read(r.stream, 3), "012");
  EXPECT_EQ(r.inner->readSizes, (std::vector<unsigned long>{4}));
  EXPECT_EQ(r.stream.rseek(1, eStreamBegin), 1);
  EXPECT_EQ(Read(r.stream, 2), "12");
  EXPECT_EQ(r.stream.rseek(0, eStreamCurrent), 3);
  EXPECT_EQ(r.stream.rfind(-3, eStreamCurrent), 0);
  EXPECT_EQ(r.stream.rseek(3, eStreamBegin), 3);
  EXPECT_EQ(r.inner->seeks, 0);
  EXPECT_EQ(r.inner->reads, 1);
  // The cursor is at 3: the last buffered byte is used, then offsets 4 to 7 are loaded for the
  // other two.
  EXPECT_EQ(Read(r.stream, 3), "345");  // one more refill
  EXPECT_EQ(r.inner->readSizes, (std::vector<unsigned long>{4, 4}));
  // Outside the window: one absolute inner seek.
  EXPECT_EQ(r.stream.rseek(-5, eStreamCurrent), 1);
  EXPECT_EQ(r.inner->seeks, 1);
  EXPECT_EQ(Read(r.stream, 9), "123456789");
}

TEST(CachedDataReadStream, LargeReadsBypassTheBuffer) {
  Reader r(Digits(10), 4);
  // The request is at least as large as the buffer and nothing is buffered, so it goes to the
  // inner stream in one call of the full size.
  EXPECT_EQ(Read(r.stream, 10), "0123456789");
  EXPECT_EQ(r.inner->readSizes, (std::vector<unsigned long>{10}));
  Reader s(Digits(10), 4);
  EXPECT_EQ(Read(s.stream, 3), "012");
  EXPECT_EQ(Read(s.stream, 3), "345");
  EXPECT_EQ(s.inner->readSizes, (std::vector<unsigned long>{4, 4}));
  // The buffered rest first, then straight through.
  EXPECT_EQ(Read(s.stream, 9), "6789");
  EXPECT_EQ(s.inner->readSizes, (std::vector<unsigned long>{4, 4, 7}));
  EXPECT_EQ(Read(s.stream, 0), "");
}

// A fill that cannot be satisfied must not move the cursor. After 01 and a fill of 5 the cursor is
// at 7; a fill of 4 fails with three bytes left, and an ordinary read still gets those three.
TEST(CachedDataReadStream, FillIsAllOrNothing) {
  Reader r(Digits(10), 4);
  std::string buffer(20, '\0');
  EXPECT_FALSE(r.stream.fill(buffer.data(), 20));
  EXPECT_EQ(r.stream.rseek(0, eStreamCurrent), 0);
  EXPECT_EQ(Read(r.stream, 2), "01");
  EXPECT_TRUE(r.stream.fill(buffer.data(), 5));
  EXPECT_EQ(buffer.substr(0, 5), "23456");
  EXPECT_FALSE(r.stream.fill(buffer.data(), 4));
  EXPECT_EQ(Read(r.stream, 4), "789");
}

// A refused seek answers the position the caller already had. Computed from the cursor, 2 - 3 is
// before the start, so the answer stays 2 and the next byte is still 2.
TEST(CachedDataReadStream, SeeksRefusedOrToTheEnd) {
  Reader r(Digits(10), 4);
  EXPECT_EQ(r.stream.rseek(-5, eStreamBegin), 0);  // no window: the inner refuses
  EXPECT_EQ(Read(r.stream, 2), "01");
  EXPECT_EQ(r.stream.rseek(-5, eStreamBegin), 2);  // in a window: refused here
  EXPECT_EQ(r.stream.rseek(-3, eStreamCurrent), 2);
  EXPECT_EQ(Read(r.stream, 1), "2");
  int const reads = r.inner->reads;
  // Only the inner stream knows the length, so a seek from the end goes there.
  EXPECT_EQ(r.stream.rseek(0, eStreamEnd), 10);
  EXPECT_EQ(r.stream.rseek(-2, eStreamEnd), 8);
  // Two bytes are left and one inner call fetches them; the short answer is passed on without a
  // second attempt.
  EXPECT_EQ(Read(r.stream, 5), "89");
  EXPECT_EQ(r.inner->reads, reads + 1);  // the window was dropped
}

// Six bytes with capacity 4: the second load brings only 4 and 5. After the read up to 4 the inner
// stream is at its end while 5 is still buffered, so availability has to take the buffer into
// account.
TEST(CachedDataReadStream, BufferedBytesStayAvailableAfterTheInnerEnd) {
  Reader r(Digits(6), 4);
  EXPECT_EQ(Read(r.stream, 1), "0");
  EXPECT_EQ(Read(r.stream, 4), "1234");  // the refill came short
  EXPECT_FALSE(r.inner->availableToRead());
  EXPECT_TRUE(r.stream.availableToRead());
  EXPECT_EQ(Read(r.stream, 4), "5");
  EXPECT_FALSE(r.stream.availableToRead());
  EXPECT_EQ(Read(r.stream, 4), "");
}

// At the detach the inner stream is at 4, having filled the window, but the caller is at 3.
// Continuing from the inner position would lose the 3.
TEST(CachedDataReadStream, DetachInsideAWindowContinuesWhereItStopped) {
  Reader r(Digits(10), 4);
  EXPECT_EQ(Read(r.stream, 3), "012");
  EXPECT_TRUE(r.stream.detachFromRead(nullptr));
  EXPECT_FALSE(r.inner->isOpen);
  EXPECT_TRUE(r.stream.reattachToRead(nullptr));
  EXPECT_EQ(Read(r.stream, 4), "3456");

  // A refused detach keeps the stream usable at the same place.
  r.inner->refuseDetach = true;
  EXPECT_EQ(Read(r.stream, 1), "7");
  EXPECT_FALSE(r.stream.detachFromRead(nullptr));
  EXPECT_EQ(Read(r.stream, 5), "89");
}

// The answers of open and close are those of the inner stream, and a read before opening gives
// nothing. Without any inner stream both answer false.
TEST(CachedDataReadStream, OpenAndCloseFollowTheInnerStream) {
  MemoryStream* inner = new MemoryStream("abc");
  CachedDataReadStream stream(inner, 4);
  EXPECT_EQ(Read(stream, 3), "");  // not open
  inner->openable = false;
  EXPECT_FALSE(stream.openForRead());
  inner->openable = true;
  EXPECT_TRUE(stream.openForRead());
  EXPECT_TRUE(stream.openForRead());
  EXPECT_EQ(inner->opens, 2);
  EXPECT_EQ(Read(stream, 3), "abc");
  inner->closeAnswer = false;
  EXPECT_FALSE(stream.closeForRead());
  inner->closeAnswer = true;
  EXPECT_TRUE(stream.closeForRead());
  CachedDataReadStream empty(nullptr, 4);
  EXPECT_FALSE(empty.openForRead());
  EXPECT_FALSE(empty.closeForRead());
}

// Random reads, seeks, fills and detaches, checked against the model, over
// a counting memory stream and over a real file.
template <typename MakeInner>
void RunReadScripts(MakeInner makeInner, std::string const& bytes) {
  // A fixed seed gives the same sequence on each run, so the seed, capacity and step in a failure
  // message are enough to repeat it.
  for (unsigned seed : {7u, 8u, 9u, 99u}) {
    // Capacity 1 makes any read that is not empty a bypass, while 1000 lets many operations stay
    // inside one window of the 5000 bytes.
    for (unsigned long capacity : {1ul, 3ul, 4ul, 64ul, 1000ul}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " capacity " << capacity);
      std::mt19937 random(seed);
      model::File expected{bytes, 0};
      CachedDataReadStream stream(makeInner(), capacity);
      ASSERT_TRUE(stream.openForRead());
      for (int step = 0; step < 300; ++step) {
        unsigned const op = random() % 6;
        // Sizes run from 0 to twice the capacity plus 4, so reads fall below, on and above the
        // limit for bypassing the buffer. With capacity 4 that is 0 to 12.
        unsigned long const size = random() % (2 * capacity + 5);
        if (op <= 1) {
          ASSERT_EQ(Read(stream, size), expected.read(size)) << "step " << step;
        } else if (op == 2) {
          // From 25 before the start to 24 past the end.
          long long const offset = static_cast<long long>(random() % (bytes.size() + 50)) - 25;
          auto const origin = static_cast<io::teStreamPosition>(random() % 3);
          // Half of the other seeks reach before the start, which the file refuses.
          long long const back = -static_cast<long long>(random() % (2 * bytes.size() + 1));
          long long const middle = offset - static_cast<long long>(bytes.size()) / 2;
          // Seeks from the start use the offset itself. The others take either a distance around
          // zero, about half the length each way, or one going back by up to twice the length.
          long long const relative = origin == eStreamBegin ? offset : random() % 2 ? middle : back;
          ASSERT_EQ(stream.rseek(relative, origin), expected.seek(relative, origin)) << "step " << step;
        } else if (op == 3) {
          std::string buffer(size, '\0');
          // An empty fill succeeds even with the cursor past the end, where the sum alone would
          // say no.
          bool const whole = size == 0 || expected.pos + static_cast<long long>(size) <= static_cast<long long>(bytes.size());
          ASSERT_EQ(stream.fill(buffer.data(), size), whole) << "step " << step;
          // The model moves only when the fill succeeded; otherwise both cursors have to stay
          // where they were.
          if (whole) {
            ASSERT_EQ(buffer, expected.read(size));
          }
        } else if (op == 4) {
          // Detaching at a random point must be invisible: the next operations are compared as if
          // nothing had happened.
          ASSERT_TRUE(stream.detachFromRead(nullptr));
          ASSERT_TRUE(stream.reattachToRead(nullptr));
        } else {
          ASSERT_EQ(stream.rseek(0, eStreamCurrent), expected.pos);
        }
      }
    }
  }
}

TEST(CachedDataReadStream, SeededScriptsOverMemory) {
  std::string const bytes = scratch::Pattern(5000);
  RunReadScripts([&] { return new MemoryStream(bytes); }, bytes);
}

// The same scripts over a real file, where the operating system decides which seeks are refused.
TEST(CachedDataReadStream, SeededScriptsOverAFile) {
  scratch::Directory dir;
  std::string const bytes = scratch::Pattern(5000, 3);
  scratch::WriteFile(dir.path("f"), bytes);
  std::wstring const path = dir.wpath("f");
  RunReadScripts([&] { return new io::FileDataReadStream(path.c_str(), 0); }, bytes);
}

// Seeks that the platform refuses (before the start, past the largest
// offset) must leave the decorator where the plain file stream stays, with
// its unread bytes still to come.
TEST(CachedDataReadStream, RefusedSeeksKeepTheUnreadBytes) {
  scratch::Directory dir;
  scratch::WriteFile(dir.path("f"), "0123456789");
  std::wstring const path = dir.wpath("f");
  struct Case {
    long long offset;
    io::teStreamPosition origin;
  };
  // After three bytes the cursor is at 3, so LLONG_MAX - 2 from there exceeds the range by one and
  // must not be added blindly. LLONG_MAX - 7 still fits in the type, and there the file has the
  // last word.
  std::vector<Case> const cases = {{LLONG_MAX, eStreamCurrent}, {LLONG_MAX - 2, eStreamCurrent},
                                   {LLONG_MAX - 7, eStreamCurrent}, {LLONG_MAX, eStreamBegin},
                                   {-20, eStreamEnd}, {LLONG_MAX, eStreamEnd}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
    io::FileDataReadStream raw(path.c_str(), 0);
    ASSERT_TRUE(raw.openForRead());
    // A plain stream is brought to the same position and serves as the reference for both the
    // seek's answer and the bytes that follow.
    EXPECT_EQ(Read(raw, 3), "012");
    CachedDataReadStream stream(new io::FileDataReadStream(path.c_str(), 0), 4);
    ASSERT_TRUE(stream.openForRead());
    EXPECT_EQ(Read(stream, 3), "012");
    EXPECT_EQ(stream.rseek(c.offset, c.origin), raw.rseek(c.offset, c.origin));
    EXPECT_EQ(Read(stream, 2), Read(raw, 2));
  }
}

// The inner stream is on the heap and handed over with the true argument, so it is not deleted
// here. Tests that keep theirs on the stack pass false.
struct Writer {
  explicit Writer(unsigned long capacity) : inner(new MemoryStream), stream(inner, capacity, true) {
    EXPECT_TRUE(stream.openForWrite());
    inner->resetCounts();
  }
  void write(std::string const& bytes) { EXPECT_EQ(stream.write(bytes.data(), bytes.size()), bytes.size()); }
  MemoryStream* inner;
  CachedDataWriteStream stream;
};

TEST(CachedDataWriteStream, SmallWritesCollectAndWholeBlocksGoStraight) {
  Writer w(4);
  w.write("abc");
  EXPECT_EQ(w.inner->writes, 0);
  // The d completes the block, so abcd is written and e waits. The reported position is 5, because
  // it includes bytes the inner stream has not seen yet.
  w.write("de");
  EXPECT_EQ(w.inner->writeSizes, (std::vector<unsigned long>{4}));
  EXPECT_EQ(w.inner->file.data, "abcd");
  EXPECT_EQ(w.stream.wseek(0, eStreamCurrent), 5);
  EXPECT_TRUE(w.stream.closeForWrite());
  EXPECT_EQ(w.inner->file.data, "abcde");

  Writer big(4);
  // Nine bytes go out as two writes of one block each, not as one of 8, and the ninth stays
  // pending until the close.
  big.write("123456789");
  EXPECT_EQ(big.inner->writeSizes, (std::vector<unsigned long>{4, 4}));
  EXPECT_EQ(big.inner->file.data, "12345678");
  EXPECT_EQ(big.stream.write("", 0), 0u);
  EXPECT_TRUE(big.stream.closeForWrite());
  EXPECT_EQ(big.inner->file.data, "123456789");
}

TEST(CachedDataWriteStream, SeekBackIntoPendingBytesLosesNothing) {
  Writer w(4);
  w.write("abc");
  // The target lies in the pending bytes, so only the cursor moves and nothing is written. The X
  // replaces the b, and the close must still write all three bytes, not just the two before the
  // cursor.
  EXPECT_EQ(w.stream.wseek(1, eStreamBegin), 1);
  w.write("X");
  EXPECT_EQ(w.stream.wseek(0, eStreamCurrent), 2);
  EXPECT_EQ(w.inner->writes, 0);
  EXPECT_TRUE(w.stream.closeForWrite());
  EXPECT_EQ(w.inner->file.data, "aXc");

  // A flush with the cursor inside the pending bytes leaves the inner
  // stream at the caller's position.
  Writer v(4);
  v.write("abc");
  // Overwriting starts at 0: 1234 replaces abc and fills the block, which is written, and 5 stays
  // pending. If the block went out at the wrong place, the final content would differ from 12345.
  EXPECT_EQ(v.stream.wseek(-3, eStreamCurrent), 0);
  v.write("12345");
  EXPECT_EQ(v.stream.wseek(0, eStreamCurrent), 5);
  EXPECT_EQ(v.stream.wseek(-10, eStreamCurrent), 5);  // refused
  EXPECT_TRUE(v.stream.closeForWrite());
  EXPECT_EQ(v.inner->file.data, "12345");
}

TEST(CachedDataWriteStream, CommitDoesNotFlush) {
  Writer w(4);
  EXPECT_TRUE(w.stream.commit("ab", 2));
  EXPECT_EQ(w.inner->file.data, "");
  EXPECT_TRUE(w.stream.availableToWrite());
  // The position from the end depends on the length, so the two pending bytes have to reach the
  // inner stream before it is asked.
  EXPECT_EQ(w.stream.wseek(0, eStreamEnd), 2);  // a seek outside flushes
  EXPECT_EQ(w.inner->file.data, "ab");
}

TEST(CachedDataWriteStream, OpenAndCloseEdges) {
  MemoryStream inner;
  {
    // Closing a stream that was never opened succeeds without touching the inner one.
    CachedDataWriteStream never(&inner, 4, false);
    EXPECT_TRUE(never.closeForWrite());
    EXPECT_EQ(inner.closes, 0);
    CachedDataWriteStream zero(&inner, 0, false);
    // A buffer without room could never take a byte. The refusal comes before the inner stream is
    // opened.
    EXPECT_FALSE(zero.openForWrite());  // refused instead of looping
    EXPECT_EQ(inner.opens, 0);
    inner.openable = false;
    CachedDataWriteStream closed(&inner, 4, false);
    EXPECT_FALSE(closed.openForWrite());
    inner.openable = true;
  }
  inner.resetCounts();
  CachedDataWriteStream stream(&inner, 4, false);
  ASSERT_TRUE(stream.openForWrite());
  ASSERT_TRUE(stream.openForWrite());
  // The second open finds the stream open already and is not passed on.
  EXPECT_EQ(inner.opens, 1);
  stream.write("xy", 2);
  inner.closeAnswer = false;
  EXPECT_FALSE(stream.closeForWrite());  // the inner stream's answer
  EXPECT_EQ(inner.file.data, "xy");
  // The inner stream would still answer false, so this true comes from the decorator alone: after
  // the first close it no longer counts as open, whatever the inner answer was.
  EXPECT_TRUE(stream.closeForWrite());
}

TEST(CachedDataWriteStream, AllocationFailureThrowsAMemoryException) {
  MemoryStream inner;
  // No machine can supply 2 to the power of 62 bytes, so the allocation fails reliably. The shift
  // needs a 64-bit unsigned long.
  CachedDataWriteStream stream(&inner, 1ul << 62, false);
  try {
    stream.openForWrite();
    FAIL() << "no exception";
  } catch (MemoryException const& e) {
    EXPECT_STREQ(e.message(), L"Memory allocation failed");
    EXPECT_STREQ(e.function(), "openForWrite");
    EXPECT_STREQ(e.file(), "src/core/io/infrastructure/CachedDataWriteStream");
  }
  // The inner stream is opened before the buffer is allocated, and the failure leaves it open.
  EXPECT_TRUE(inner.isOpen);
}

TEST(CachedDataWriteStream, PartialInnerWritesAreOfferedAgain) {
  Writer w(4);
  // A block of 4 is taken as 3 and then 1, so the remainder has to be offered until it is gone.
  w.inner->takePerWrite = 3;
  w.write("0123456789");
  EXPECT_TRUE(w.stream.closeForWrite());
  EXPECT_EQ(w.inner->file.data, "0123456789");
  Writer stuck(4);
  // A stream that takes nothing would keep that loop running forever, so an answer of 0 is treated
  // as an error.
  stuck.inner->takePerWrite = 0;
  EXPECT_THROW(stuck.stream.write("0123456789", 10), IOException);
}

TEST(CachedDataWriteStream, ARetriedFlushNeverWritesAByteTwice) {
  Writer w(8);
  w.write("ABCDE");
  w.inner->takePerWrite = 3;
  w.inner->failOnWrite = 2;  // takes ABC, then fails
  // The flush gets ABC out before it throws. Those bytes must leave the buffer at once, with only
  // DE still pending, and the stream must stay open for another try.
  EXPECT_THROW(w.stream.closeForWrite(), IOException);
  EXPECT_EQ(w.inner->file.data, "ABC");
  w.inner->failOnWrite = 0;
  // Writes only DE. Starting over from the beginning of the buffer would give ABCABCDE.
  EXPECT_TRUE(w.stream.closeForWrite());
  EXPECT_EQ(w.inner->file.data, "ABCDE");
}

// Destruction does the work of a close: it flushes, then closes the inner stream. An exception
// leaving a destructor would end the program, so failures have to stay inside.
TEST(CachedDataWriteStream, DestructionWritesTheRestAndSwallowsFailures) {
  MemoryStream inner;
  {
    CachedDataWriteStream stream(&inner, 16, false);
    ASSERT_TRUE(stream.openForWrite());
    stream.write("tail", 4);
  }
  EXPECT_EQ(inner.file.data, "tail");
  EXPECT_FALSE(inner.isOpen);
  MemoryStream failing;
  failing.failOnWrite = 1;
  EXPECT_NO_THROW({
    CachedDataWriteStream stream(&failing, 16, false);
    ASSERT_TRUE(stream.openForWrite());
    stream.write("lost", 4);
  });
  // An inner close that throws, after a good or a failed flush, stays in
  // the destructor too.
  for (int failOnWrite : {0, 1}) {
    MemoryStream closing;
    closing.failOnWrite = failOnWrite;
    EXPECT_NO_THROW({
      CachedDataWriteStream stream(&closing, 16, false);
      ASSERT_TRUE(stream.openForWrite());
      stream.write("data", 4);
      closing.throwOnClose = true;
    });
    // With a good flush the bytes are there although the close threw afterwards; when the first
    // write fails, nothing was stored.
    EXPECT_EQ(closing.file.data, failOnWrite == 0 ? "data" : "");
  }
}

TEST(CachedDataReadStream, DestructionSwallowsAThrowingInnerClose) {
  EXPECT_NO_THROW({
    MemoryStream* inner = new MemoryStream("abc");
    CachedDataReadStream stream(inner, 4);
    ASSERT_TRUE(stream.openForRead());
    inner->throwOnClose = true;
  });
}

// Random writes and seeks (back into the buffer, past the end, refused),
// checked against the model; the inner stream's bytes must equal the model
// after the close.
template <typename MakeInner, typename Contents>
void RunWriteScripts(MakeInner makeInner, Contents contents) {
  // The same scheme as for reading, but here the stored bytes are also compared at the end, which
  // shows misplaced writes that no position could reveal.
  for (unsigned seed : {11u, 12u, 13u, 77u}) {
    for (unsigned long capacity : {1ul, 4ul, 7ul, 256ul}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " capacity " << capacity);
      std::mt19937 random(seed);
      model::File expected;
      // Not owned by the stream, because its contents are examined after the stream is gone. It is
      // deleted at the end of each round.
      auto* inner = makeInner();
      {
        CachedDataWriteStream stream(inner, capacity, false);
        ASSERT_TRUE(stream.openForWrite());
        for (int step = 0; step < 300; ++step) {
          unsigned const op = random() % 4;
          // Up to three times the capacity plus 2, so one write can fill the rest of the buffer,
          // pass whole blocks on and leave a remainder.
          unsigned long const size = random() % (3 * capacity + 3);
          if (op <= 1) {
            std::string const bytes = scratch::Pattern(size, random());
            ASSERT_EQ(stream.write(bytes.data(), size), size);
            expected.write(bytes);
          } else if (op == 2) {
            long long const offset = static_cast<long long>(random() % 600) - 300;
            auto const origin = static_cast<io::teStreamPosition>(random() % 3);
            // Seeks from the start are shifted to 0 to 599, so they never go before it. The
            // relative ones keep -300 to 299 and can be refused.
            long long const target = origin == eStreamBegin ? offset + 300 : offset;
            ASSERT_EQ(stream.wseek(target, origin), expected.seek(target, origin)) << "step " << step;
          } else {
            // A seek by 0 only asks for the position, which has to include the pending bytes.
            ASSERT_EQ(stream.wfind(0, eStreamCurrent), expected.pos) << "step " << step;
          }
        }
        // The comparison below needs the pending bytes written, and the answer of this close would
        // be lost if it were left to the destructor.
        ASSERT_TRUE(stream.closeForWrite());
      }
      EXPECT_TRUE(contents(inner) == expected.data);
      delete inner;
    }
  }
}

// The cursor is at 3, so the first two offsets overflow when added to it. The stream has to answer
// like a plain file stream, and the d written next shows that the cursor did not move.
TEST(CachedDataWriteStream, RelativeSeeksPastTheLargestOffsetAreRefused) {
  scratch::Directory dir;
  for (long long offset : {LLONG_MAX, LLONG_MAX - 2, LLONG_MAX - 7}) {
    SCOPED_TRACE(offset);
    io::FileDataWriteStream raw(dir.wpath("raw").c_str(), 0);
    ASSERT_TRUE(raw.openForWrite());
    ASSERT_EQ(raw.write("abc", 3), 3u);
    CachedDataWriteStream stream(new io::FileDataWriteStream(dir.wpath("f").c_str(), 0), 8, true);
    ASSERT_TRUE(stream.openForWrite());
    ASSERT_EQ(stream.write("abc", 3), 3u);
    EXPECT_EQ(stream.wseek(offset, eStreamCurrent), raw.wseek(offset, eStreamCurrent));
    ASSERT_EQ(stream.write("d", 1), 1u);
    ASSERT_TRUE(stream.closeForWrite());
    EXPECT_EQ(scratch::ReadFile(dir.path("f")), "abcd");
  }
}

TEST(CachedDataWriteStream, SeededScriptsOverMemory) {
  RunWriteScripts([] { return new MemoryStream; }, [](MemoryStream* m) { return m->file.data; });
}

TEST(CachedDataWriteStream, SeededScriptsOverAFile) {
  scratch::Directory dir;
  std::wstring const path = dir.wpath("f");
  // The content is read from disk and not from the stream object, so it shows what really arrived
  // in the file.
  RunWriteScripts([&] { return new io::FileDataWriteStream(path.c_str(), 0); },
                  [&](io::FileDataWriteStream*) { return scratch::ReadFile(dir.path("f")); });
}

}  // namespace
