/*
 * Exercises the cache layout functions against a real file system: which directories are accepted,
 * how a lock file or lock link is taken and given back, and how entry files are created. The
 * fixture gives its tests a fresh temporary directory and deletes it afterwards, so fixed names
 * cannot clash between tests. One table of cases drives both lock protocols, whose re-check
 * callback counts its calls and can plant a competing lock midway. The default folder test works
 * on a fixed path instead.
 */
#include "core/infrastructure/storage/cache/CacheLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace layout = quembral::platform::core::storage::cache::layout;
namespace fs = std::filesystem;

namespace {

class CacheLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/znk_layout_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    _root = tmpl;
  }
  void TearDown() override { fs::remove_all(_root); }
  std::string path(char const* name) const { return _root + "/" + name; }
  static bool exists(std::string const& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
  }
  // The single byte lets later size checks tell this file from an empty, newly made one.
  static void touch(std::string const& p) { std::ofstream(p) << "x"; }

  std::string _root;
};

TEST_F(CacheLayoutTest, SecureDirectoryCreatesPrivateLevels) {
  // The umask is fixed so that the result does not depend on the caller: a plain mkdir with 0777
  // would give 0755 here and fail the mode check.
  std::string dir = path("level");
  ::umask(022);
  ASSERT_TRUE(layout::SecureDirectory(dir));
  struct stat st;
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(layout::SecureDirectory(dir));  // an existing private level is used
}

TEST_F(CacheLayoutTest, SecureDirectoryRefusesUnsafeLevels) {
  struct Case {
    char const* what;
    void (*make)(std::string const&);
  } const cases[] = {
      {"symbolic link to a directory",
       [](std::string const& p) { fs::create_directory_symlink("/tmp", p); }},
      {"writable by others",
       [](std::string const& p) {
         // create_directory is subject to the umask, which could strip the very write bits under
         // test, so chmod sets the mode explicitly.
         fs::create_directory(p);
         ::chmod(p.c_str(), 0707);
       }},
      {"writable by the group",
       [](std::string const& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0770);
       }},
      {"a regular file", [](std::string const& p) { std::ofstream(p) << "x"; }},
      {"a dangling link", [](std::string const& p) { fs::create_symlink("/nonexistent/x", p); }},
  };
  for (auto const& c : cases) {
    std::string p = path("unsafe");
    c.make(p);
    EXPECT_FALSE(layout::SecureDirectory(p)) << c.what;
    // Removes a link itself and not its target, here /tmp, and frees the name for the next case.
    fs::remove(p);
  }
  EXPECT_FALSE(layout::SecureDirectory(path("missing/child"))) << "missing parent";
}

TEST_F(CacheLayoutTest, SecureDirectoryRefusesForeignOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  std::string p = path("foreign");
  fs::create_directory(p);
  ::chmod(p.c_str(), 0700);
  // With mode 0700 already set, the owner is the only reason left to refuse.
  ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(layout::SecureDirectory(p));
}

TEST_F(CacheLayoutTest, DefaultFolderText) {
  std::string folder;
  bool usable = layout::MakeDefaultFolder(&folder);
  // The text is expected even when the folder is not usable, since /tmp/Quembral may already exist
  // in an unsuitable state on this machine.
  EXPECT_EQ(folder, "/tmp/Quembral/platform/cache/");
  if (usable) {
    for (char const* level : {"/tmp/Quembral", "/tmp/Quembral/platform", "/tmp/Quembral/platform/cache"}) {
      struct stat st;
      ASSERT_EQ(::lstat(level, &st), 0) << level;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << level;
      EXPECT_EQ(st.st_mode & 022, 0u) << level;
    }
  }
}

