/*
 * Checks the file-backed read, write and read-write streams against real files in a scratch
 * directory. Most tests drive a stream and then read the file back by a separate route, so they
 * see what has reached the system and not what still sits in a buffer. Limits that could end or
 * hang the test, a full disk and a pipe without a writer, run through helpers that answer an exit
 * code. The detach protocol is shared by two stream classes through one template, and the last
 * test plays random scripts on a stream and a model side by side.
 */
#include <znk/exception/Exception.h>
#include <znk/io/FileDataReadStream.h>
#include <znk/io/FileDataStream.h>
#include <znk/io/FileDataWriteStream.h>

#include "../../io/infrastructure/StreamModel.h"
#include "Scratch.h"

#include <gtest/gtest.h>

#include <random>

using namespace quembral::platform::core;
using io::eStreamBegin;
using io::eStreamCurrent;
using io::eStreamEnd;
using io::FileDataReadStream;
using io::FileDataStream;
using io::FileDataWriteStream;
using scratch::Directory;

namespace {

class FileStreamTest : public ::testing::Test {
 protected:
  // The string is cut to the count the stream answers, so a short read compares as a shorter
  // string and a read at the end as an empty one.
  std::string read(io::IDataReader& stream, unsigned long size) {
    std::string out(size, '\0');
    out.resize(stream.read(out.data(), size));
    return out;
  }
  // A short write is reported as a failure here but does not stop the test.
  void write(io::IDataWriter& stream, std::string const& bytes) {
    EXPECT_EQ(stream.write(bytes.data(), bytes.size()), bytes.size());
  }

  Directory dir;
};

TEST_F(FileStreamTest, ReaderMeetsTheEndOnlyByReadingPastIt) {
  scratch::WriteFile(dir.path("f"), "0123456789");
  FileDataReadStream stream(dir.wpath("f").c_str(), 0);
  EXPECT_FALSE(stream.availableToRead());  // nothing opened at construction
  ASSERT_TRUE(stream.openForRead());
  ASSERT_TRUE(stream.openForRead());  // already open: no change
  // Ten bytes asked for and ten delivered: the end has not been met yet. Only the next read, which
  // gets nothing, makes the stream unavailable.
  EXPECT_EQ(read(stream, 10), "0123456789");
  EXPECT_TRUE(stream.availableToRead());
  EXPECT_EQ(read(stream, 10), "");
  EXPECT_FALSE(stream.availableToRead());
  // Any successful seek, even to the end, revives it.
  EXPECT_EQ(stream.rseek(0, eStreamEnd), 10);
  EXPECT_TRUE(stream.availableToRead());

  // The file has 10 bytes, so 3 before the end is position 7 and a read of 100 gets the last
  // three.
  EXPECT_EQ(stream.rseek(-3, eStreamEnd), 7);
  EXPECT_EQ(read(stream, 100), "789");
  EXPECT_EQ(read(stream, 100), "");
  EXPECT_EQ(stream.rseek(2, eStreamBegin), 2);
  EXPECT_EQ(stream.rseek(-1, eStreamBegin), 2);  // refused: unchanged
  // From position 2 this would land at -3, so it is refused as well and answers the position that
  // still holds.
  EXPECT_EQ(stream.rseek(-5, eStreamCurrent), 2);
  // Counted from the unchanged position: 2 + 3 = 5.
  EXPECT_EQ(stream.rfind(3, eStreamCurrent), 5);
  EXPECT_EQ(stream.rseek(20, eStreamBegin), 20);  // past the end is allowed
  EXPECT_EQ(read(stream, 4), "");
  EXPECT_TRUE(stream.closeForRead());
  EXPECT_FALSE(stream.availableToRead());
}

TEST_F(FileStreamTest, OpeningFailsQuietlyAndClosingTwiceIsFine) {
  FileDataReadStream reader(dir.wpath("missing").c_str(), 0);
  EXPECT_FALSE(reader.openForRead());
  EXPECT_FALSE(reader.availableToRead());
  // Closing a stream whose open failed succeeds, so callers need not track whether it ever opened.
  EXPECT_TRUE(reader.closeForRead());
  FileDataWriteStream writer(dir.wpath("no/such/dir").c_str(), 0);
  EXPECT_FALSE(writer.openForWrite());
  EXPECT_FALSE(writer.availableToWrite());
  EXPECT_TRUE(writer.closeForWrite());
  FileDataStream both(dir.wpath("missing").c_str(), L"rb+", 0);
  EXPECT_FALSE(both.open());
  // "rb+" needs an existing file and must not leave a new one behind.
  EXPECT_FALSE(scratch::FileExists(dir.path("missing")));
  EXPECT_TRUE(both.close());
  EXPECT_TRUE(both.closeForWrite());
}

// "rb+" keeps the content and "wb+" empties it. The other modes, a null one included, are refused,
// and a refusal must leave the file as it was.
TEST_F(FileStreamTest, ReadWriteModes) {
  scratch::WriteFile(dir.path("f"), "old content");
  struct Case {
    wchar_t const* mode;
    bool opens;
    char const* contentAfterOpen;
  };
  Case const cases[] = {{L"rb+", true, "old content"}, {L"wb+", true, ""}, {L"ab", false, "old content"},
                        {L"rb", false, "old content"}, {nullptr, false, "old content"}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.mode ? c.mode : L"(null)");
    // Written afresh for each case, as the "wb+" case empties the file.
    scratch::WriteFile(dir.path("f"), "old content");
    FileDataStream stream(dir.wpath("f").c_str(), c.mode, 0);
    EXPECT_EQ(stream.open(), c.opens);
    // Once open, either direction's open answers true; after a refused mode they fail just as open
    // does.
    EXPECT_EQ(stream.openForRead(), c.opens);
    EXPECT_EQ(stream.openForWrite(), c.opens);
    stream.close();
    EXPECT_EQ(scratch::ReadFile(dir.path("f")), c.contentAfterOpen);
  }
  FileDataStream created(dir.wpath("new").c_str(), L"wb+", 0);
  EXPECT_TRUE(created.open());
  EXPECT_TRUE(scratch::FileExists(dir.path("new")));
}

