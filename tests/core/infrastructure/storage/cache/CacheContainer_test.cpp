/*
 * Checks a cache container from three sides after its operations: the status it returns, the rows
 * a separate SQLite connection sees in the index, and the files in the container's directory. The
 * fixture gives each test a scratch folder and computes the directory name on its own, so paths do
 * not depend on the container's answer. Many tests walk a table of steps whose order matters, as
 * each step starts from the state the previous one left. Changes to entries stay pending until a
 * commit, which comes from an explicit call, a full batch or the container's destruction. Special
 * readers inject failures or look at the directory while content is being copied.
 */
#include "TaskDrain.h"
#include "CacheTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <utility>
#include <mutex>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace cachetest;
using quembral::platform::core::storage::cache::CacheContainer;

namespace {

// The directory name computed independently of the library: zlib's CRC-32
// over the identifier's UTF-32LE units, then the tail of 24 characters.
std::string ExpectedDirectory(std::wstring const& id) {
  // The checksum covers the whole, unchanged identifier; the shortening and replacing below affect
  // only the readable tail. Thus "a/b" and "a_b" share a tail but not a checksum.
  std::string bytes;
  // Bytes go out lowest first, so 'A' becomes 41 00 00 00 in hexadecimal.
  for (wchar_t c : id)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(static_cast<unsigned>(c) >> (8 * b)));
  // Room for eight hexadecimal digits and the terminator. The format does not pad with zeros: "A"
  // has a seven-digit checksum, so its directory is "2ece044" followed by "A".
  char hex[9];
  std::snprintf(hex, sizeof hex, "%lx", crc32(0L, reinterpret_cast<Bytef const*>(bytes.data()), bytes.size()));
  std::wstring tail = id.size() > 24 ? id.substr(id.size() - 24) : id;
  std::replace(tail.begin(), tail.end(), L'/', L'_');
  std::replace(tail.begin(), tail.end(), L' ', L'_');
  return hex + std::string(tail.begin(), tail.end());
}

// Tests use make() when the container's own row must not be there yet, or when an existing
// container is opened again, and created() when entries are to be added at once. The default
// identifier contains a slash and a space, so ordinary tests also pass through the character
// replacement.
class CacheContainerTest : public ::testing::Test {
 protected:
  std::unique_ptr<CacheContainer> make(std::string const& id = "maps/road network") {
    return std::make_unique<CacheContainer>(W(id), W(folder.path()));
  }
  // The fingerprint is "v1" each time. Calling this again for a container that still exists with
  // that fingerprint succeeds too and keeps its entries.
  std::unique_ptr<CacheContainer> created(std::string const& id = "maps/road network") {
    auto c = make(id);
    EXPECT_EQ(c->createContainerEntry(W("v1")), cache::eCacheOK);
    return c;
  }
  std::string dir(std::string const& id = "maps/road network") const {
    // The identifier is widened byte by byte, which is right for ASCII only; a multi-byte UTF-8
    // character would give another name than the container's.
    return folder.slash() + ExpectedDirectory(std::wstring(id.begin(), id.end()));
  }
  // Entry files only (lock files are never left behind).
  std::vector<std::string> entryFiles(std::string const& id = "maps/road network") const { return FilesIn(dir(id)); }

  // As a fixture member it outlives the containers held in a test body, whose destructors still
  // commit into it.
  ScratchFolder folder;
};

TEST_F(CacheContainerTest, FolderText) {
  // Every given folder lies in the scratch folder: the index is opened there.
  std::string const base = folder.slash();
  // A separator is appended unless the text already ends in a slash or a backslash. A trailing
  // space after other text is kept, so the separator follows it, while an empty text or a single
  // space selects the default folder.
  struct Case {
    std::string given, folder;
  } const cases[] = {
      {base + "data/cache", base + "data/cache/"},
      {base + "data/cache/", base + "data/cache/"},
      {base + "C:\\data\\", base + "C:\\data\\"},
      {base + "data/cache ", base + "data/cache /"},
      {"", "/tmp/Quembral/platform/cache/"},
      {" ", "/tmp/Quembral/platform/cache/"},
  };
  for (auto const& c : cases) {
    CacheContainer container(W("A"), W(c.given));
    EXPECT_EQ(N(container._folder()), c.folder) << c.given;
    EXPECT_EQ(N(container._containerPath()), c.folder + "2ece044A") << c.given;
  }
  EXPECT_EQ(N(CacheContainer::DatabaseFileName()), "platform_cache_1_0.db");
  CacheContainer null(W("A"), WideString());
  EXPECT_EQ(N(null._folder()), "/tmp/Quembral/platform/cache/");
}

