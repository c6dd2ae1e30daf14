/*
 * Checks a writer that sends bytes to a file descriptor it does not own. One test writes pieces of
 * very different sizes and reads the file back, the other uses a device that refuses every write
 * to see the error surface as an exception.
 */
#include "core/infrastructure/storage/cache/EntryFileWriter.h"

#include <znk/exception/Exception.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using quembral::platform::core::IOException;
using quembral::platform::core::storage::cache::EntryFileWriter;

namespace {

// pread takes its own offset and leaves the descriptor's position alone, so looking at the
// contents does not disturb the writer. End of file and a read error both end the loop.
std::string Contents(int fd) {
  std::string out;
  char buffer[4096];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

TEST(EntryFileWriter, WritesEveryByteThroughTheDescriptor) {
  char name[] = "/tmp/znk_entry_writer_XXXXXX";
  int fd = ::mkstemp(name);
  ASSERT_NE(fd, -1);
  ::unlink(name);
  EntryFileWriter writer(fd);
  EXPECT_EQ(writer.write("x", 1), 0u) << "nothing before openForWrite";
  ASSERT_TRUE(writer.openForWrite());
  EXPECT_TRUE(writer.availableToWrite());
  // 3 MiB, far more than the 4-byte piece before it, so order and completeness are checked across
  // very unequal writes.
  std::string big(3u << 20, 'b');
  EXPECT_EQ(writer.write("head", 4), 4u);
  EXPECT_EQ(writer.write(big.data(), big.size()), big.size());
  EXPECT_TRUE(writer.commit("!", 1));
  EXPECT_TRUE(writer.closeForWrite());
  EXPECT_FALSE(writer.availableToWrite());
  EXPECT_EQ(Contents(fd), "head" + big + "!");
  // F_GETFD fails on a closed descriptor, so any other answer proves it is still open after
  // closeForWrite.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the caller still owns the descriptor";
  ::close(fd);
}

TEST(EntryFileWriter, FailedWriteThrows) {
  // On Linux every write to /dev/full fails with "no space left", while opening it works.
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_NE(full, -1);
  EntryFileWriter writer(full);
  ASSERT_TRUE(writer.openForWrite());
  try {
    writer.write("data", 4);
    ADD_FAILURE() << "no exception";
  } catch (IOException& e) {
    EXPECT_STREQ(e.message(), L"File write error");
  }
  ::close(full);
  EXPECT_FALSE(EntryFileWriter(-1).openForWrite());
}

}  // namespace