TEST_F(FileStreamTest, WriterEmptiesOnOpenAndCommitsToTheFile) {
  scratch::WriteFile(dir.path("f"), "previous bytes");
  FileDataWriteStream stream(dir.wpath("f").c_str(), 123);
  EXPECT_EQ(scratch::ReadFile(dir.path("f")), "previous bytes");  // nothing opened yet
  ASSERT_TRUE(stream.openForWrite());
  EXPECT_EQ(scratch::ReadFile(dir.path("f")), "");
  EXPECT_TRUE(stream.availableToWrite());
  write(stream, "abc");
  // commit appends its own bytes and flushes, so the earlier "abc" arrives in the file with them
  // while the stream is still open.
  EXPECT_TRUE(stream.commit("de", 2));
  EXPECT_EQ(scratch::ReadFile(dir.path("f")), "abcde");  // pushed to the system
  // The seek puts X over the b of "abcde", which gives "aXcde" at the end.
  EXPECT_EQ(stream.wseek(1, eStreamBegin), 1);
  write(stream, "X");
  EXPECT_EQ(stream.wfind(0, eStreamEnd), 5);
  // 5 - 9 is below zero, so the move is refused and the position stays at 5.
  EXPECT_EQ(stream.wseek(-9, eStreamCurrent), 5);
  EXPECT_TRUE(stream.closeForWrite());
  EXPECT_EQ(scratch::ReadFile(dir.path("f")), "aXcde");
}