TEST_F(CacheContainerTest, DefaultFolderHoldsTheIndex) {
  CacheContainer c(W("znk default folder test"), W(""));
  struct stat st;
  // The default folder is shared by the whole machine and may belong to another user. The index is
  // checked only if the effective user owns it.
  if (::lstat("/tmp/Quembral/platform/cache", &st) == 0 && st.st_uid == ::geteuid()) {
    EXPECT_EQ(::stat("/tmp/Quembral/platform/cache/platform_cache_1_0.db", &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, static_cast<unsigned>(S_IFREG));
  }
}

TEST_F(CacheContainerTest, DirectoryNamesMatchAnIndependentChecksum) {
  for (std::string id : std::vector<std::string>{"maps/road network", "A", "project 12/drawings/sheet A-101", "x'; DROP TABLE Data; --",
                         std::string(300, 'k') + "/end of a long identifier"}) {
    auto c = created(id);
    EXPECT_TRUE(std::filesystem::is_directory(dir(id))) << id;
  }
  // Two names are written out, so that a mistake made alike in the helper and in the container
  // would still show.
  EXPECT_TRUE(std::filesystem::is_directory(folder.slash() + "92ae9198maps_road_network"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.slash() + "2ece044A"));
}

TEST_F(CacheContainerTest, ContainerLifecycle) {
  auto c = make();
  Index index(folder.db());
  enum Op { eValidate, eCreate, eUpdate, eRemove };
  // The result column mixes two conventions: validate, create and remove give a status with 0 for
  // success, 1 for another fingerprint and 2 for absent, while an update gives a bool, so its 1
  // means success. Creating with "g" over "f" reports 1 and leaves "f" stored; only the update
  // replaces it.
  struct Step {
    Op op;
    char const* fingerprint;
    unsigned result;
    char const* stored;  // index row afterwards
  } const steps[] = {
      {eValidate, "f", 2, "<none>"}, {eRemove, "", 0, "<none>"},   {eCreate, "f", 0, "f"},
      {eValidate, "f", 0, "f"},      {eValidate, "g", 1, "f"},    {eCreate, "g", 1, "f"},
      {eUpdate, "g", 1, "g"},        {eValidate, "g", 0, "g"},    {eRemove, "", 0, "<none>"},
      {eValidate, "g", 2, "<none>"}, {eRemove, "", 0, "<none>"},  {eCreate, "h", 0, "h"},
  };
  int i = 0;
  for (auto const& s : steps) {
    unsigned r = 0;
    switch (s.op) {
      case eValidate: r = c->validate(W(s.fingerprint)); break;
      case eCreate: r = c->createContainerEntry(W(s.fingerprint)); break;
      case eUpdate: r = c->updateFingerprint(W(s.fingerprint)); break;
      case eRemove: r = c->removeContainer(); break;
    }
    EXPECT_EQ(r, s.result) << "step " << i;
    EXPECT_EQ(index.container("maps/road network"), s.stored) << "step " << i;
    EXPECT_EQ(N(c->getStoredFingerprint()), std::string(s.stored) == "<none>" ? "" : s.stored) << "step " << i;
    ++i;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir()));
}

TEST_F(CacheContainerTest, StaleContainerLockDoesNotStopCreation) {
  // The lock lies beside the container's directory, not in it, and is there before the object is
  // made. Creation has to take it over and leave none behind.
  std::ofstream(dir() + ".lock") << "";
  auto c = make();
  EXPECT_EQ(c->createContainerEntry(W("f")), cache::eCacheOK);
  EXPECT_FALSE(std::filesystem::exists(dir() + ".lock"));
  EXPECT_EQ(c->validate(W("f")), cache::eCacheOK);
}

TEST_F(CacheContainerTest, TwoObjectsShareOneContainer) {
  auto a = make();
  auto b = make();
  EXPECT_EQ(a->createContainerEntry(W("f")), cache::eCacheOK);
  EXPECT_EQ(b->validate(W("f")), cache::eCacheOK);
  // The refusal must come from the row the first object wrote, as this object has created nothing
  // itself.
  EXPECT_EQ(b->createContainerEntry(W("g")), cache::eCacheOtherFingerprint);
  EXPECT_EQ(a->addDataEntry(W("e"), W("1"), "abc", 3), cache::eCacheOK);
  a.reset();  // commits
  EXPECT_EQ(ReadEntry(*b, "e"), "abc");
}

