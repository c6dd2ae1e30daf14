/*
 * Drives containers from several threads with random or batched work and judges each result by its
 * content alone. Content derives an entry's bytes from its identifier and a version number, and
 * Plausible derives them again from whatever was read. The first test shares one container object
 * among its threads, closes it so that it commits, and then compares index rows with files. The
 * second gives each thread its own object over one folder and records which batches were reported
 * committed.
 */
#include "../../LocalZoneReady.h"
#include "CacheTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

using namespace cachetest;
using quembral::platform::core::storage::cache::CacheContainer;

namespace {

// Content names its entry and version, so any read can be checked alone.
std::string Content(std::string const& id, unsigned version) {
  std::string head = id + ":" + std::to_string(version) + ":";
  // The length and the letter both depend on the version, so a cut or mixed file does not match:
  // version 27 ends in 27 times 'b', version 28 in 28 times 'c'.
  return head + std::string(version % 5000, static_cast<char>('a' + version % 26));
}

bool Plausible(std::string const& id, std::string const& read) {
  if (read.rfind("<status ", 0) == 0 || read == "<open failed>") return true;  // absent or superseded
  // The colon ends the identifier, so content of "own1_10" is not taken for content of "own1_1".
  if (read.rfind(id + ":", 0) != 0) return false;
  // stoul stops at the second colon, which leaves just the version.
  unsigned version = std::stoul(read.substr(id.size() + 1));
  return read == Content(id, version);
}

TEST(CacheContainerStress, ThreadsAddUpdateReadAndRemove) {
  ScratchFolder folder;
  constexpr int kThreads = 8;
  constexpr int kRounds = 250;
  std::atomic<unsigned> version{1};
  std::atomic<int> implausible{0};
  {
    CacheContainer c(W("stress"), W(folder.path()));
    ASSERT_EQ(c.createContainerEntry(W("v")), cache::eCacheOK);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 rng(t * 7919 + 1);
        for (int i = 0; i < kRounds; ++i) {
          // Half the work on entries every thread shares, half on its own.
          std::string id = (rng() % 2) ? "shared" + std::to_string(rng() % 6)
                                       : "own" + std::to_string(t) + "_" + std::to_string(rng() % 10);
          // The atomic counter gives each round its own number. It serves as fingerprint and as
          // content, so a row can later be checked against its file.
          unsigned v = version++;
          std::string body = Content(id, v);
          switch (rng() % 8) {
            case 0:
            case 1: c.addDataEntry(W(id), W(std::to_string(v)), body.data(), body.size()); break;
            case 2:
            case 3: c.updateDataEntry(W(id), W(std::to_string(v)), body.data(), body.size()); break;
            case 4: c.removeDataEntry(W(id)); break;
            case 5: c._commitBatchedDataEntryChanges(true); break;
            // Draws 6 and 7 land here, so a quarter of the rounds read.
            default:
              if (!Plausible(id, ReadEntry(c, id))) ++implausible;
              c.validateDataEntry(W(id), W("1"));
              c.getDataEntryBytes(W(id));
          }
        }
      });
    }
    for (auto& th : threads) th.join();
  }
  EXPECT_EQ(implausible.load(), 0);

  // After the final commit the index and the directory agree exactly.
  auto rows = Index(folder.db()).data("stress");
  std::set<std::string> named;
  for (auto const& r : rows) {
    std::string body = ReadFile(r.file);
    EXPECT_EQ(body, Content(r.identifier, std::stoul(r.fingerprint))) << r.identifier;
    EXPECT_EQ(static_cast<long long>(body.size()), r.bytes);
    named.insert(r.file.substr(r.file.rfind('/') + 1));
  }
  CacheContainer again(W("stress"), W(folder.path()));
  auto files = FilesIn(folder.slash() + N(again._containerPath()).substr(folder.slash().size()));
  std::set<std::string> present(files.begin(), files.end());
  for (auto const& n : named) EXPECT_TRUE(present.count(n)) << "missing " << n;
  for (auto const& f : present) EXPECT_TRUE(named.count(f)) << "orphaned " << f;
}

// Several objects of one container, as several hosts in one process. A batch
// that loses the race for the index past its busy timeout is dropped as a
// whole, so only entries of batches reported committed must be there; any
// other entry is either complete or absent.
TEST(CacheContainerStress, ObjectsSharingOneFolder) {
  ScratchFolder folder;
  { CacheContainer(W("shared"), W(folder.path())).createContainerEntry(W("v")); }
  constexpr int kThreads = 4;
  constexpr int kEntries = 100;
  // Each thread writes its own inner vector only. Bits of one vector<bool> share words, so threads
  // must not write the same one.
  std::vector<std::vector<bool>> committed(kThreads, std::vector<bool>(kEntries, false));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CacheContainer c(W("shared"), W(folder.path()));
      for (int i = 0; i < kEntries; ++i) {
        std::string id = "t" + std::to_string(t) + "_" + std::to_string(i);
        std::string body = Content(id, i + 1);
        EXPECT_EQ(c.addDataEntry(W(id), W(std::to_string(i + 1)), body.data(), body.size()), cache::eCacheOK);
        // With i at 49, a successful commit marks entries 25 to 49.
        if (i % 25 == 24 && c._commitBatchedDataEntryChanges(true)) {
          for (int k = i - 24; k <= i; ++k) committed[t][k] = true;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  CacheContainer c(W("shared"), W(folder.path()));
  int present = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEntries; ++i) {
      std::string id = "t" + std::to_string(t) + "_" + std::to_string(i);
      std::string read = ReadEntry(c, id);
      if (committed[t][i]) {
        EXPECT_EQ(read, Content(id, i + 1));
      } else {
        EXPECT_TRUE(read == "<status 2>" || read == Content(id, i + 1)) << read;
      }
      present += read == Content(id, i + 1);
    }
  }
  // Without this, a run in which nothing was committed and nothing was found would pass the loop
  // above.
  EXPECT_GT(present, 0);
}

}  // namespace