TEST_F(FileStreamTest, ReadWriteStreamSharesOnePositionAndTruncates) {
  FileDataStream stream(dir.wpath("f").c_str(), L"wb+", 0);
  ASSERT_TRUE(stream.open());
  write(stream, "0123456789");
  EXPECT_EQ(stream.rseek(4, eStreamBegin), 4);
  // Truncation cuts at the current position: after the seek to 4 the first four bytes remain and
  // the position does not move.
  EXPECT_TRUE(stream.truncate());
  EXPECT_EQ(stream.wseek(0, eStreamCurrent), 4);
  EXPECT_EQ(scratch::ReadFile(dir.path("f")), "0123");
  EXPECT_EQ(stream.rseek(1, eStreamBegin), 1);
  EXPECT_EQ(read(stream, 2), "12");
  // Reading two bytes from position 1 leaves the shared position at 3. This seek by zero also
  // stands between the read and the write, which the platform requires on a change of direction.
  EXPECT_EQ(stream.wseek(0, eStreamCurrent), 3);
  write(stream, "Z");
  // A commit of zero bytes adds nothing but still flushes the Z written before it.
  EXPECT_TRUE(stream.commit("", 0));
  EXPECT_EQ(scratch::ReadFile(dir.path("f")), "012Z");
  // Either direction's close ends both.
  EXPECT_TRUE(stream.closeForWrite());
  EXPECT_FALSE(stream.availableToRead());
  EXPECT_FALSE(stream.availableToWrite());
  EXPECT_FALSE(stream.truncate());
}

// Callers that hold only the read-write interface, or only its writer
// base, reach the one file and its one position.
TEST_F(FileStreamTest, EveryOperationThroughEitherInterface) {
  FileDataStream stream(dir.wpath("f").c_str(), L"wb+", 0);
  io::IDataStream* both = &stream;
  io::IDataWriteStream* writer = &stream;
  ASSERT_TRUE(both->open());
  EXPECT_EQ(writer->write("abcdef", 6), 6u);
  // XY replaces the bytes at 2 and 3, so "abcdef" becomes "abXYef" and the writer's view of the
  // position is 4.
  EXPECT_EQ(both->wseek(2, eStreamBegin), 2);
  EXPECT_EQ(both->write("XY", 2), 2u);
  EXPECT_EQ(writer->wfind(0, eStreamCurrent), 4);
  // Going back to the start also makes the change from writing to reading legal.
  EXPECT_EQ(both->rseek(0, eStreamBegin), 0);
  EXPECT_EQ(read(*both, 10), "abXYef");
  EXPECT_TRUE(writer->availableToWrite());
  EXPECT_TRUE(writer->closeForWrite());
  EXPECT_FALSE(both->availableToRead());
  EXPECT_TRUE(writer->openForWrite());  // "wb+" again: emptied
  EXPECT_TRUE(both->close());
  EXPECT_EQ(scratch::ReadFile(dir.path("f")), "");
}

TEST_F(FileStreamTest, FailuresThrowWithTheirFixedTexts) {
  ASSERT_EQ(::mkdir(dir.path("folder").c_str(), 0700), 0);
  struct Outcome {
    std::wstring message;
    std::string function, file;
  };
  // Turns an exception into values that can be compared. If nothing is thrown, the placeholder
  // message makes the next comparison fail instead of passing unnoticed.
  auto capture = [](auto&& action) {
    try {
      action();
    } catch (Exception const& e) {
      return Outcome{e.message(), e.function(), e.file()};
    }
    return Outcome{L"(nothing thrown)", "", ""};
  };
  char buffer[16];
  // Reading a directory sets the file's error indicator.
  FileDataReadStream reader(dir.wpath("folder").c_str(), 0);
  // The open itself succeeds on a directory; only the read fails.
  ASSERT_TRUE(reader.openForRead());
  Outcome o = capture([&] { reader.read(buffer, sizeof buffer); });
  EXPECT_EQ(o.message, L"File read error");
  EXPECT_EQ(o.function, "read");
  EXPECT_EQ(o.file, "src/core/ansi/infrastructure/FileDataReadStream");
  EXPECT_THROW(reader.read(buffer, 1), IOException);  // the indicator stays set

  FileDataStream both(dir.wpath("folder").c_str(), L"rb+", 0);
  EXPECT_FALSE(both.open());  // a directory cannot be opened for update
  scratch::WriteFile(dir.path("f"), "abc");
  FileDataStream update(dir.wpath("f").c_str(), L"rb+", 0);
  ASSERT_TRUE(update.open());
  // fill is refused even though the file is open and has enough bytes for the request.
  o = capture([&] { update.fill(buffer, 1); });
  EXPECT_EQ(o.message, L"FileDataStream::fill is not implemented");
  EXPECT_EQ(o.function, "fill");
  EXPECT_EQ(o.file, "src/core/ansi/infrastructure/FileDataStream");
  EXPECT_THROW(update.fill(buffer, 1), NotImplementedException);

  scratch::WriteFile(dir.path("g"), "abc");
  FileDataReadStream plain(dir.wpath("g").c_str(), 0);
  ASSERT_TRUE(plain.openForRead());
  o = capture([&] { plain.fill(buffer, 1); });
  EXPECT_EQ(o.message, L"FileDataReadStream::fill is not implemented");
  EXPECT_EQ(o.file, "src/core/ansi/infrastructure/FileDataReadStream");
}