TEST_F(CacheContainerTest, UnusableFolders) {
  struct Case {
    char const* what;
    void (*prepare)(ScratchFolder const&);
    std::string sub;  // folder used, below the scratch folder
  } const cases[] = {
      {"missing folder", [](ScratchFolder const&) {}, "/missing"},
      {"corrupt index", [](ScratchFolder const& f) { std::ofstream(f.db()) << std::string(4096, '\x5a'); }, ""},
      {"foreign index",
       [](ScratchFolder const& f) {
         // The table has the right name but none of the expected columns, so opening the database
         // succeeds and only the schema is unfit.
         sqlite3* db;
         sqlite3_open(f.db().c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE Data (Something INTEGER)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       ""},
  };
  for (auto const& c : cases) {
    ScratchFolder f;
    c.prepare(f);
    {
      CacheContainer container(W("A"), W(f.path() + c.sub));
      // An unusable index looks like an empty cache to readers: lookups report absent, writes
      // report failure, and removal succeeds because there is nothing to remove.
      EXPECT_EQ(container.validate(W("f")), cache::eCacheAbsent) << c.what;
      EXPECT_EQ(container.createContainerEntry(W("f")), cache::eCacheFailed) << c.what;
      EXPECT_EQ(container.addDataEntry(W("e"), W("1"), "abc", 3), cache::eCacheFailed) << c.what;
      EXPECT_EQ(ReadEntry(container, "e"), "<status 2>") << c.what;
      EXPECT_EQ(container.removeContainer(), cache::eCacheOK) << c.what;
    }
    EXPECT_EQ(FilesIn(f.path() + "/2ece044A").size(), 0u) << c.what;
  }
}

TEST_F(CacheContainerTest, EntryStatusSequence) {
  auto c = created();
  enum Op { eAdd, eUpdate, eValidate, eRemove };
  // Adding never replaces: the same fingerprint returns 0 but keeps the first content, another one
  // returns 1. An update with the current fingerprint also returns 0 without writing, which is why
  // "same fp" is never read back.
  struct Step {
    Op op;
    char const* id;
    char const* fingerprint;
    char const* content;
    unsigned result;
    char const* readBack;  // through the stream afterwards
    unsigned long bytes;
  } const steps[] = {
      {eValidate, "a", "1", "", 2, "<status 2>", 0},
      {eUpdate, "a", "1", "x", 2, "<status 2>", 0},
      {eAdd, "a", "1", "first", 0, "first", 5},
      {eAdd, "a", "1", "other", 0, "first", 5},
      {eAdd, "a", "2", "other", 1, "first", 5},
      {eValidate, "a", "1", "", 0, "first", 5},
      {eValidate, "a", "2", "", 1, "first", 5},
      {eUpdate, "a", "1", "same fp", 0, "first", 5},
      {eUpdate, "a", "2", "second!", 0, "second!", 7},
      {eValidate, "a", "2", "", 0, "second!", 7},
      {eAdd, "b", "1", "", 0, "", 0},
      {eRemove, "a", "", "", 0, "<status 2>", 0},
      {eRemove, "a", "", "", 0, "<status 2>", 0},
      {eAdd, "a", "3", "again", 0, "again", 5},
  };
  int i = 0;
  for (auto const& s : steps) {
    unsigned r = 0;
    std::string content = s.content;
    switch (s.op) {
      case eAdd: r = c->addDataEntry(W(s.id), W(s.fingerprint), content.data(), content.size()); break;
      case eUpdate: r = c->updateDataEntry(W(s.id), W(s.fingerprint), content.data(), content.size()); break;
      case eValidate: r = c->validateDataEntry(W(s.id), W(s.fingerprint)); break;
      case eRemove: r = c->removeDataEntry(W(s.id)); break;
    }
    EXPECT_EQ(r, s.result) << "step " << i;
    EXPECT_EQ(ReadEntry(*c, s.id), s.readBack) << "step " << i;
    // A size of 0 does not tell an absent entry from an empty one; "b" has 0 bytes and status 0,
    // the removed "a" has 0 bytes and status 2.
    EXPECT_EQ(c->getDataEntryBytes(W(s.id)), s.bytes) << "step " << i;
    ++i;
  }
  // Pending versions only: one file per live entry, none superseded.
  EXPECT_EQ(entryFiles().size(), 2u);
  EXPECT_TRUE(Index(folder.db()).data("maps/road network").empty()) << "nothing committed yet";
}

// The four states of an entry (absent, pending add, stored, pending update)
// and their moves, each seen in the index (read with SQLite's own API), in
// the container directory and through the stream.
TEST_F(CacheContainerTest, EntryStatesAcrossCommits) {
  auto c = created();
  Index index(folder.db());
  enum Op { eAdd, eUpdate, eRemove, eCommit };
  // The files column shows which versions exist at once. After update "2" both the stored "1" and
  // the pending "2" have a file; update "3" replaces only the pending one, so the count stays 2
  // and the row still says "1" until the commit. Removing a stored entry deletes its row and files
  // at once, without a commit.
  struct Step {
    Op op;
    char const* fingerprint;  // and content "v" + fingerprint
    unsigned result;
    char const* state;
    char const* indexed;  // fingerprint of the index row, or "<none>"
    std::size_t files;
    char const* readBack;
  } const steps[] = {
      {eAdd, "1", 0, "pending add", "<none>", 1, "v1"},
      {eCommit, "", 1, "stored", "1", 1, "v1"},
      {eUpdate, "2", 0, "pending update", "1", 2, "v2"},
      {eUpdate, "3", 0, "pending update, newer version", "1", 2, "v3"},
      {eCommit, "", 1, "stored", "3", 1, "v3"},
      {eUpdate, "4", 0, "pending update", "3", 2, "v4"},
      {eRemove, "", 0, "absent: both versions gone", "<none>", 0, "<status 2>"},
      {eAdd, "5", 0, "pending add", "<none>", 1, "v5"},
      {eUpdate, "6", 0, "still a pending add", "<none>", 1, "v6"},
      {eRemove, "", 0, "absent", "<none>", 0, "<status 2>"},
      {eAdd, "7", 0, "pending add", "<none>", 1, "v7"},
      {eCommit, "", 1, "stored", "7", 1, "v7"},
      {eRemove, "", 0, "absent", "<none>", 0, "<status 2>"},
      {eCommit, "", 1, "absent, nothing pending", "<none>", 0, "<status 2>"},
  };
  for (auto const& s : steps) {
    std::string content = std::string("v") + s.fingerprint;
    unsigned r = 0;
    switch (s.op) {
      case eAdd: r = c->addDataEntry(W("e"), W(s.fingerprint), content.data(), content.size()); break;
      case eUpdate: r = c->updateDataEntry(W("e"), W(s.fingerprint), content.data(), content.size()); break;
      case eRemove: r = c->removeDataEntry(W("e")); break;
      // A commit returns true even with nothing pending, hence the 1 in the last step.
      case eCommit: r = c->_commitBatchedDataEntryChanges(true); break;
    }
    EXPECT_EQ(r, s.result) << s.state;
    auto rows = index.data("maps/road network");
    EXPECT_EQ(rows.empty() ? "<none>" : rows[0].fingerprint, s.indexed) << s.state;
    if (!rows.empty()) {
      // The row's file must belong to the row's own fingerprint: while "2" is pending, this file
      // holds "v1" and the stream below gives "v2".
      EXPECT_EQ(ReadFile(rows[0].file), std::string("v") + s.indexed) << s.state;
    }
    EXPECT_EQ(entryFiles().size(), s.files) << s.state;
    EXPECT_EQ(ReadEntry(*c, "e"), s.readBack) << s.state;
  }
}

TEST_F(CacheContainerTest, CommitWritesRowsAndRemovesSupersededFiles) {
  auto c = created();
  ASSERT_EQ(c->addDataEntry(W("k"), W("1"), "one", 3), cache::eCacheOK);
  ASSERT_TRUE(c->_commitBatchedDataEntryChanges(true));
  Index index(folder.db());
  auto rows = index.data("maps/road network");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].identifier, "k");
  EXPECT_EQ(rows[0].fingerprint, "1");
  EXPECT_EQ(rows[0].bytes, 3);
  // The file lies directly in the container's directory: the directory, one slash and 36
  // characters, which makes the 37 below.
  EXPECT_EQ(rows[0].file.substr(0, dir().size() + 1), dir() + "/");
  EXPECT_EQ(rows[0].file.size(), dir().size() + 37) << "a 36-character UUID name";
  EXPECT_EQ(ReadFile(rows[0].file), "one");

  // Keep the old path, as the row names a different file once the update is committed.
  std::string first = rows[0].file;
  ASSERT_EQ(c->updateDataEntry(W("k"), W("2"), "two!", 4), cache::eCacheOK);
  EXPECT_TRUE(std::filesystem::exists(first)) << "the stored version stays until the commit";
  EXPECT_EQ(entryFiles().size(), 2u);
  ASSERT_TRUE(c->_commitBatchedDataEntryChanges(true));
  EXPECT_FALSE(std::filesystem::exists(first));
  rows = index.data("maps/road network");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fingerprint, "2");
  EXPECT_EQ(rows[0].bytes, 4);
  EXPECT_EQ(ReadFile(rows[0].file), "two!");
  EXPECT_EQ(entryFiles().size(), 1u);
}

