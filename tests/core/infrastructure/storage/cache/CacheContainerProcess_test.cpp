/*
 * Checks a cache folder used by more than one process, with forked children writing through their
 * own CacheContainer. One test lets parent and child fill the same container at once and then
 * expects every entry of both. The other kills a child again and again while it writes, then
 * reopens the folder and checks the batches reported as committed, the rows of the index and the
 * files left on disk. Bodies are derived from the entry name, so the parent can verify them
 * without any data from the child.
 */
#include "CacheTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace cachetest;
using quembral::platform::core::storage::cache::CacheContainer;

namespace {

// The filler length follows from the name length: "child0" has 6 characters, so 6 * 37 = 222
// fillers. The closing mark makes a body that was cut short differ.
std::string Body(std::string const& id) { return id + "|" + std::string(id.size() * 37 % 3000, '#') + "|end"; }

void AddRange(CacheContainer& c, std::string const& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    std::string id = prefix + std::to_string(i);
    std::string body = Body(id);
    c.addDataEntry(W(id), W("f"), body.data(), body.size());
  }
}

TEST(CacheContainerProcess, TwoProcessesShareOneFolder) {
  ScratchFolder folder;
  // The fork comes before any container is opened, so neither process inherits the other's open
  // state.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      // _exit runs no destructors, so the inner scope has to close the container before the
      // process ends.
      CacheContainer c(W("shared"), W(folder.path()));
      bool ok = c.createContainerEntry(W("v")) == cache::eCacheOK;
      AddRange(c, "child", 300);
      if (!ok) ::_exit(2);
    }
    ::_exit(0);
  }
  {
    CacheContainer c(W("shared"), W(folder.path()));
    EXPECT_EQ(c.createContainerEntry(W("v")), cache::eCacheOK);
    AddRange(c, "parent", 300);
  }
  int status = 0;
  // The child must have finished before its entries are counted.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  CacheContainer c(W("shared"), W(folder.path()));
  for (std::string who : {"child", "parent"}) {
    for (int i = 0; i < 300; ++i) {
      std::string id = who + std::to_string(i);
      EXPECT_EQ(ReadEntry(c, id), Body(id)) << id;
    }
  }
  EXPECT_EQ(Index(folder.db()).data("shared").size(), 600u);
}

// A child adds entries in batches and reports each committed batch through a
// pipe; it is killed at a random moment. Whatever it reported must survive.
TEST(CacheContainerProcess, CommittedBatchesSurviveSigkill) {
  ScratchFolder folder;
  ScratchFolder workdir;  // the child's current directory: must stay empty
  std::mt19937 rng(20261227);
  std::vector<std::string> committed;
  // All rounds use one folder and the list keeps growing, so each round also rechecks the batches
  // of earlier ones.
  for (int round = 0; round < 24; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      if (::chdir(workdir.path().c_str()) != 0) ::_exit(3);
      CacheContainer c(W("crash"), W(folder.path()));
      c.createContainerEntry(W("v"));
      // This loop has no end of its own; the child normally leaves it only by being killed.
      for (int batch = 0;; ++batch) {
        std::string prefix = "r" + std::to_string(round) + "b" + std::to_string(batch) + "_";
        AddRange(c, prefix, 40);
        // The update falls in the same batch as the adds, so entry 0 must read "updated" later
        // while 1 to 39 keep their derived bodies.
        c.updateDataEntry(W(prefix + "0"), W("g"), "updated", 7);
        if (c._commitBatchedDataEntryChanges(true)) {
          int b = batch;
          if (::write(fds[1], &b, sizeof b) != sizeof b) ::_exit(4);
        }
      }
    }
    ::close(fds[1]);
    auto record = [&](int b) { committed.push_back("r" + std::to_string(round) + "b" + std::to_string(b) + "_"); };
    int b;
    // Every other round the kill comes only after a first commit, so late
    // points in a batch are reached too; the others may kill at start-up.
    if (round % 2 == 1 && ::read(fds[0], &b, sizeof b) == sizeof b) record(b);
    ::usleep(rng() % 40000);
    ::kill(child, SIGKILL);
    int status = 0;
    // Batch numbers written before the kill stay in the pipe, so they are collected once the child
    // is gone.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    while (::read(fds[0], &b, sizeof b) == sizeof b) record(b);
    ::close(fds[0]);

    CacheContainer c(W("crash"), W(folder.path()));
    for (auto const& prefix : committed) {
      EXPECT_EQ(ReadEntry(c, prefix + "0"), "updated") << prefix;
      EXPECT_EQ(c.validateDataEntry(W(prefix + "0"), W("g")), cache::eCacheOK) << prefix;
      for (int i = 1; i < 40; ++i) {
        std::string id = prefix + std::to_string(i);
        ASSERT_EQ(ReadEntry(c, id), Body(id)) << "round " << round;
      }
    }
    // Every row names an existing file inside the container with its size.
    for (auto const& r : Index(folder.db()).data("crash")) {
      ASSERT_EQ(r.file.rfind(N(c._containerPath()) + "/", 0), 0u) << r.file;
      ASSERT_EQ(static_cast<long long>(ReadFile(r.file).size()), r.bytes) << r.identifier;
    }
  }
  EXPECT_FALSE(committed.empty()) << "no child got as far as a commit";
  EXPECT_TRUE(FilesIn(workdir.path()).empty()) << "nothing outside the cache folder";
  std::string directory = N(CacheContainer(W("crash"), W(folder.path()))._containerPath());
  directory = directory.substr(directory.rfind('/') + 1);
  for (auto const& name : FilesIn(folder.path())) {
    // The prefix match also admits files whose names extend the database name.
    EXPECT_TRUE(name.rfind("platform_cache_1_0.db", 0) == 0 || name == directory || name == directory + ".lock")
        << name;
  }
  std::printf("%zu committed batches checked\n", committed.size());
}

}  // namespace