// Exit code bits of the child: 1 write threw "File write error" with the
// writer's source, 2 the failed flush answered false, 4 the read-write
// stream threw too, 8 and 16 its commit and truncate answered false when
// their flush failed.
TEST_F(FileStreamTest, FullDiskThrowsOnWriteAndFailsTheFlush) {
  // One MiB against a limit of 64 KiB: far more than the file may hold, so the write itself has to
  // fail.
  std::string const big(1 << 20, 'b');
  std::wstring const a = dir.wpath("a");
  std::wstring const b = dir.wpath("b");
  std::wstring const c = dir.wpath("c");
  std::wstring const commitPath = dir.wpath("d");
  std::wstring const truncatePath = dir.wpath("e");
  int const code = scratch::WithFileSizeLimit(64 * 1024, [&] {
    int bits = 0;
    FileDataWriteStream writer(a.c_str(), 0);
    // 64 lies outside the five result bits, so a failed open cannot be taken for a passed check.
    if (!writer.openForWrite()) return 64;
    try {
      writer.write(big.data(), big.size());
    } catch (IOException const& e) {
      if (std::wstring(e.message()) == L"File write error" &&
          std::string(e.file()) == "src/core/ansi/infrastructure/FileDataWriteStream")
        bits |= 1;
    }
    FileDataWriteStream small(b.c_str(), 0);
    if (!small.openForWrite()) return 64;
    // The position is 65536 - 10 = 65526, so 100 bytes would end 90 past the limit.
    small.wseek(64 * 1024 - 10, eStreamBegin);
    // 100 bytes fit the platform buffer, so only the flush can fail.
    if (!small.commit(big.data(), 100)) bits |= 2;
    FileDataStream both(c.c_str(), L"wb+", 0);
    if (!both.open()) return 64;
    try {
      both.write(big.data(), big.size());
    } catch (IOException const& e) {
      if (std::string(e.file()) == "src/core/ansi/infrastructure/FileDataStream") bits |= 4;
    }
    FileDataStream committing(commitPath.c_str(), L"wb+", 0);
    if (!committing.open()) return 64;
    committing.wseek(64 * 1024 - 10, eStreamBegin);
    if (!committing.commit(big.data(), 100)) bits |= 8;
    FileDataStream truncating(truncatePath.c_str(), L"wb+", 0);
    if (!truncating.open()) return 64;
    truncating.wseek(64 * 1024 - 10, eStreamBegin);
    // These bytes stay in the buffer, so the failure shows up only when truncate flushes them.
    truncating.write(big.data(), 100);
    if (!truncating.truncate()) bits |= 16;
    return bits;
  });
  // 1 + 2 + 4 + 8 + 16: all five checks held.
  EXPECT_EQ(code, 31);
}