TEST_F(CacheContainerTest, UpdatingAPendingAddKeepsOneFile) {
  auto c = created();
  ASSERT_EQ(c->addDataEntry(W("p"), W("1"), "v1", 2), cache::eCacheOK);
  // The replaced version was never committed, so no row names its file and it can go at once
  // instead of waiting for a commit.
  ASSERT_EQ(c->updateDataEntry(W("p"), W("2"), "v2", 2), cache::eCacheOK);
  ASSERT_EQ(c->updateDataEntry(W("p"), W("3"), "v3", 2), cache::eCacheOK);
  EXPECT_EQ(entryFiles().size(), 1u);
  EXPECT_EQ(ReadEntry(*c, "p"), "v3");
  // Destroying the container commits the batch, which must hold one row with the last fingerprint
  // and not one for each call.
  c.reset();
  auto rows = Index(folder.db()).data("maps/road network");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fingerprint, "3");
}

TEST_F(CacheContainerTest, RemovingAPendingUpdateRemovesBothVersions) {
  auto c = created();
  ASSERT_EQ(c->addDataEntry(W("r"), W("1"), "old", 3), cache::eCacheOK);
  ASSERT_TRUE(c->_commitBatchedDataEntryChanges(true));
  ASSERT_EQ(c->updateDataEntry(W("r"), W("2"), "new", 3), cache::eCacheOK);
  ASSERT_EQ(entryFiles().size(), 2u);
  // No commit follows: the stored row, its file and the pending file must all be gone when the
  // call returns.
  EXPECT_EQ(c->removeDataEntry(W("r")), cache::eCacheOK);
  EXPECT_EQ(entryFiles().size(), 0u);
  EXPECT_TRUE(Index(folder.db()).data("maps/road network").empty());
  EXPECT_EQ(c->validateDataEntry(W("r"), W("2")), cache::eCacheAbsent);
}

TEST_F(CacheContainerTest, BatchCommitsAtTheThreeThousandthAdd) {
  auto c = created();
  Index index(folder.db());
  // The index connection sees committed rows only, so it stays empty through 2999 adds. The next
  // add commits the batch from inside addDataEntry. CacheContainerProcess_test.cpp also adds 2999
  // entries to stay just below this limit; change both together.
  for (int i = 0; i < 2999; ++i) {
    std::string id = "e" + std::to_string(i);
    ASSERT_EQ(c->addDataEntry(W(id), W("f"), id.data(), id.size()), cache::eCacheOK);
  }
  EXPECT_TRUE(index.data("maps/road network").empty()) << "2999 pending rows are not due";
  ASSERT_EQ(c->addDataEntry(W("last"), W("f"), "L", 1), cache::eCacheOK);
  EXPECT_EQ(index.data("maps/road network").size(), 3000u);
  EXPECT_EQ(entryFiles().size(), 3000u);
}

TEST_F(CacheContainerTest, ReaderForms) {
  auto c = created();
  // A null readBack stands for the content itself, which spares writing out the 100000 characters.
  // A reader that cannot be opened gives 3 and one that is denied gives 4, and in both cases the
  // entry stays absent.
  struct Case {
    char const* id;
    std::string content;
    TextReader::Fail fail;
    unsigned result;
    char const* readBack;
  } const cases[] = {
      {"plain", "reader content", TextReader::Fail::eNone, 0, "reader content"},
      {"long", std::string(100000, 'z'), TextReader::Fail::eNone, 0, nullptr},
      {"empty", "", TextReader::Fail::eNone, 0, ""},
      {"unopenable", "x", TextReader::Fail::eOpen, 3, "<status 2>"},
      {"denied", "x", TextReader::Fail::ePermission, 4, "<status 2>"},
  };
  for (auto const& k : cases) {
    TextReader reader(k.content, k.fail);
    EXPECT_EQ(c->addDataEntry(W(k.id), W("f"), &reader), k.result) << k.id;
    EXPECT_EQ(ReadEntry(*c, k.id), k.readBack ? k.readBack : k.content) << k.id;
    EXPECT_EQ(c->getDataEntryBytes(W(k.id)), k.result == 0 ? k.content.size() : 0u) << k.id;
  }
  // Five cases less the two that failed.
  EXPECT_EQ(entryFiles().size(), 3u) << "failed adds leave no file and no lock file";
  TextReader update("updated", TextReader::Fail::eNone);
  EXPECT_EQ(c->updateDataEntry(W("plain"), W("g"), &update), cache::eCacheOK);
  EXPECT_EQ(ReadEntry(*c, "plain"), "updated");
}

// A missing reader has no content to give: it must not turn into a valid
// empty version, neither as an add nor as an update.
TEST_F(CacheContainerTest, MissingReaderStoresNothing) {
  auto c = created();
  ASSERT_EQ(c->addDataEntry(W("kept"), W("1"), "old bytes", 9), cache::eCacheOK);
  quembral::platform::core::io::IDataReader* const none = nullptr;
  // The entry "kept" is still a pending add here, so a failed update must leave the pending
  // version as it was for the commit below to store.
  struct Case {
    char const* id;
    bool update;
    char const* readBack;
  } const cases[] = {{"new", false, "<status 2>"}, {"kept", true, "old bytes"}};
  for (auto const& k : cases) {
    auto r = k.update ? c->updateDataEntry(W(k.id), W("2"), none) : c->addDataEntry(W(k.id), W("2"), none);
    EXPECT_EQ(r, cache::eCacheFailed) << k.id;
    EXPECT_EQ(ReadEntry(*c, k.id), k.readBack) << k.id;
  }
  ASSERT_TRUE(c->_commitBatchedDataEntryChanges(true));
  EXPECT_EQ(ReadEntry(*c, "kept"), "old bytes");
  EXPECT_EQ(c->validateDataEntry(W("new"), W("2")), cache::eCacheAbsent);
  EXPECT_EQ(entryFiles().size(), 1u) << "no file and no lock file is left";
}

