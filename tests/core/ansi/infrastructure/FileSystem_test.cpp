/*
 * These gtest cases run FileSystem, FileHelper and File against the real operating system and
 * check the outcome with direct POSIX calls. Most tests create files through the scratch helpers
 * in the fixture's directory, call the library with wide paths, then read the result back with
 * narrow ones. Helpers that hold a lock, limit the time or cap the file size set up conditions
 * that a plain call would not meet. The working directory and the TZ variable belong to the whole
 * process, so the tests that change them put them back at the end.
 */
#include <znk/io/File.h>
#include <znk/io/FileHelper.h>
#include <znk/io/FileSystem.h>
#include <znk/time/W3CTime.h>

#include "Scratch.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>

using quembral::platform::core::File;
using quembral::platform::core::W3CTime;
using quembral::platform::core::io::FileHelper;
using quembral::platform::core::io::FileSystem;
using scratch::Directory;

namespace {

// gtest builds a new fixture object for each test, so no two tests share a Directory object.
class FileSystemTest : public ::testing::Test {
 protected:
  Directory dir;
};

TEST_F(FileSystemTest, TypeTestsLookAtTheFileTypeField) {
  scratch::WriteFile(dir.path("plain"), "x");
  ASSERT_EQ(::mkdir(dir.path("folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir.path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir.path("plain").c_str(), dir.path("link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("folder").c_str(), dir.path("dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("gone").c_str(), dir.path("dangling").c_str()), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Binding a Unix socket creates a file system entry, which is how the test gets a path of socket
  // type. The path has to fit in sun_path: snprintf cuts a longer one short, and the entry would
  // then appear under another name.
  std::string const socketPath = dir.path("sock");
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string path;
    // The first three flags describe the target of a link, while the link flag describes the entry
    // itself. So a link to a file is both file and link, and a dangling link is a link that does
    // not exist. The last flag means that something exists but is neither a file nor a directory.
    bool exists, file, directory, link, other;
  };
  std::vector<Case> const cases = {
      {dir.path("plain"), true, true, false, false, false},
      {dir.path("folder"), true, false, true, false, false},
      {dir.path("pipe"), true, false, false, false, true},
      {dir.path("sock"), true, false, false, false, true},
      {"/dev/null", true, false, false, false, true},
      {dir.path("link"), true, true, false, true, false},
      {dir.path("dirlink"), true, false, true, true, false},
      {dir.path("dangling"), false, false, false, true, false},
      {dir.path("missing"), false, false, false, false, false},
  };
  for (Case const& c : cases) {
    std::wstring const p = Directory::Wide(c.path);
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileSystem::Exists(p.c_str()), c.exists);
    EXPECT_EQ(FileSystem::IsFile(p.c_str()), c.file);
    EXPECT_EQ(FileSystem::IsDirectory(p.c_str()), c.directory);
    EXPECT_EQ(FileSystem::IsSymbolicLink(p.c_str()), c.link);
    EXPECT_EQ(FileSystem::IsOther(p.c_str()), c.other);
  }
  ::close(sock);
}

TEST_F(FileSystemTest, MakeRenameAndRemove) {
  std::wstring const folder = dir.wpath("made");
  // The result is a code, not a success flag: 1 for a directory created, 0 for one already there,
  // 2 when the parent is missing.
  EXPECT_EQ(FileSystem::MakeDirectory(folder.c_str()), 1u);
  EXPECT_TRUE(FileSystem::IsDirectory(folder.c_str()));
  EXPECT_EQ(FileSystem::MakeDirectory(folder.c_str()), 0u);
  EXPECT_EQ(FileSystem::MakeDirectory(dir.wpath("no/such/parent").c_str()), 2u);

  // The new directory gets 0777 less the creation mask.
  mode_t const mask = ::umask(0);
  ::umask(mask);
  // The mask can only be read by setting it, hence the pair of calls above. With a mask of 022 the
  // expected bits below are 0755.
  struct stat status;
  ASSERT_EQ(::stat(dir.path("made").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0777u & ~mask);

  scratch::WriteFile(dir.path("a"), "abc");
  EXPECT_TRUE(FileSystem::Rename(dir.wpath("a").c_str(), dir.wpath("made/b").c_str()));
  EXPECT_FALSE(scratch::FileExists(dir.path("a")));
  EXPECT_EQ(scratch::ReadFile(dir.path("made/b")), "abc");
  // The first rename moved the source away, so the same source name now has to fail.
  EXPECT_FALSE(FileSystem::Rename(dir.wpath("a").c_str(), dir.wpath("c").c_str()));

  EXPECT_FALSE(FileSystem::RemoveDirectory(folder.c_str()));  // not empty
  EXPECT_TRUE(FileSystem::Remove(dir.wpath("made/b").c_str()));
  EXPECT_TRUE(FileSystem::RemoveDirectory(folder.c_str()));
  EXPECT_FALSE(FileSystem::Exists(folder.c_str()));
  EXPECT_FALSE(FileSystem::Remove(folder.c_str()));
}

TEST_F(FileSystemTest, NonAsciiPathsReachThePlatformAsUtf8) {
  // U+00E9 and U+1F600 in UTF-8.
  std::string const utf8 = dir.path("caf\xC3\xA9-\xF0\x9F\x98\x80");
  std::wstring wide = dir.wpath("caf");
  // wchar_t has 32 bits on Linux, so U+1F600 is one element here and has to become four bytes in
  // the path. The text is appended to the last path component, matching the narrow name above.
  wide += L"\u00E9-\U0001F600";
  scratch::WriteFile(utf8, "z");
  EXPECT_TRUE(FileSystem::IsFile(wide.c_str()));
}

TEST_F(FileSystemTest, SystemCompletePath) {
  // The working directory is shared by the whole process, so it is saved here and restored last.
  // The checks in between use EXPECT, which carries on after a failure and so still reaches the
  // restore.
  char saved[1024];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(dir.root().c_str()), 0);
  std::wstring const expected = Directory::Wide(dir.root()) + L"/a/b";
  EXPECT_STREQ(FileSystem::SystemCompletePath(L"a/b").string(), expected.c_str());
  EXPECT_STREQ(FileSystem::SystemCompletePath(L"/x/y").string(), L"/x/y");
  // A leading backslash counts as a root too: the path comes back unchanged, not joined to the
  // working directory.
  EXPECT_STREQ(FileSystem::SystemCompletePath(L"\\x").string(), L"\\x");
  ASSERT_EQ(::chdir(saved), 0);
}

TEST_F(FileSystemTest, LocksNeverWaitAndConflictAcrossProcesses) {
  scratch::WriteFile(dir.path("f"), "data");
  std::wstring const f = dir.wpath("f");
  FileHelper::Handle* handle = nullptr;
  {
    // The second argument selects an exclusive lock; false asks for a shared one. Shared locks can
    // coexist, so below the exclusive request fails and the shared one succeeds.
    scratch::LockHolder shared(dir.path("f"), false);
    ASSERT_TRUE(shared.held());
    EXPECT_FALSE(FileSystem::FileLock(f.c_str(), true, &handle));
    // A refused lock leaves the caller's handle null, so there is nothing to unlock.
    EXPECT_EQ(handle, nullptr);
    ASSERT_TRUE(FileSystem::FileLock(f.c_str(), false, &handle));
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(handle->isInvalid());
    EXPECT_TRUE(FileSystem::FileUnlock(handle));
  }
  {
    scratch::LockHolder exclusive(dir.path("f"), true);
    ASSERT_TRUE(exclusive.held());
    handle = nullptr;
    EXPECT_FALSE(FileSystem::FileLock(f.c_str(), false, &handle));
    EXPECT_EQ(handle, nullptr);
  }
  // Two locks of one process conflict like two processes' locks.
  FileHelper::Handle* first = nullptr;
  // Classic POSIX record locks belong to the process and would let the second request through. The
  // refusal expected here needs locks tied to the separate opening of the file.
  FileHelper::Handle* second = nullptr;
  ASSERT_TRUE(FileSystem::FileLock(f.c_str(), true, &first));
  EXPECT_FALSE(FileSystem::FileLock(f.c_str(), false, &second));
  EXPECT_TRUE(FileSystem::FileUnlock(first));
  // Released: a child can now take it exclusively.
  scratch::LockHolder after(dir.path("f"), true);
  EXPECT_TRUE(after.held());

  // Locking a missing file fails and must not create it as a side effect.
  EXPECT_FALSE(FileSystem::FileLock(dir.wpath("missing").c_str(), false, &handle));
  EXPECT_FALSE(scratch::FileExists(dir.path("missing")));
}

// An open of a FIFO for reading waits for a writer: the lock must neither
// wait nor lock anything that is not a regular file.
TEST_F(FileSystemTest, LocksRefuseWhatIsNotARegularFileWithoutWaiting) {
  ASSERT_EQ(::mkfifo(dir.path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.path("folder").c_str(), 0700), 0);
  for (std::string const& path : {dir.path("pipe"), dir.path("folder"), std::string("/dev/null")}) {
    for (bool exclusive : {false, true}) {
      // The callback yields true if the lock was granted or a handle was set. Code 0 therefore
      // means that the call returned in time, refused the lock and left the handle null.
      int const code = scratch::WithinSeconds(3, [&] {
        FileHelper::Handle* handle = nullptr;
        return FileSystem::FileLock(Directory::Wide(path).c_str(), exclusive, &handle) || handle != nullptr;
      });
      EXPECT_EQ(code, 0) << path << (exclusive ? " exclusive" : " shared");
    }
  }
}

TEST_F(FileSystemTest, UnlockClosesTheDescriptorOnce) {
  scratch::WriteFile(dir.path("f"), "data");
  FileHelper::Handle* handle = nullptr;
  ASSERT_TRUE(FileSystem::FileLock(dir.wpath("f").c_str(), false, &handle));
  // The handle keeps the descriptor number in a pointer-sized value. It is read before the unlock,
  // after which the test no longer touches the handle.
  int const descriptor = static_cast<int>(reinterpret_cast<std::intptr_t>(handle->get()));
  ASSERT_TRUE(FileSystem::FileUnlock(handle));
  // The number is free again; a descriptor reusing it must survive.
  int const reused = ::open("/dev/null", O_RDONLY);
  // POSIX hands out the lowest free descriptor number, so getting the same number back shows that
  // the unlock really closed it.
  EXPECT_EQ(reused, descriptor);
  EXPECT_NE(::fcntl(reused, F_GETFD), -1);
  ::close(reused);
}

TEST(FileHelperHandle, InvalidWhenLow32BitsAreMinusOne) {
  // On a 64-bit platform this value is 4294967295, not -1, and only its low 32 bits read as -1.
  // Both forms have to count as invalid.
  FileHelper::Handle invalid(reinterpret_cast<void*>(static_cast<std::intptr_t>(0xFFFFFFFF)));
  EXPECT_TRUE(invalid.isInvalid());
  FileHelper::Handle minusOne(reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
  EXPECT_TRUE(minusOne.isInvalid());
  int const fd = ::open("/dev/null", O_RDONLY);
  {
    // The handle takes ownership of the descriptor, and its destructor runs at the closing brace,
    // before the check that follows.
    FileHelper::Handle owner(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    EXPECT_FALSE(owner.isInvalid());
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed by the handle
}

class CopyTest : public FileSystemTest {
 protected:
  // Both names are relative to the fixture's directory; the result is that of FileHelper::Copy.
  bool copy(std::string const& from, std::string const& to) {
    return FileHelper::Copy(dir.wpath(from).c_str(), dir.wpath(to).c_str());
  }
};

TEST_F(CopyTest, CopiesExactlyTheSourceBytes) {
  struct Case {
    std::size_t size;
    // Zero means that no destination exists before the copy. With 5 bytes over 100 old ones, a
    // copy that failed to truncate would leave 95 bytes of Q at the end.
    std::size_t existingDestination;
  };
  // 70 MiB crosses two 32 MiB chunk seams.
  std::vector<Case> const cases = {{0, 0}, {1, 0}, {4097, 0}, {5, 100}, {70u << 20, 0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.size);
    std::string const bytes = scratch::Pattern(c.size, 7);
    scratch::WriteFile(dir.path("src"), bytes);
    if (c.existingDestination > 0) scratch::WriteFile(dir.path("dst"), std::string(c.existingDestination, 'Q'));
    else ::unlink(dir.path("dst").c_str());
    EXPECT_TRUE(copy("src", "dst"));
    // Comparing inside EXPECT_TRUE keeps a failure message short, where EXPECT_EQ would print both
    // buffers, up to 70 MiB each.
    EXPECT_TRUE(scratch::ReadFile(dir.path("dst")) == bytes);
  }
  // The source still holds the 70 MiB of the last case, so this entry point is tried with a
  // multi-chunk file as well.
  EXPECT_TRUE(FileSystem::Copy(dir.wpath("src").c_str(), dir.wpath("dst2").c_str()));
  EXPECT_TRUE(scratch::ReadFile(dir.path("dst2")) == scratch::ReadFile(dir.path("src")));
}

// A source on another file system (tmpfs) takes the mapped path: the
// kernel cannot copy between the two directly.
TEST_F(CopyTest, CopiesAcrossFileSystemsThroughMaps) {
  if (!FileSystem::IsDirectory(L"/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // The process id keeps test runs going on at the same time from sharing this file, which lies
  // outside the fixture's directory.
  std::string const source = "/dev/shm/znk_copy_" + std::to_string(::getpid());
  for (std::size_t size : {std::size_t(1), std::size_t(4097), std::size_t(70u << 20)}) {
    SCOPED_TRACE(size);
    std::string const bytes = scratch::Pattern(size, 3);
    scratch::WriteFile(source, bytes);
    // The old destination is 100 bytes longer than the source, so the mapped path has to shorten
    // it as well.
    scratch::WriteFile(dir.path("dst"), std::string(size + 100, 'Q'));
    EXPECT_TRUE(FileHelper::Copy(Directory::Wide(source).c_str(), dir.wpath("dst").c_str()));
    EXPECT_TRUE(scratch::ReadFile(dir.path("dst")) == bytes);
  }
  scratch::WriteFile(source, scratch::Pattern(1 << 20));
  std::wstring const from = Directory::Wide(source);
  std::wstring const to = dir.wpath("limited");
  // The source has 1048576 bytes and the limit is 65536, so the destination cannot reach its full
  // size. Copy has to report this as false, which becomes code 0.
  int const code = scratch::WithFileSizeLimit(64 * 1024, [&] { return FileHelper::Copy(from.c_str(), to.c_str()) ? 1 : 0; });
  EXPECT_EQ(code, 0);
  ::unlink(source.c_str());
}

TEST_F(CopyTest, MissingSourceLeavesTheDestinationAlone) {
  scratch::WriteFile(dir.path("dst"), "keep");
  // The source has to be opened before the destination is truncated or created, otherwise a failed
  // copy would wipe an existing file or leave an empty one.
  EXPECT_FALSE(copy("missing", "dst"));
  EXPECT_EQ(scratch::ReadFile(dir.path("dst")), "keep");
  EXPECT_FALSE(copy("missing", "new"));
  EXPECT_FALSE(scratch::FileExists(dir.path("new")));
}

// A directory opens read-only like a file but holds no bytes to copy.
TEST_F(CopyTest, DirectorySourceLeavesTheDestinationAlone) {
  ASSERT_EQ(::mkdir(dir.path("folder").c_str(), 0700), 0);
  scratch::WriteFile(dir.path("dst"), "keep");
  EXPECT_FALSE(copy("folder", "dst"));
  EXPECT_EQ(scratch::ReadFile(dir.path("dst")), "keep");
  EXPECT_FALSE(copy("folder", "new"));
  EXPECT_FALSE(scratch::FileExists(dir.path("new")));
}

TEST_F(CopyTest, RefusesToCopyAFileOntoItself) {
  scratch::WriteFile(dir.path("src"), "precious");
  ASSERT_EQ(::link(dir.path("src").c_str(), dir.path("hard").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("src").c_str(), dir.path("soft").c_str()), 0);
  // The hard link and the symbolic link lead to the same file under other names, so comparing path
  // strings would not notice them. Truncating the destination would then destroy the source before
  // it was read.
  for (char const* to : {"src", "hard", "soft"}) {
    SCOPED_TRACE(to);
    EXPECT_FALSE(copy("src", to));
    EXPECT_EQ(scratch::ReadFile(dir.path("src")), "precious");
  }
}

TEST_F(CopyTest, DestinationGetsTheSourcePermissions) {
  scratch::WriteFile(dir.path("private"), "secret");
  ASSERT_EQ(::chmod(dir.path("private").c_str(), 0600), 0);
  ASSERT_TRUE(copy("private", "copy"));
  struct stat status;
  ASSERT_EQ(::stat(dir.path("copy").c_str(), &status), 0);
  // Under a common mask of 022, a file created with default permissions would get 0644 and expose
  // the private content, so 0600 shows that the mode came from the source.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(CopyTest, FullDiskAnswersFalseInsteadOfCrashing) {
  scratch::WriteFile(dir.path("big"), scratch::Pattern(1 << 20));
  std::string const target = dir.path("small");
  // Storing into a mapped page that lies beyond the end of its file raises SIGBUS. A destination
  // that could not be grown must therefore be noticed before anything is written through a map.
  int const code = scratch::WithFileSizeLimit(64 * 1024, [&] {
    return FileHelper::Copy(Directory::Wide(dir.path("big")).c_str(), Directory::Wide(target).c_str()) ? 1 : 0;
  });
  EXPECT_EQ(code, 0);  // a crash would give 128 + SIGBUS
}

TEST_F(FileSystemTest, FileStampsAreLocalCalendarFields) {
  scratch::WriteFile(dir.path("f"), "x");
  // 2021-03-04 05:06:07 UTC
  time_t const when = 1614834367;
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path("f").c_str(), times, 0), 0);
  // The expected fields come from the machine's own zone, so the test does not depend on where it
  // runs.
  tm local{};
  ASSERT_NE(::localtime_r(&when, &local), nullptr);
  W3CTime const stamp = FileHelper::_getFileStamp(dir.wpath("f").c_str(), true);
  // tm_year counts from 1900 and tm_mon from 0, so March 2021 is stored as 121 and 2.
  EXPECT_EQ(stamp.getYear(), local.tm_year + 1900);
  EXPECT_EQ(stamp.getMonth(), local.tm_mon + 1);
  EXPECT_EQ(stamp.getDay(), local.tm_mday);
  EXPECT_EQ(stamp.getHour(), local.tm_hour);
  EXPECT_EQ(stamp.getMinute(), local.tm_min);
  EXPECT_EQ(stamp.getSecond(), 7.0);
  // The same instant as the UTC text.
  EXPECT_EQ(stamp.compare(W3CTime(L"2021-03-04T05:06:07Z")), 0);

  // The status-change time is now, not the modification time we set.
  W3CTime const change = FileHelper::_getFileStamp(dir.wpath("f").c_str(), false);
  // Setting the file times updates the status-change time to the current clock, so this stamp is
  // later than the 2021 one and compare gives 1.
  EXPECT_EQ(change.compare(stamp), 1);

  W3CTime const missing = FileHelper::_getFileStamp(dir.wpath("missing").c_str(), true);
  // A missing file raises no error: the stamp agrees with a default-constructed one in year, month
  // and validity.
  W3CTime const fresh;
  EXPECT_EQ(missing.getYear(), fresh.getYear());
  EXPECT_EQ(missing.getMonth(), fresh.getMonth());
  EXPECT_EQ(missing.isValid(), fresh.isValid());
}

// Each stamp carries the zone in force at its own instant, so a summer
// stamp read in winter still names the right instant. Local texts from
// the system's zone tables (date -d @seconds +%FT%T%:z).
TEST_F(FileSystemTest, FileStampsCarryTheZoneOfTheirInstant) {
  struct Case {
    char const* zone;
    time_t when;
    wchar_t const* local;
  };
  // Both instants fall at 05:06:07 UTC, one in July and one in January. St. John's is 2:30 behind
  // in summer, giving 02:36:07, and 3:30 behind in winter, giving 01:36:07. Its half hours also
  // check the minutes of the offset.
  Case const cases[] = {{"Europe/Berlin", 1625375167, L"2021-07-04T07:06:07+02:00"},
                        {"Europe/Berlin", 1609736767, L"2021-01-04T06:06:07+01:00"},
                        {"America/St_Johns", 1625375167, L"2021-07-04T02:36:07-02:30"},
                        {"America/St_Johns", 1609736767, L"2021-01-04T01:36:07-03:30"}};
  char const* saved = std::getenv("TZ");
  // setenv may invalidate the pointer that getenv returned, so the text is copied before the loop.
  // The pointer itself later only tells whether TZ was set at all.
  std::string const previous = saved != nullptr ? saved : "";
  scratch::WriteFile(dir.path("f"), "x");
  for (Case const& c : cases) {
    SCOPED_TRACE(c.local);
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    struct timespec times[2] = {{c.when, 0}, {c.when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.path("f").c_str(), times, 0), 0);
    W3CTime const stamp = FileHelper::_getFileStamp(dir.wpath("f").c_str(), true);
    EXPECT_STREQ(stamp.getW3CTime(), c.local);
  }
  if (saved != nullptr) ::setenv("TZ", previous.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(FileName, OwnsItsName) {
  // A null name stays null and does not turn into an empty string.
  File const null(static_cast<char const*>(nullptr));
  EXPECT_EQ(null.name(), nullptr);
  File const utf8("caf\xC3\xA9");
  EXPECT_STREQ(utf8.name(), L"caf\u00E9");
  File wide(L"/tmp/w");
  File copy(wide);
  EXPECT_STREQ(copy.name(), L"/tmp/w");
  // Equal text at different addresses shows that the copy has its own buffer, so destroying one
  // object leaves the other's name intact.
  EXPECT_NE(copy.name(), wide.name());
  copy = utf8;
  EXPECT_STREQ(copy.name(), L"caf\u00E9");
  // The reference makes the next line a self-assignment. An assignment that released the old name
  // before copying would lose the text here.
  File& self = copy;
  copy = self;
  EXPECT_STREQ(copy.name(), L"caf\u00E9");
  File* heap = new File(L"pooled");
  EXPECT_STREQ(heap->name(), L"pooled");
  delete heap;
}

}  // namespace