TEST_F(FileStreamTest, LockOnOpenTakesASharedLockOnEveryOpen) {
  scratch::WriteFile(dir.path("f"), "locked data");
  std::wstring const f = dir.wpath("f");
  FileDataReadStream first(f.c_str(), 0);
  FileDataReadStream second(f.c_str(), 0);
  first.lockOnOpen();
  second.lockOnOpen();
  {
    // While this lock is held the shared lock cannot be taken, and the open must fail at once and
    // leave the stream closed.
    scratch::LockHolder writer(dir.path("f"), true);
    ASSERT_TRUE(writer.held());
    EXPECT_FALSE(first.openForRead());
    EXPECT_FALSE(first.availableToRead());
  }
  ASSERT_TRUE(first.openForRead());
  ASSERT_TRUE(second.openForRead());  // shared locks coexist
  {
    // Two readers hold shared locks now, so the exclusive one is not granted.
    scratch::LockHolder writer(dir.path("f"), true);
    EXPECT_FALSE(writer.held());
  }
  EXPECT_EQ(read(first, 6), "locked");
  ASSERT_TRUE(first.detachFromRead(nullptr));  // the detach gives the lock up
  // Both readers have to let go, one by detaching and one by closing, before the next holder can
  // succeed.
  ASSERT_TRUE(second.closeForRead());
  {
    scratch::LockHolder writer(dir.path("f"), true);
    EXPECT_TRUE(writer.held());
    EXPECT_FALSE(first.reattachToRead(nullptr));  // the reopen locks again
  }
  // The failed attempt did not lose the saved position: reading goes on at 6, right after
  // "locked".
  ASSERT_TRUE(first.reattachToRead(nullptr));
  EXPECT_EQ(read(first, 5), " data");
  // An unlocked reader ignores others' locks.
  scratch::LockHolder writer(dir.path("f"), true);
  FileDataReadStream unlocked(f.c_str(), 0);
  EXPECT_FALSE(writer.held());  // first still holds its shared lock
  EXPECT_TRUE(unlocked.openForRead());
}

