/*
 * Checks temporary files from creation to removal: how a name grows from folder and prefix, when
 * buffered output reaches the disk, and what a caller sees when the file cannot be created,
 * written or found. The folder set by TempFile::SetTempPath is shared by the whole process, so the
 * fixture puts /tmp/ back around each test. Tests that need a folder of their own point it at the
 * fixture's directory, then compare what TempFile answers with what the file system shows. The
 * write error tests run under a file size limit and hand back a code, where 0 means success.
 */
#include <znk/exception/Exception.h>
#include <znk/io/TempFile.h>

#include "Scratch.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

using namespace quembral::platform::core;
using scratch::Directory;

namespace {

// Casts character by character, so the result is exact only where each character fits a char. The
// argument must be a terminated string, not null.
std::string Narrow(wchar_t const* wide) {
  std::string out;
  for (; *wide; ++wide) out += static_cast<char>(*wide);
  return out;
}

// Each test starts from and returns to the default folder.
class TempFileTest : public ::testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so no test runs with a folder left
  // over from another.
  void SetUp() override { ASSERT_TRUE(TempFile::SetTempPath(string::WideString(L"/tmp/"))); }
  // googletest calls this before it destroys the fixture, so the shared folder no longer names dir
  // when dir goes away.
  void TearDown() override { TempFile::SetTempPath(string::WideString(L"/tmp/")); }
  // The folder stays at dir for the rest of the test, so later Create calls land there too.
  // EXPECT_TRUE is used because googletest's ASSERT forms need a function returning void.
  std::unique_ptr<TempFile> inScratch(bool remove = true, long long bufferSize = 0) {
    EXPECT_TRUE(TempFile::SetTempPath(string::WideString(Directory::Wide(dir.root()).c_str())));
    return std::unique_ptr<TempFile>(TempFile::Create(nullptr, remove, bufferSize));
  }
  Directory dir;
};

