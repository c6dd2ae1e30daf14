/*
 * Checks a file-backed stream buffer and the input and output streams used with it, from the
 * choice of buffer size to errors reported by exception. The tests read the file back through a
 * separate helper, so bytes count as written once they have left the stream's buffer. One test
 * fixes how a requested size is rounded; a later one shows that size in force by what is on disk
 * before the flush.
 */
#include <znk/exception/Exception.h>

#include "core/ansi/infrastructure/CrtFile.h"

#include "Scratch.h"

#include <gtest/gtest.h>

using namespace quembral::platform::core;
using io::CrtFileBuf;

namespace {

TEST(CrtFileBuf, PlatformBufferIsAPowerOfTwoInRange) {
  struct Case {
    long requested;
    unsigned long size;
  };
  // A negative request gives the maximum, 262144; the rest round up to a power of two from 256 to
  // 262144, so 257 gives 512 and 262145 is capped.
  Case const cases[] = {{-1, 262144}, {0, 256},       {1, 256},          {256, 256},        {257, 512},
                        {4000, 4096}, {65536, 65536}, {262144, 262144}, {262145, 262144}, {1L << 40, 262144}};
  for (Case const& c : cases) EXPECT_EQ(CrtFileBuf::_roundBufferSize(c.requested), c.size) << c.requested;
}

TEST(CrtFileStreams, BlockTransfersAndSeeksReachTheFile) {
  scratch::Directory dir;
  std::wstring const path = dir.wpath("f");
  {
    io::CrtFile_OStream out(path.c_str(), "wb", 1000);
    out.write("hello world", 11);
    out.seekp(6);
    out.write("W", 1);
    out.flush();
    EXPECT_TRUE(out.good());
    EXPECT_EQ(scratch::ReadFile(dir.path("f")), "hello World");
  }
  io::CrtFile_IStream in(path.c_str());
  char buffer[32] = {};
  in.seekg(-5, std::ios_base::end);
  in.read(buffer, 5);
  EXPECT_EQ(std::string(buffer, 5), "World");
  in.seekg(0);
  // Asking for 20 of 11 bytes sets the stream's fail state, so this read comes last.
  in.read(buffer, 20);
  EXPECT_EQ(in.gcount(), 11);
  EXPECT_EQ(std::string(buffer, 11), "hello World");
}

// The asked size is the one the platform file buffers with: a small buffer
// passes most of a write on at once, a large one holds it until the flush.
// (The platform's own default lies between the two.)
TEST(CrtFileBuf, TheRequestedBufferSizeTakesEffect) {
  scratch::Directory dir;
  struct Case {
    long requested;
    std::size_t written, minOnDisk, maxOnDisk;
  };
  // 1000 bytes fill three 256-byte blocks, hence at least 768 on disk; 200000 rounds up to 262144,
  // which holds the whole write back.
  Case const cases[] = {{256, 1000, 768, 1000}, {200000, 100000, 0, 0}, {-1, 200000, 0, 0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.requested);
    std::wstring const path = dir.wpath("sized");
    io::CrtFile_OStream out(path.c_str(), "wb", c.requested);
    std::string const bytes(c.written, 'b');
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::size_t const before = scratch::ReadFile(dir.path("sized")).size();
    EXPECT_GE(before, c.minOnDisk);
    EXPECT_LE(before, c.maxOnDisk);
    out.flush();
    EXPECT_EQ(scratch::ReadFile(dir.path("sized")).size(), c.written);
  }
}

TEST(CrtFileBuf, FailuresThrow) {
  scratch::Directory dir;
  try {
    CrtFileBuf buffer(dir.wpath("missing/f").c_str(), "rb");
    FAIL() << "no exception";
  } catch (Exception const& e) {
    EXPECT_STREQ(e.message(), L"Failed to open file");
    EXPECT_STREQ(e.file(), "src/core/ansi/infrastructure/CrtFile");
  }
  CrtFileBuf buffer(dir.wpath("f").c_str(), "wb");
  EXPECT_TRUE(buffer.close());
  try {
    // Called on the buffer itself, since an ostream would turn the exception into its bad bit.
    buffer.sputn("x", 1);
    FAIL() << "no exception";
  } catch (Exception const& e) {
    EXPECT_STREQ(e.message(), L"No file currently open");
  }
  EXPECT_THROW(buffer.pubsync(), Exception);
}

}  // namespace