// The lock must be held through the open file that is read, not through a
// second open of the name, which may meet another file by then.
TEST_F(FileStreamTest, LockOnOpenLocksTheFileThatIsRead) {
  scratch::WriteFile(dir.path("f"), "locked data");
  FileDataReadStream stream(dir.wpath("f").c_str(), 0);
  stream.lockOnOpen();
  ASSERT_TRUE(stream.openForRead());
  EXPECT_EQ(read(stream, 6), "locked");
  ASSERT_TRUE(stream.detachFromRead(nullptr));
  // A detached stream keeps no descriptor on the file, neither for reading nor for the lock.
  EXPECT_TRUE(scratch::DescriptorsUnder(dir.root()).empty());
  ASSERT_TRUE(stream.reattachToRead(nullptr));
  EXPECT_EQ(read(stream, 5), " data");
  auto const open = scratch::DescriptorsUnder(dir.root());
  // Guards the loop below, which would pass on an empty list.
  EXPECT_FALSE(open.empty());
  for (auto const& d : open) EXPECT_TRUE(d.locked) << d.fd << " " << d.target;
  ASSERT_TRUE(stream.closeForRead());

  // Through its owner's descriptor a stream reads and locks that file, even
  // once the file's name is gone.
  int const owner = ::open(dir.path("f").c_str(), O_RDONLY | O_CLOEXEC);
  // Nothing is called "f" any more, so an open by name would fail; the stream has to go through
  // the owner's descriptor.
  ASSERT_EQ(::rename(dir.path("f").c_str(), dir.path("moved").c_str()), 0);
  FileDataReadStream through(dir.wpath("f").c_str(), 0);
  through._readThrough(owner);
  through.lockOnOpen();
  ASSERT_TRUE(through.openForRead());
  EXPECT_EQ(read(through, 6), "locked");
  for (auto const& d : scratch::DescriptorsUnder(dir.root())) EXPECT_TRUE(d.locked) << d.fd << " " << d.target;
  // The owner's descriptor is closed separately afterwards.
  ASSERT_TRUE(through.closeForRead());
  ::close(owner);

  ASSERT_EQ(::mkfifo(dir.path("pipe").c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears. The time limit keeps such a
  // wait from hanging the test; the expected answer is a prompt refusal.
  int const code = scratch::WithinSeconds(3, [&] {
    FileDataReadStream fifo(dir.wpath("pipe").c_str(), 0);
    fifo.lockOnOpen();
    return fifo.openForRead() ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
}

// Runs the detach and reattach steps on a stream that has not been opened yet. The file at path
// must hold scratch::Pattern(3000), as the bytes read are compared with it.
template <typename Stream>
void CheckDetachProtocol(Stream& stream, std::string const& path) {
  std::string const bytes = scratch::Pattern(3000);
  std::string out(500, '\0');
  // Reattach without a detach opens at the start.
  ASSERT_TRUE(stream.reattachToRead(nullptr));
  ASSERT_EQ(stream.read(out.data(), 10), 10u);
  EXPECT_EQ(out.substr(0, 10), bytes.substr(0, 10));
  // This is the position that has to survive the detach, the refused reattach and the accepted
  // one.
  EXPECT_EQ(stream.rseek(1000, eStreamBegin), 1000);

  model::RecordingAttachment refusing;
  refusing.allowDetach = false;
  // An attachment that says no is still told the outcome, and the stream stays open and readable.
  EXPECT_FALSE(stream.detachFromRead(&refusing));
  EXPECT_EQ(refusing.calls, "beforeDetach;afterDetach(false);");
  EXPECT_TRUE(stream.availableToRead());

  model::RecordingAttachment agreeing;
  EXPECT_TRUE(stream.detachFromRead(&agreeing));
  EXPECT_FALSE(stream.availableToRead());
  // The file may change hands while detached.
  EXPECT_EQ(scratch::ReadFile(path), bytes);
  // The recorder appends to calls, so the entries of the refused detach are cleared before the
  // reattach is checked.
  refusing.calls.clear();
  refusing.allowReattach = false;
  // A refused reattach leaves the stream detached with its position kept, so it can be tried
  // again.
  EXPECT_FALSE(stream.reattachToRead(&refusing));
  EXPECT_EQ(refusing.calls, "beforeReattach;afterReattach(false);");
  EXPECT_FALSE(stream.availableToRead());
  EXPECT_TRUE(stream.reattachToRead(&agreeing));
  // This recorder was not cleared, so it shows both halves of the protocol in order.
  EXPECT_EQ(agreeing.calls, "beforeDetach;afterDetach(true);beforeReattach;afterReattach(true);");
  ASSERT_EQ(stream.read(out.data(), 500), 500u);
  // Reading resumes at the saved 1000, not at the start or at the 10 bytes read first.
  EXPECT_EQ(out, bytes.substr(1000, 500));
  // Another open after a detach starts afresh, without the saved position.
  EXPECT_TRUE(stream.detachFromRead(nullptr));
  EXPECT_TRUE(stream.openForRead());
  EXPECT_EQ(stream.rseek(0, eStreamCurrent), 0);
}

TEST_F(FileStreamTest, DetachAndReattachKeepThePosition) {
  std::string const bytes = scratch::Pattern(3000);
  scratch::WriteFile(dir.path("r"), bytes);
  FileDataReadStream reader(dir.wpath("r").c_str(), 0);
  // The read-only and the "rb+" stream each get their own file with the same content.
  CheckDetachProtocol(reader, dir.path("r"));
  scratch::WriteFile(dir.path("u"), bytes);
  FileDataStream update(dir.wpath("u").c_str(), L"rb+", 0);
  CheckDetachProtocol(update, dir.path("u"));
}

TEST_F(FileStreamTest, ReattachOfACreatingStreamKeepsTheFile) {
  FileDataStream stream(dir.wpath("f").c_str(), L"wb+", 0);
  ASSERT_TRUE(stream.open());
  write(stream, "0123456789");
  stream.rseek(6, eStreamBegin);
  ASSERT_TRUE(stream.detachFromRead(nullptr));
  // Opening with "wb+" again would empty the file, so a reattach must open it in a way that keeps
  // the bytes.
  ASSERT_TRUE(stream.reattachToRead(nullptr));
  // Position 6 was saved, and four of the ten bytes follow it.
  EXPECT_EQ(read(stream, 10), "6789");
  EXPECT_EQ(scratch::ReadFile(dir.path("f")), "0123456789");
  // A plain reopen still means what "wb+" says.
  stream.close();
  ASSERT_TRUE(stream.open());
  EXPECT_EQ(scratch::ReadFile(dir.path("f")), "");
}

// A reader that leaves detachFromRead and reattachToRead to the interface, so that the defaults
// can be tested.
class Plain : public io::IDataReader {
 public:
  bool openForRead() override { return true; }
  bool closeForRead() override { return true; }
  bool availableToRead() const override { return false; }
  unsigned long read(void*, unsigned long) override { return 0; }
  bool fill(void*, unsigned long) override { return false; }
};

TEST(DataReaderDefaults, DetachAndReattachRefuseWithoutCallingTheAttachment) {
  Plain plain;
  model::RecordingAttachment attachment;
  io::IDataReader& reader = plain;
  EXPECT_FALSE(reader.detachFromRead(&attachment));
  EXPECT_FALSE(reader.reattachToRead(&attachment));
  // Not even the before and after calls may reach the attachment when the defaults refuse.
  EXPECT_EQ(attachment.calls, "");
}

// Random reads, writes, seeks and detaches on a read-write stream, checked
// step by step against the model; every change of direction seeks first,
// as the platform requires.
TEST_F(FileStreamTest, SeededScriptsMatchTheModel) {
  // Fixed seeds make a failing script repeatable, and the trace names the seed.
  for (unsigned seed : {1u, 2u, 3u, 42u, 1234u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    model::File expected;
    // The same file serves every seed; "wb+" empties it, so stream and model both start from
    // nothing.
    FileDataStream stream(dir.wpath("s").c_str(), L"wb+", 0);
    ASSERT_TRUE(stream.open());
    for (int step = 0; step < 400; ++step) {
      unsigned const op = random() % 5;
      unsigned long const size = random() % 3000;
      if (op == 0) {
        std::string const bytes = scratch::Pattern(size, random());
        write(stream, bytes);
        expected.write(bytes);
      } else if (op == 1) {
        ASSERT_EQ(read(stream, size), expected.read(size)) << "step " << step;
      } else if (op == 2) {
        // Offsets run from -6000 to 13999, so scripts also try seeks before the start, which are
        // refused, and seeks past the end.
        long long const offset = static_cast<long long>(random() % 20000) - 6000;
        auto const origin = static_cast<io::teStreamPosition>(random() % 3);
        ASSERT_EQ(stream.rseek(offset, origin), expected.seek(offset, origin)) << "step " << step;
        continue;  // a seek may precede either direction
      } else if (op == 3) {
        // The position check after the step proves that the detach kept it.
        ASSERT_TRUE(stream.detachFromRead(nullptr));
        ASSERT_TRUE(stream.reattachToRead(nullptr));
      } else {
        ASSERT_TRUE(stream.truncate());
        expected.data.resize(static_cast<std::size_t>(expected.pos), '\0');  // past the end it extends
      }
      // Besides checking the position, this seek by zero is the one that lets the next step change
      // between reading and writing.
      ASSERT_EQ(stream.rseek(0, eStreamCurrent), expected.pos);
    }
    // Closed first, so that buffered bytes are in the file when it is compared.
    stream.close();
    // Wrapped in EXPECT_TRUE, a mismatch does not print both contents, which may run to many
    // thousands of bytes.
    EXPECT_TRUE(scratch::ReadFile(dir.path("s")) == expected.data);
  }
}

}  // namespace
