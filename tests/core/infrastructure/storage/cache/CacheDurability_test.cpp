// The entry files of a batch must be on the disk before the index COMMIT
// that names them. This executable defines syncfs itself, so the library's
// call lands here first: it looks at the index and the files at that very
// moment, then forwards to the C library.
#include "CacheTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dlfcn.h>
#include <mutex>

using namespace cachetest;
using quembral::platform::core::storage::cache::CacheContainer;

namespace {

struct SyncProbe {
  std::mutex mutex;
  std::string db;            // the index looked at, when set
  std::string container;
  int calls = 0;
  bool fail = false;         // answer an I/O error instead of syncing
  std::vector<std::string> rowsAtSync;  // identifier=fingerprint, in order
};

SyncProbe& Probe() {
  static SyncProbe probe;
  return probe;
}

}  // namespace

extern "C" int syncfs(int fd) {
  {
    SyncProbe& probe = Probe();
    std::lock_guard<std::mutex> lock(probe.mutex);
    ++probe.calls;
    if (!probe.db.empty()) {
      std::string rows;
      for (auto const& row : Index(probe.db).data(probe.container)) rows += row.identifier + "=" + row.fingerprint + " ";
      probe.rowsAtSync.push_back(rows);
    }
    if (probe.fail) {
      errno = EIO;
      return -1;
    }
  }
  using Real = int (*)(int);
  static Real const real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "syncfs"));
  return real(fd);
}

namespace {

TEST(CacheDurability, EachBatchSyncsItsFilesBeforeTheCommit) {
  ScratchFolder folder;
  SyncProbe& probe = Probe();
  {
    std::lock_guard<std::mutex> lock(probe.mutex);
    probe.db = folder.db();
    probe.container = "durable";
  }
  CacheContainer c(W("durable"), W(folder.path()));
  ASSERT_EQ(c.createContainerEntry(W("v")), cache::eCacheOK);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(c.addDataEntry(W("a" + std::to_string(i)), W("f"), "bytes", 5), cache::eCacheOK);
  EXPECT_TRUE(c._commitBatchedDataEntryChanges(true));
  EXPECT_EQ(c.updateDataEntry(W("a0"), W("g"), "new bytes", 9), cache::eCacheOK);
  EXPECT_TRUE(c._commitBatchedDataEntryChanges(true));
  EXPECT_TRUE(c._commitBatchedDataEntryChanges(true));  // nothing pending: nothing to sync
  std::lock_guard<std::mutex> lock(probe.mutex);
  EXPECT_EQ(probe.calls, 2);
  // Before the first COMMIT the index held no row; before the second, the
  // five rows of the first, the update not yet.
  EXPECT_EQ(probe.rowsAtSync, (std::vector<std::string>{"", "a0=f a1=f a2=f a3=f a4=f "}));
  EXPECT_EQ(Index(folder.db()).data("durable")[0].fingerprint, "g");
  probe.db.clear();
}

// Files that could not be made durable must not be named by the index: the
// batch is given up like a lost one, with its files.
TEST(CacheDurability, AFailedSyncGivesTheBatchUp) {
  ScratchFolder folder;
  CacheContainer c(W("torn"), W(folder.path()));
  ASSERT_EQ(c.createContainerEntry(W("v")), cache::eCacheOK);
  ASSERT_EQ(c.addDataEntry(W("kept"), W("f"), "kept", 4), cache::eCacheOK);
  ASSERT_TRUE(c._commitBatchedDataEntryChanges(true));
  ASSERT_EQ(c.addDataEntry(W("lost"), W("f"), "lost", 4), cache::eCacheOK);
  ASSERT_EQ(c.updateDataEntry(W("kept"), W("g"), "newer", 5), cache::eCacheOK);
  SyncProbe& probe = Probe();
  {
    std::lock_guard<std::mutex> lock(probe.mutex);
    probe.fail = true;
  }
  EXPECT_FALSE(c._commitBatchedDataEntryChanges(true));
  {
    std::lock_guard<std::mutex> lock(probe.mutex);
    probe.fail = false;
  }
  EXPECT_EQ(ReadEntry(c, "kept"), "kept");
  EXPECT_EQ(c.validateDataEntry(W("lost"), W("f")), cache::eCacheAbsent);
  auto const rows = Index(folder.db()).data("torn");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fingerprint, "f");
  EXPECT_EQ(FilesIn(N(c._containerPath())).size(), 1u) << "only the stored version's file is left";
}

}  // namespace