TEST_F(CacheContainerTest, ReaderExceptionPassesAndLeavesNothing) {
  auto c = created();
  TextReader reader(std::string(40000, 'q'), TextReader::Fail::eIO);
  // A read error of the host's reader is passed on to the caller as an exception and not turned
  // into a status.
  EXPECT_THROW(c->addDataEntry(W("io"), W("f"), &reader), quembral::platform::core::IOException);
  EXPECT_EQ(c->validateDataEntry(W("io"), W("f")), cache::eCacheAbsent);
  EXPECT_TRUE(entryFiles().empty());
  // The same identifier is used on purpose: an add's lock name comes from the identifier, so a
  // lock left by the failed add would meet this one.
  TextReader good("fine");
  EXPECT_EQ(c->addDataEntry(W("io"), W("f"), &good), cache::eCacheOK) << "no stale lock in the way";
}

// A host reader that fails once, in the middle of its content, and whose
// open while it is open already either fails or does nothing.
class OnceFailingReader : public quembral::platform::core::io::IDataReader {
 public:
  enum class Fault { eIO, ePermission };
  OnceFailingReader(Fault fault, bool reopenIsNoOp) : _eFault(fault), _bReopenIsNoOp(reopenIsNoOp) {}
  bool openForRead() override {
    // An open while already open does not go back to the start. With the no-op form it reports
    // success all the same, so a reader left open would go on from the middle without any sign of
    // it.
    if (_bOpen) return _bReopenIsNoOp;
    _bOpen = true;
    _nPos = 0;
    return true;
  }
  bool closeForRead() override {
    _bOpen = false;
    return true;
  }
  bool availableToRead() const override { return _bOpen && _nPos < _sText.size(); }
  unsigned long read(void* buffer, unsigned long size) override {
    using namespace quembral::platform::core;
    // The first read succeeds and the second throws, so part of the content has been delivered by
    // then. The flag is set before the throw, so later reads work. This needs a text too long for
    // one read of the copy.
    if (_nPos > 0 && !_bFailed) {
      _bFailed = true;
      if (_eFault == Fault::eIO) throw IOException(L"broken", "read", "test", 1);
      throw PackagePermissionException(L"denied", "read", "test", 1);
    }
    unsigned long n = std::min<unsigned long>(size, _sText.size() - _nPos);
    std::copy_n(_sText.data() + _nPos, n, static_cast<char*>(buffer));
    _nPos += n;
    return n;
  }
  bool fill(void*, unsigned long) override { return false; }
  bool isOpen() const { return _bOpen; }
  std::string const& text() const { return _sText; }

 private:
  std::string const _sText = scratch::Pattern(40000);
  Fault _eFault;
  bool _bReopenIsNoOp;
  bool _bOpen = false;
  bool _bFailed = false;
  unsigned long _nPos = 0;
};

// A retry with the reader of a failed copy must store the whole content.
TEST_F(CacheContainerTest, AFailedCopyClosesTheHostsReader) {
  using Fault = OnceFailingReader::Fault;
  auto c = created();
  for (Fault fault : {Fault::eIO, Fault::ePermission}) {
    // Without the close after a failure, the retry would fail in one form and store only the rest
    // of the text in the other.
    for (bool reopenIsNoOp : {false, true}) {
      std::string const id = std::to_string(static_cast<int>(fault)) + (reopenIsNoOp ? "noop" : "fail");
      OnceFailingReader reader(fault, reopenIsNoOp);
      if (fault == Fault::eIO)
        EXPECT_THROW(c->addDataEntry(W(id), W("f"), &reader), quembral::platform::core::IOException) << id;
      else
        EXPECT_EQ(c->addDataEntry(W(id), W("f"), &reader), cache::eCachePermissionDenied) << id;
      EXPECT_FALSE(reader.isOpen()) << id;
      EXPECT_EQ(c->addDataEntry(W(id), W("f"), &reader), cache::eCacheOK) << id;
      // Compared inside EXPECT_TRUE so that a mismatch does not print 40000 bytes.
      EXPECT_TRUE(ReadEntry(*c, id) == reader.text()) << id;
    }
  }
  // The write fails: 40000 bytes do not fit a file limited to 20000.
  std::string const folderPath = folder.path();
  // The code tells the outcomes apart: 1 means that no exception came, 2 that it came but the
  // reader was left open, 0 that both are right.
  int const code = scratch::WithFileSizeLimit(20000, [&] {
    CacheContainer limited(W("maps/road network"), W(folderPath));
    OnceFailingReader reader(Fault::eIO, true);
    try {
      limited.addDataEntry(W("limited"), W("f"), &reader);
      return 1;
    } catch (quembral::platform::core::IOException const&) {
      return reader.isOpen() ? 2 : 0;
    }
  });
  EXPECT_EQ(code, 0);
}