// Both ways of taking a lock follow one protocol.
struct LockCase {
  char const* what;
  bool stale;           // a lock file is present before the call
  bool stillNeeded;     // answer of the re-check
  bool contender;       // another lock file appears during the re-check
  layout::LockOutcome expected;
  // The question comes only after a lock file was found in the way, and at most once: in the last
  // row the name is occupied again during the re-check, and the attempt fails without a second
  // question.
  int checks;           // times the re-check is asked
} const kLockCases[] = {
    {"free", false, true, false, layout::LockOutcome::eTaken, 0},
    {"stale, still needed", true, true, false, layout::LockOutcome::eTaken, 1},
    {"stale, done meanwhile", true, false, false, layout::LockOutcome::eNotNeeded, 1},
    {"stale twice", true, true, true, layout::LockOutcome::eFailed, 1},
};

TEST_F(CacheLayoutTest, LockFileProtocol) {
  for (auto const& c : kLockCases) {
    std::string lock = path("entry.lock");
    if (c.stale) touch(lock);
    int checks = 0;
    layout::ScopedHandle h;
    auto outcome = layout::TakeLockFile(lock, &h, [&] {
      ++checks;
      if (c.contender) touch(lock);
      return c.stillNeeded;
    });
    EXPECT_EQ(outcome, c.expected) << c.what;
    EXPECT_EQ(checks, c.checks) << c.what;
    EXPECT_EQ(h.isInvalid(), outcome != layout::LockOutcome::eTaken) << c.what;
    if (outcome == layout::LockOutcome::eTaken) {
      struct stat st;
      ASSERT_EQ(::stat(lock.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u & ~0022u) << c.what;
      // A leftover from touch has size 1, so 0 shows that its content was not carried over.
      EXPECT_EQ(st.st_size, 0) << c.what;
      layout::ReleaseLockFile(lock, &h);
    }
    // Holds for every row: even where taking fails or is not needed, neither the stale file nor
    // the contender's may remain.
    EXPECT_FALSE(exists(lock)) << c.what;
    EXPECT_TRUE(h.isInvalid());
  }
}

TEST_F(CacheLayoutTest, LockFileFailsWithoutDirectoryAndNeverAsksAgain) {
  layout::ScopedHandle h;
  int checks = 0;
  auto outcome = layout::TakeLockFile(path("missing/x.lock"), &h, [&] { return ++checks, true; });
  EXPECT_EQ(outcome, layout::LockOutcome::eFailed);
  EXPECT_EQ(checks, 0);
}

TEST_F(CacheLayoutTest, LockFileRetakenByContenderIsNotRemoved) {
  std::string lock = path("c.lock");
  layout::ScopedHandle mine;
  ASSERT_EQ(layout::TakeLockFile(lock, &mine, [] { return true; }), layout::LockOutcome::eTaken);
  // A contender took ours for stale and made its own.
  layout::ScopedHandle theirs;
  ASSERT_EQ(layout::TakeLockFile(lock, &theirs, [] { return true; }), layout::LockOutcome::eTaken);
  // mine still refers to the first lock file while the name now leads to a second one, so holding
  // a handle must not be enough to remove the name.
  layout::ReleaseLockFile(lock, &mine);
  EXPECT_TRUE(exists(lock));
  layout::ReleaseLockFile(lock, &theirs);
  EXPECT_FALSE(exists(lock));
}

TEST_F(CacheLayoutTest, LockLinkNamesTheTargetUnderTheSameProtocol) {
  for (auto const& c : kLockCases) {
    std::string target = path("VERSION");
    layout::ScopedHandle file;
    // Creation is exclusive, so each row relies on the previous one having unlinked the target at
    // its end.
    ASSERT_TRUE(layout::CreateEntryFile(target, &file)) << c.what;
    std::string lock = path("entry.lock");
    if (c.stale) touch(lock);
    int checks = 0;
    layout::ScopedHandle own;
    bool linked = false;
    auto outcome = layout::TakeLockLink(lock, target, &own, &linked, [&] {
      ++checks;
      if (c.contender) touch(lock);
      return c.stillNeeded;
    });
    EXPECT_EQ(outcome, c.expected) << c.what;
    EXPECT_EQ(checks, c.checks) << c.what;
    EXPECT_TRUE(own.isInvalid()) << c.what << ": no file of its own where links work";
    if (outcome == layout::LockOutcome::eTaken) {
      EXPECT_TRUE(linked) << c.what;
      struct stat l, t;
      ASSERT_EQ(::lstat(lock.c_str(), &l), 0);
      ASSERT_EQ(::lstat(target.c_str(), &t), 0);
      // The same inode and a link count of 2 show that the lock is a hard link: one file under the
      // names VERSION and entry.lock.
      EXPECT_EQ(l.st_ino, t.st_ino) << c.what;
      EXPECT_EQ(t.st_nlink, 2u) << c.what;
      layout::ReleaseLockLink(lock, file.get());
    }
    EXPECT_FALSE(exists(lock)) << c.what;
    EXPECT_TRUE(exists(target)) << c.what << ": the target keeps its name";
    ASSERT_EQ(::unlink(target.c_str()), 0);
  }
}

TEST_F(CacheLayoutTest, LockLinkRetakenByContenderIsNotRemoved) {
  std::string target = path("VERSION");
  layout::ScopedHandle file;
  ASSERT_TRUE(layout::CreateEntryFile(target, &file));
  std::string lock = path("e.lock");
  layout::ScopedHandle own;
  bool linked = false;
  ASSERT_EQ(layout::TakeLockLink(lock, target, &own, &linked, [] { return true; }), layout::LockOutcome::eTaken);
  // A contender took ours for stale and made its own.
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  // The unlink has to come first: writing straight to the lock name would go through the hard link
  // into VERSION and keep the same inode, so the lock would still be ours.
  touch(lock);
  layout::ReleaseLockLink(lock, file.get());
  EXPECT_TRUE(exists(lock));
  // An invalid handle identifies no file, so nothing may be removed on its behalf.
  layout::ReleaseLockLink(lock, -1);
  EXPECT_TRUE(exists(lock));
}

TEST_F(CacheLayoutTest, EntryFilesAreCreatedExclusively) {
  std::string file = path("ENTRY");
  EXPECT_TRUE(layout::CreateEntryFile(file));
  EXPECT_FALSE(layout::CreateEntryFile(file)) << "a name is never reused";
  layout::ScopedHandle open;
  EXPECT_FALSE(layout::CreateEntryFile(file, &open));
  EXPECT_TRUE(open.isInvalid());
  std::string kept = path("KEPT");
  ASSERT_TRUE(layout::CreateEntryFile(kept, &open));
  ASSERT_FALSE(open.isInvalid());
  EXPECT_EQ(::write(open.get(), "ab", 2), 2) << "kept open for writing";
  EXPECT_EQ(fs::file_size(kept), 2u);
  std::string target = path("target");
  touch(target);
  std::string link = path("LINK");
  fs::create_symlink(target, link);
  EXPECT_FALSE(layout::CreateEntryFile(link));
  EXPECT_EQ(fs::file_size(target), 1u) << "the link's target is untouched";
}

TEST(CacheLayout, EntryPathsStayInTheirDirectory) {
  // Inside means the directory, a slash and exactly one further name that is not empty, "." or
  // "..". For example, /c/9abcAB/file shares the prefix but has no slash right after it.
  struct Case {
    wchar_t const* path;
    bool inside;
  } const cases[] = {
      {L"/c/9abcA/0F1E2D3C-4B5A-1968-8776-655443322110", true},
      {L"/c/9abcA/x", true},
      {L"/c/9abcA/", false},
      {L"/c/9abcA", false},
      {L"/c/9abcA/..", false},
      {L"/c/9abcA/.", false},
      {L"/c/9abcA/../other/file", false},
      {L"/c/9abcA/sub/file", false},
      {L"/c/9abcAB/file", false},
      {L"/etc/passwd", false},
      {L"", false},
      {L"/c/9abc/file", false},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(layout::IsEntryPathOf(L"/c/9abcA", c.path), c.inside) << std::string(c.path, c.path + wcslen(c.path));
  }
  // Plain joining would accept this pair, as "" + "/" + "x" gives "/x", so an empty directory
  // needs its own refusal.
  EXPECT_FALSE(layout::IsEntryPathOf(L"", L"/x"));
}

}  // namespace