// A null prefix and an empty one both give the default QMBL_. Six more characters make the name
// unique: 10 for "/tmp/QMBL_" plus 6 gives 16.
TEST_F(TempFileTest, CreateMakesUniquePrivateEmptyFiles) {
  std::unique_ptr<TempFile> a(TempFile::Create(nullptr, true, 0));
  wchar_t empty[] = L"";
  std::unique_ptr<TempFile> b(TempFile::Create(empty, true, 0));
  std::string const nameA = Narrow(a->getFile().name());
  std::string const nameB = Narrow(b->getFile().name());
  EXPECT_NE(nameA, nameB);
  for (std::string const& name : {nameA, nameB}) {
    ASSERT_EQ(name.size(), std::string("/tmp/QMBL_").size() + 6);
    EXPECT_EQ(name.substr(0, 10), "/tmp/QMBL_");
    struct stat status;
    // lstat does not follow links, so S_ISREG proves that the name itself is a regular file.
    ASSERT_EQ(::lstat(name.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 0);
  }
  wchar_t prefix[] = L"mine_";
  std::unique_ptr<TempFile> c(TempFile::Create(prefix, true, 0));
  EXPECT_EQ(Narrow(c->getFile().name()).substr(0, 10), "/tmp/mine_");
  EXPECT_EQ(c->getLength(), 0);
}

// A folder given without a final slash gets one: "/var/tmp" leads to "/var/tmp/QMBL_", 14
// characters. A missing directory, an empty string and a default WideString are refused, and the
// folder set last stays in force.
TEST_F(TempFileTest, SetTempPathNeedsAnExistingDirectory) {
  if (scratch::FileExists("/var/tmp")) {
    ASSERT_TRUE(TempFile::SetTempPath(string::WideString(L"/var/tmp")));
    std::unique_ptr<TempFile> t(TempFile::Create(nullptr, true, 0));
    EXPECT_EQ(Narrow(t->getFile().name()).substr(0, 14), "/var/tmp/QMBL_");
  }
  ASSERT_TRUE(TempFile::SetTempPath(string::WideString(L"/tmp")));
  EXPECT_FALSE(TempFile::SetTempPath(string::WideString(Directory::Wide(dir.path("missing")).c_str())));
  EXPECT_FALSE(TempFile::SetTempPath(string::WideString(L"")));
  EXPECT_FALSE(TempFile::SetTempPath(string::WideString()));
  std::unique_ptr<TempFile> unchanged(TempFile::Create(nullptr, true, 0));
  EXPECT_EQ(Narrow(unchanged->getFile().name()).substr(0, 10), "/tmp/QMBL_");

  // A trailing backslash is kept as it is: here it is part of the name.
  ASSERT_EQ(::mkdir(dir.path("odd\\").c_str(), 0700), 0);
  ASSERT_TRUE(TempFile::SetTempPath(string::WideString(Directory::Wide(dir.path("odd\\")).c_str())));
  std::unique_ptr<TempFile> odd(TempFile::Create(nullptr, true, 0));
  // No slash follows the backslash, so the file lies beside the folder, not in it. After the root
  // come "/odd\" and "QMBL_", 5 characters each, hence the 10.
  EXPECT_EQ(Narrow(odd->getFile().name()).substr(0, dir.root().size() + 10), dir.path("odd\\QMBL_"));
}

// Sizes double from 16384 to 262144 and a request takes the first step that holds it: 16385 gives
// 32768. Zero gets the smallest step, a negative request 65536, and anything above the largest
// step is cut to 262144.
TEST_F(TempFileTest, BufferSizesRoundUpToTheFixedSteps) {
  struct Case {
    long long requested, size;
  };
  Case const cases[] = {{-1, 65536},     {-100000, 65536}, {0, 16384},       {1, 16384},
                        {16384, 16384},  {16385, 32768},   {32768, 32768},   {32769, 65536},
                        {65537, 131072}, {131072, 131072}, {131073, 262144}, {1LL << 40, 262144}};
  for (Case const& c : cases) {
    std::unique_ptr<TempFile> t(TempFile::Create(nullptr, true, c.requested));
    EXPECT_EQ(t->_bufferSize(), c.size) << c.requested;
  }
}

// The TempFile keeps its output stream and answers the same one until it is closed, while the
// input stream belongs to the caller, hence the unique_ptr.
TEST_F(TempFileTest, OutputIsBufferedUntilTheInputStreamIsAsked) {
  std::unique_ptr<TempFile> t = inScratch();
  io::IDataWriteStream* out = t->getOutputStream();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(t->getOutputStream(), out);
  std::string const bytes = scratch::Pattern(100);
  EXPECT_EQ(out->write(bytes.data(), bytes.size()), 100u);
  // 100 bytes are far below the 16384 byte buffer, so the file is still empty. Asking for the
  // input stream is what flushes them.
  EXPECT_EQ(t->getLength(), 0);
  std::unique_ptr<io::IDataReadStream> in(t->getInputStream());
  EXPECT_EQ(t->getLength(), 100);
  ASSERT_TRUE(in->openForRead());
  std::string back(200, '\0');
  // The buffer has room for 200 bytes, so a read that answers 100 also shows that nothing follows
  // the data.
  back.resize(in->read(back.data(), back.size()));
  EXPECT_EQ(back, bytes);
  // A new output stream starts the file afresh.
  ASSERT_NE(t->getOutputStream(), nullptr);
  EXPECT_EQ(t->getLength(), 0);
  t->getOutputStream()->write("xyz", 3);
  t->closeOutputStream();
  // Closing again with no stream open does no harm.
  t->closeOutputStream();
  EXPECT_EQ(scratch::ReadFile(Narrow(t->getFile().name())), "xyz");
}

// truncateFile sets the length in both directions: 100 bytes shrink to 10, then grow to 50. Once
// the name is unlinked it answers false, while getLength throws.
TEST_F(TempFileTest, TruncateAndLength) {
  std::unique_ptr<TempFile> t = inScratch();
  t->getOutputStream()->write(scratch::Pattern(100).data(), 100);
  t->closeOutputStream();
  EXPECT_TRUE(t->truncateFile(10));
  EXPECT_EQ(t->getLength(), 10);
  EXPECT_TRUE(t->truncateFile(50));
  EXPECT_EQ(t->getLength(), 50);
  ASSERT_EQ(::unlink(Narrow(t->getFile().name()).c_str()), 0);
  EXPECT_FALSE(t->truncateFile(0));
  try {
    t->getLength();
    // FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
    FAIL() << "no exception";
  } catch (Exception const& e) {
    EXPECT_STREQ(e.message(), L"Failed to get the tempfile length.");
    EXPECT_STREQ(e.function(), "getLength");
    EXPECT_STREQ(e.file(), "src/core/ansi/infrastructure/TempFile");
  }
}

// The names are copied out first, as the objects are gone when the files are checked. Destruction
// flushes the pending output before the file is left behind.
TEST_F(TempFileTest, DestructionRemovesOnlyWhenAsked) {
  std::string kept, removed;
  {
    std::unique_ptr<TempFile> keep = inScratch(false);
    std::unique_ptr<TempFile> drop = inScratch(true);
    kept = Narrow(keep->getFile().name());
    removed = Narrow(drop->getFile().name());
    keep->getOutputStream()->write("kept", 4);  // still buffered
  }
  EXPECT_EQ(scratch::ReadFile(kept), "kept");
  EXPECT_FALSE(scratch::FileExists(removed));
}

TEST_F(TempFileTest, APlantedLinkIsNeverFollowed) {
  std::unique_ptr<TempFile> t = inScratch();
  std::string const name = Narrow(t->getFile().name());
  scratch::WriteFile(dir.path("victim"), "do not touch");
  ASSERT_EQ(::unlink(name.c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("victim").c_str(), name.c_str()), 0);
  // The path now leads through a link, so each way in must refuse: no output stream, an input
  // stream that does not open, and a failed truncation.
  EXPECT_EQ(t->getOutputStream(), nullptr);  // unusable: not handed out
  std::unique_ptr<io::IDataReadStream> in(t->getInputStream());
  EXPECT_FALSE(in->openForRead());
  EXPECT_FALSE(t->truncateFile(0));
  EXPECT_EQ(scratch::ReadFile(dir.path("victim")), "do not touch");
}

// A caller's prefix that names a missing directory makes Create throw; it gets no fallback.
TEST_F(TempFileTest, CreateFailures) {
  wchar_t prefix[] = L"no/such/dir/p";
  try {
    TempFile::Create(prefix, true, 0);
    FAIL() << "no exception";
  } catch (Exception const& e) {
    EXPECT_STREQ(e.message(), L"Failed to create temporary file");
    EXPECT_STREQ(e.function(), "Create");
    EXPECT_STREQ(e.file(), "src/core/ansi/infrastructure/TempFile");
  }
  // With the default prefix a vanished folder falls back to the working
  // directory.
  ASSERT_EQ(::mkdir(dir.path("gone").c_str(), 0700), 0);
  ASSERT_TRUE(TempFile::SetTempPath(string::WideString(Directory::Wide(dir.path("gone")).c_str())));
  ASSERT_EQ(::rmdir(dir.path("gone").c_str()), 0);
  char saved[1024];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  // The fallback file lands in the working directory, so that is moved to the scratch folder for
  // the time being.
  ASSERT_EQ(::chdir(dir.root().c_str()), 0);
  std::unique_ptr<TempFile> local(TempFile::Create(nullptr, true, 0));
  std::string const name = Narrow(local->getFile().name());
  EXPECT_EQ(name.substr(0, 5), "QMBL_");
  // The name is relative: 5 characters of "QMBL_" plus 6. The object is therefore destroyed before
  // the working directory changes back.
  EXPECT_EQ(name.size(), 11u);
  EXPECT_TRUE(scratch::FileExists(dir.path(name)));
  local.reset();
  EXPECT_FALSE(scratch::FileExists(dir.path(name)));
  ASSERT_EQ(::chdir(saved), 0);
}

TEST_F(TempFileTest, AWriteErrorInTheDestructorDoesNotEscape) {
  ASSERT_TRUE(TempFile::SetTempPath(string::WideString(Directory::Wide(dir.root()).c_str())));
  // 10000 bytes exceed the limit of 4096 but not the buffer, so write succeeds and the error first
  // appears in the destructor. An exception leaving it would end the process, and 0 would not come
  // back.
  int const code = scratch::WithFileSizeLimit(4096, [] {
    TempFile* t = TempFile::Create(nullptr, false, 0);
    std::string const bytes(10000, 'w');  // fits the 16 KiB buffer
    t->getOutputStream()->write(bytes.data(), bytes.size());
    delete t;  // the flush fails here
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// 3000 bytes fit the platform file's own buffer as well, so the limit is
// met only by the last flush, when the file is closed.
TEST_F(TempFileTest, AFailedFinalFlushThrowsTheWriteError) {
  ASSERT_TRUE(TempFile::SetTempPath(string::WideString(Directory::Wide(dir.root()).c_str())));
  for (bool throughInput : {false, true}) {
    // Code 0 stands for the expected message, 2 for another message and 1 for no exception. Both
    // ways of ending the output must report the error.
    int const code = scratch::WithFileSizeLimit(1000, [throughInput] {
      std::unique_ptr<TempFile> t(TempFile::Create(nullptr, true, 0));
      std::string const bytes(3000, 'w');
      t->getOutputStream()->write(bytes.data(), bytes.size());
      try {
        if (throughInput)
          delete t->getInputStream();
        else
          t->closeOutputStream();
      } catch (IOException const& e) {
        return std::wstring(e.message()) == L"File write error" ? 0 : 2;
      }
      return 1;
    });
    EXPECT_EQ(code, 0) << (throughInput ? "getInputStream" : "closeOutputStream");
  }
}

}  // namespace