// The stream is handed out unopened; whatever happens to the entry before
// the host opens it, it reads the version it was handed out for.
TEST_F(CacheContainerTest, AStreamReadsTheVersionItLocked) {
  auto c = created();
  // Pending and stored versions are treated differently by later changes, so both are combined
  // with an update and a removal.
  for (bool stored : {false, true}) {
    for (bool removal : {false, true}) {
      std::string const id = std::string(stored ? "stored" : "pending") + (removal ? "-removed" : "-updated");
      ASSERT_EQ(c->addDataEntry(W(id), W("1"), "first version", 13), cache::eCacheOK);
      if (stored) {
        ASSERT_TRUE(c->_commitBatchedDataEntryChanges(true));
      }
      auto cs = c->getDataEntryStream(W(id));
      ASSERT_EQ(cs->eStatus, cache::eCacheOK) << id;
      if (removal)
        ASSERT_EQ(c->removeDataEntry(W(id)), cache::eCacheOK);
      else
        ASSERT_EQ(c->updateDataEntry(W(id), W("2"), "second", 6), cache::eCacheOK);
      c->_commitBatchedDataEntryChanges(true);
      // The version has been superseded or removed by now, so the open must not depend on finding
      // it under its old name.
      ASSERT_TRUE(cs->pStream->openForRead()) << id;
      char buffer[32];
      // The string is built only after both arguments are evaluated, so it sees the bytes the read
      // put into the buffer.
      EXPECT_EQ(std::string(buffer, cs->pStream->read(buffer, sizeof buffer)), "first version") << id;
      EXPECT_EQ(ReadEntry(*c, id), removal ? "<status 2>" : "second") << id;
    }
  }
}

// A file whose size is not the recorded one is not the version its row
// names (a power loss can leave a committed row naming a short file).
TEST_F(CacheContainerTest, NoStreamForAFileOfAnotherSize) {
  for (bool stored : {false, true}) {
    auto c = created();
    ASSERT_EQ(c->addDataEntry(W("e"), W("1"), "0123456789", 10), cache::eCacheOK);
    if (stored) {
      ASSERT_TRUE(c->_commitBatchedDataEntryChanges(true));
    }
    auto const files = entryFiles();
    ASSERT_EQ(files.size(), 1u);
    std::string const path = dir() + "/" + files[0];
    // The sizes stand for an emptied, a short and a too long file. The last one restores the
    // recorded 10 bytes, though as zeros after the cut to 0, and a stream is given again: the size
    // is compared, not the content.
    for (off_t size : {0, 4, 11, 10}) {
      ASSERT_EQ(::truncate(path.c_str(), size), 0);
      EXPECT_EQ(c->getDataEntryStream(W("e"))->eStatus, size == 10 ? cache::eCacheOK : cache::eCacheFailed)
          << stored << " " << size;
    }
    // The next round needs "e" to be absent. With the old entry in place, its add would report
    // success without writing anything.
    ASSERT_EQ(c->removeContainer(), cache::eCacheOK);
  }
}

// Something planted under the entry file's name must neither block the
// request (an open of a FIFO waits for a writer) nor be read.
TEST_F(CacheContainerTest, NonRegularEntryFilesAreRefusedWithoutWaiting) {
  auto c = created();
  // Both entries are empty on purpose. A FIFO reports size 0 on Linux, which equals the recorded
  // size, so the refusal has to come from the file type.
  ASSERT_EQ(c->addDataEntry(W("fifo"), W("1"), "", 0), cache::eCacheOK);
  ASSERT_EQ(c->addDataEntry(W("folder"), W("1"), "", 0), cache::eCacheOK);
  ASSERT_TRUE(c->_commitBatchedDataEntryChanges(true));
  for (auto const& row : Index(folder.db()).data("maps/road network")) {
    ASSERT_EQ(::unlink(row.file.c_str()), 0);
    ASSERT_EQ(row.identifier == "fifo" ? ::mkfifo(row.file.c_str(), 0600) : ::mkdir(row.file.c_str(), 0700), 0);
    // A FIFO at a lock file's name is taken as a stale lock, never opened.
    ASSERT_EQ(::mkfifo((row.file + ".lock").c_str(), 0600), 0);
  }
  // A container that waited on the FIFO would hang, so the work runs under a limit of three
  // seconds.
  int const code = scratch::WithinSeconds(3, [&] {
    // An SQLite connection must not be carried across a fork, so the child opens its own.
    auto fresh = make();  // a connection of the child's own
    bool const refused = fresh->getDataEntryStream(W("fifo"))->eStatus == cache::eCacheFailed &&
                         fresh->getDataEntryStream(W("folder"))->eStatus == cache::eCacheFailed;
    // Refusing to read must not make the entry unusable: an update still replaces it, despite the
    // FIFO at the lock's name.
    bool const updated = fresh->updateDataEntry(W("fifo"), W("2"), "new", 3) == cache::eCacheOK &&
                         ReadEntry(*fresh, "fifo") == "new";
    return refused && updated ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

// Nothing the container holds open may reach a program the host starts;
// the entry file is locked through every descriptor that reads it.
TEST_F(CacheContainerTest, DescriptorsAreCloseOnExecAndLocked) {
  auto c = created();
  ASSERT_EQ(c->addDataEntry(W("e"), W("1"), "content", 7), cache::eCacheOK);
  auto cs = c->getDataEntryStream(W("e"));
  ASSERT_EQ(cs->eStatus, cache::eCacheOK);
  // The stream is handed out unopened, so its own descriptor exists only from here on; before that
  // there is just the one that holds the lock.
  ASSERT_TRUE(cs->pStream->openForRead());
  std::string const entry = dir() + "/";
  int entryDescriptors = 0;
  auto const open = scratch::DescriptorsUnder(folder.path());
  for (auto const& d : open) {
    EXPECT_TRUE(d.closeOnExec) << d.fd << " " << d.target;
    // The index lies beside the container's directory, so it is checked for close-on-exec but left
    // out of the count of entry descriptors.
    if (d.target.rfind(entry, 0) != 0) continue;
    ++entryDescriptors;
    EXPECT_TRUE(d.locked) << d.fd << " " << d.target;
  }
  EXPECT_EQ(entryDescriptors, 2) << "the lock's and the stream's";
  EXPECT_GE(open.size(), 3u) << "the index as well";
}

TEST_F(CacheContainerTest, AddLockLivesInTheContainerDirectory) {
  auto c = created();
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ScratchFolder elsewhere;
  ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
  // A lock path built without the directory would resolve to this file in the current directory
  // and overwrite or delete it.
  std::ofstream(".lock") << "unrelated";
  EXPECT_EQ(c->addDataEntry(W("x"), W("f"), "1", 1), cache::eCacheOK);
  EXPECT_EQ(ReadFile(".lock"), "unrelated");
  // The current directory belongs to the whole process, so later tests need it put back.
  ASSERT_EQ(::chdir(cwd), 0);
  for (auto const& name : entryFiles()) EXPECT_EQ(name.find(".lock"), std::string::npos) << name;
}

// Runs a probe once, when the add starts copying the content.
class ProbingReader : public TextReader {
 public:
  ProbingReader(std::string text, std::function<void()> probe) : TextReader(std::move(text)), _fProbe(std::move(probe)) {}
  unsigned long read(void* buffer, unsigned long size) override {
    // The exchange empties the member before the probe runs, so later reads of the same copy skip
    // it.
    if (_fProbe) std::exchange(_fProbe, nullptr)();
    return TextReader::read(buffer, size);
  }

 private:
  std::function<void()> _fProbe;
};

TEST_F(CacheContainerTest, EntryLockIsASecondNameOfTheNewVersion) {
  auto c = created();
  ASSERT_EQ(c->addDataEntry(W("stored"), W("f"), "old", 3), cache::eCacheOK);
  ASSERT_EQ(entryFiles().size(), 1u);
  std::string const stored = dir() + "/" + entryFiles()[0];
  // Lock names: an add's from the CRC-32 of the entry identifier (computed
  // with Python's zlib.crc32 over its UTF-32LE units), an update's from the
  // file it replaces.
  struct Case {
    char const* what;
    std::wstring id;
    bool update;
    std::string lock;
  } const cases[] = {
      {"add", L"x", false, dir() + "/8fcf576f.lock"},
      {"add, non-ASCII", L"entry/\u00e9", false, dir() + "/8dc31377.lock"},
      {"update", L"stored", true, stored + ".lock"},
  };
  for (auto const& k : cases) {
    struct stat lock {};
    bool present = false;
    std::vector<std::string> during;
    // The probe runs within the add or update call, at the first read, when the lock is held and
    // the new version is not complete yet. It only records; the expectations follow after the
    // call.
    ProbingReader reader("content", [&] {
      present = ::lstat(k.lock.c_str(), &lock) == 0;
      during = entryFiles();
    });
    auto r = k.update ? c->updateDataEntry(W(k.id), W("g"), &reader) : c->addDataEntry(W(k.id), W("f"), &reader);
    EXPECT_EQ(r, cache::eCacheOK) << k.what;
    ASSERT_TRUE(present) << k.what << ": the lock exists while the content is copied";
    // Two links mean that lock and entry are one file, not two files made one after the other.
    EXPECT_EQ(lock.st_nlink, 2u) << k.what;
    int sameInode = 0;
    for (auto const& name : during) {
      struct stat st {};
      // Names with ".lock" are left out, since the lock itself has the same inode and would raise
      // the count to 2.
      if (name.find(".lock") == std::string::npos && ::lstat((dir() + "/" + name).c_str(), &st) == 0 &&
          st.st_ino == lock.st_ino)
        ++sameInode;
    }
    EXPECT_EQ(sameInode, 1) << k.what << ": the lock names the new version's file";
    EXPECT_FALSE(std::filesystem::exists(k.lock)) << k.what;
  }
  for (auto const& name : entryFiles()) {
    struct stat st {};
    ASSERT_EQ(::lstat((dir() + "/" + name).c_str(), &st), 0);
    // The second name is gone once the call returns, so each file is back to one link.
    EXPECT_EQ(st.st_nlink, 1u) << name;
  }
}

TEST_F(CacheContainerTest, StreamRequirements) {
  auto c = created();
  ASSERT_EQ(c->addDataEntry(W("s"), W("1"), "stream bytes", 12), cache::eCacheOK);
  auto cs = c->getDataEntryStream(W("s"));
  ASSERT_EQ(cs->eStatus, cache::eCacheOK);
  ASSERT_TRUE(cs->pStream->openForRead());
  char head[6] = {};
  ASSERT_EQ(cs->pStream->read(head, 6), 6u);
  // The version being read is replaced, then its entry is removed, then the container itself is
  // destroyed. The open stream must depend on none of them and go on after "stream" with " bytes".
  ASSERT_EQ(c->updateDataEntry(W("s"), W("2"), "replacement", 11), cache::eCacheOK);
  ASSERT_EQ(c->removeDataEntry(W("s")), cache::eCacheOK);
  c.reset();
  char tail[16] = {};
  EXPECT_EQ(cs->pStream->read(tail, sizeof tail), 6u);
  EXPECT_EQ(std::string(head, 6) + std::string(tail, 6), "stream bytes");
}

TEST_F(CacheContainerTest, StreamOfAFileDeletedBehindTheContainer) {
  auto c = created();
  ASSERT_EQ(c->addDataEntry(W("d"), W("1"), "gone", 4), cache::eCacheOK);
  for (auto const& name : entryFiles()) std::filesystem::remove(dir() + "/" + name);
  // An entry that is known but whose file is missing counts as a failure; only an identifier
  // without an entry is absent.
  EXPECT_EQ(c->getDataEntryStream(W("d"))->eStatus, cache::eCacheFailed);
  EXPECT_EQ(c->getDataEntryStream(W("nothing"))->eStatus, cache::eCacheAbsent);
}

TEST_F(CacheContainerTest, RowsNamingForeignFilesAreRefused) {
  { auto c = created(); }
  ScratchFolder outside;
  std::string victim = outside.path() + "/precious";
  std::ofstream(victim) << "keep me";
  Index index(folder.db());
  // A row may name only a file directly in the container's own directory. The four paths break
  // that by lying elsewhere, climbing out with "..", naming a subdirectory's file and naming the
  // directory itself.
  std::string const planted[] = {victim, dir() + "/../" + "precious", dir() + "/sub/x", dir()};
  for (std::string const& path : planted) {
    // The recorded 7 bytes are the true size of "keep me", so the refusal cannot be owed to the
    // size check.
    ASSERT_TRUE(index.plant({"bad", "1", path, "maps/road network", 7}));
    auto c = make();
    // Validation compares fingerprints and does not look at the file, so it succeeds where the
    // calls that would touch the file fail.
    EXPECT_EQ(c->validateDataEntry(W("bad"), W("1")), cache::eCacheOK) << path;
    EXPECT_EQ(c->getDataEntryStream(W("bad"))->eStatus, cache::eCacheFailed) << path;
    EXPECT_EQ(c->updateDataEntry(W("bad"), W("2"), "x", 1), cache::eCacheFailed) << path;
    EXPECT_EQ(c->removeDataEntry(W("bad")), cache::eCacheFailed) << path;
    // Removing the container must get rid of the planted row without following its path, and it
    // clears the ground for the next one.
    EXPECT_EQ(c->removeContainer(), cache::eCacheOK) << path;
    EXPECT_EQ(c->createContainerEntry(W("v1")), cache::eCacheOK);
  }
  EXPECT_EQ(ReadFile(victim), "keep me");
}

TEST_F(CacheContainerTest, FullSizesOfLargeEntries) {
  { auto c = created(); }
  Index index(folder.db());
  // Each value would change in 32 bits: the first, 2^32 + 5, would become 5, the second would be
  // -1 when signed, and 2^40 would become 0. No file is planted, so the size has to come from the
  // row.
  for (long long bytes : {4294967301LL, 4294967295LL, 1LL << 40}) {
    ASSERT_TRUE(index.plant({"big", "1", dir() + "/0F1E2D3C-4B5A-1968-8776-655443322110", "maps/road network", bytes}));
    auto c = make();
    EXPECT_EQ(c->getDataEntryBytes(W("big")), static_cast<unsigned long>(bytes));
  }
}

TEST_F(CacheContainerTest, HostileIdentifiersAndFingerprints) {
  // Each text is used as container identifier, entry identifier, fingerprint and content at once,
  // and has to come back unchanged from the index. In the directory name slashes turn into
  // underscores, so "../../etc/passwd" ends as ".._.._etc_passwd" and stays one name inside the
  // folder.
  std::string const texts[] = {
      "it's", "\"quoted\"", "a; DROP TABLE Data; --", "back\\slash", "../../etc/passwd", "%s%n%x",
      std::string(5000, 'L'), "\x01\x02\x7f binary-looking",
  };
  for (auto const& t : texts) {
    {
      // The inner scope destroys this container and so commits; the one made below can find the
      // entry only through the index.
      auto c = created(t);
      EXPECT_EQ(c->addDataEntry(W(t), W(t), t.data(), t.size()), cache::eCacheOK) << t.size();
    }
    auto c = make(t);
    EXPECT_EQ(c->validate(W("v1")), cache::eCacheOK);
    EXPECT_EQ(c->validateDataEntry(W(t), W(t)), cache::eCacheOK) << t.size();
    EXPECT_EQ(ReadEntry(*c, t), t) << t.size();
    auto rows = Index(folder.db()).data(t);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].identifier, t);
    EXPECT_EQ(rows[0].fingerprint, t);
    EXPECT_EQ(rows[0].file.substr(0, dir(t).size()), dir(t));
  }
}

TEST_F(CacheContainerTest, RemoveContainerRemovesEverything) {
  auto c = created();
  ASSERT_EQ(c->addDataEntry(W("stored"), W("1"), "s", 1), cache::eCacheOK);
  ASSERT_TRUE(c->_commitBatchedDataEntryChanges(true));
  // At the removal the directory holds three files: the stored version, its pending update and a
  // pending add. The batch still has work for two entries, which must be dropped with the rest.
  ASSERT_EQ(c->updateDataEntry(W("stored"), W("2"), "t", 1), cache::eCacheOK);
  ASSERT_EQ(c->addDataEntry(W("pending"), W("1"), "p", 1), cache::eCacheOK);
  EXPECT_EQ(c->removeContainer(), cache::eCacheOK);
  EXPECT_FALSE(std::filesystem::exists(dir()));
  EXPECT_TRUE(Index(folder.db()).data("maps/road network").empty());
  EXPECT_EQ(c->validateDataEntry(W("pending"), W("1")), cache::eCacheAbsent);
  c.reset();
  EXPECT_TRUE(Index(folder.db()).data("maps/road network").empty()) << "nothing left to commit";
}

// The container owns its jobs: each runs once, in order, and is deleted.
TEST_F(CacheContainerTest, BackgroundJobsRunInOrderAndAreDeleted) {
  // Jobs run on another thread, so the mutex guards both members that the test reads. The log is
  // declared before the container and therefore outlives it and its jobs.
  struct Log {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> ran;
    int deleted = 0;
  } log;
  class Job : public cache::ICacheContainer::QueueableSerializer {
   public:
    Job(Log& log, int n) : _log(log), _n(n) {}
    // Deletion is the last thing that happens to a job, so the test waits for five deletions and
    // not for five runs.
    ~Job() override {
      std::lock_guard<std::mutex> g(_log.m);
      ++_log.deleted;
      _log.cv.notify_all();
    }
    void serialize() override {
      std::lock_guard<std::mutex> g(_log.m);
      _log.ran.push_back(_n);
    }

   private:
    Log& _log;
    int _n;
  };
  auto c = created();
  // The container takes over the raw pointer, so the test must not delete the job.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(c->addSerializer(new Job(log, i)));
  {
    std::unique_lock<std::mutex> g(log.m);
    ASSERT_TRUE(log.cv.wait_for(g, std::chrono::seconds(10), [&] { return log.deleted == 5; }));
    EXPECT_EQ(log.ran, (std::vector<int>{0, 1, 2, 3, 4}));
  }
  // This address was never added and is no serializer at all, so the container may only compare it
  // and must not call through it.
  EXPECT_FALSE(c->removeSerializer(reinterpret_cast<cache::ICacheContainer::QueueableSerializer*>(&log)));
  EXPECT_EQ(c->removeContainer(), cache::eCacheOK) << "stops the task first";
  c.reset();
}

}  // namespace
