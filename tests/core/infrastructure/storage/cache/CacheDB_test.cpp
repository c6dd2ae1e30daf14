// The index is checked through SQLite's own C API on a second connection,
// never only through CacheDB's readers.
#include <znk/storage/cache/CacheDB.h>

#include "CacheTestSupport.h"
#include <znk/storage/TContainerEnumeration.h>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quembral::platform::core;
using storage::cache::CacheDB;
using string::WideString;
using Rows = std::vector<std::vector<std::string>>;

// A second, independent connection to the index file.
class RawDB {
 public:
  // Opened without CacheDB's settings, so what it reads or locks is independent of the code under
  // test.
  explicit RawDB(std::string const& path) { EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &_db)); }
  ~RawDB() { sqlite3_close(_db); }

  // Returns SQLite's result code, which lets a caller insist that a lock or a planted row really
  // took effect.
  int exec(std::string const& sql) { return sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, nullptr); }
  // Returns every column as text, so 10 reads as "10", and SQL NULL as "<null>" to keep it
  // distinct from an empty text.
  Rows query(std::string const& sql) {
    Rows rows;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(_db, sql.c_str(), -1, &stmt, nullptr)) << sql;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        auto text = reinterpret_cast<char const*>(sqlite3_column_text(stmt, i));
        // The byte count is asked for after the text, so it is the length of the UTF-8 form just
        // fetched.
        row.push_back(text ? std::string(text, sqlite3_column_bytes(stmt, i)) : "<null>");
      }
      rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
  }
  // For tests that need the C API directly, such as one that keeps a statement half read.
  sqlite3* handle() { return _db; }

 private:
  sqlite3* _db = nullptr;
};

class CacheDBTest : public ::testing::Test {
 protected:

  // Expects the open to succeed; tests of unusable files build their CacheDB themselves.
  std::unique_ptr<CacheDB> openDB() {
    auto db = std::make_unique<CacheDB>(string::UTF8String(_path.c_str()));
    EXPECT_TRUE(db->open());
    return db;
  }
  void writeFile(std::string const& bytes) { std::ofstream(_path, std::ios::binary) << bytes; }
  std::string readFile() {
    std::ifstream in(_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declared before the two paths because their initialisers use it.
  cachetest::ScratchFolder _folder;
  std::string const _dir = _folder.path();
  std::string const _path = _folder.db();
};

// Rows differ only in what a test cares about; the fingerprint is always "fp", and the container
// and size default to "C" and 1.
CacheDB::DataPtr Row(wchar_t const* id, wchar_t const* file, wchar_t const* container = L"C",
                     unsigned long bytes = 1) {
  return CacheDB::DataPtr(new CacheDB::Data(id, L"fp", file, bytes, container));
}

std::string Utf8(WideString const& w) {
  string::UTF8String u(w);
  // A null value must not reach the string constructor, so it becomes an empty text.
  return u.value() ? std::string(u.value(), u.bytes()) : std::string();
}

// The CacheFile texts of an enumeration, walked as the container walks it.
std::vector<std::string> Files(CacheDB::DataEnumeration* list) {
  // Uses up and deletes the list, so a result can be passed here only once.
  std::vector<std::string> files;
  for (; list->valid(); list->next()) files.push_back(Utf8(list->current()->CacheFile));
  delete list;
  return files;
}

TEST_F(CacheDBTest, CreatesExactlyTheTwoTablesInOrder) {
  auto db = openDB();
  RawDB raw(_path);
  // SQLite keeps the text of each CREATE statement, so comparing it also fixes the column order,
  // the NOT NULL rules and the primary keys. Ordering by rowid gives the order of creation.
  Rows schema = raw.query("SELECT type, name, sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
  ASSERT_EQ(2u, schema.size());
  EXPECT_EQ((std::vector<std::string>{"table", "Container",
                                      "CREATE TABLE Container ( Identifier TEXT NOT NULL, Fingerprint TEXT NOT NULL, "
                                      "PRIMARY KEY(Identifier) )"}),
            schema[0]);
  EXPECT_EQ((std::vector<std::string>{"table", "Data",
                                      "CREATE TABLE Data ( Identifier TEXT NOT NULL, Fingerprint TEXT NOT NULL, "
                                      "CacheFile TEXT, Bytes INTEGER, Container TEXT NOT NULL, PRIMARY "
                                      "KEY(Identifier, Container) )"}),
            schema[1]);
}

TEST_F(CacheDBTest, ReopeningKeepsRows) {
  {
    auto db = openDB();
    ASSERT_TRUE(db->addContainer(CacheDB::Container(L"C", L"f")));
    ASSERT_TRUE(db->addData(*Row(L"e", L"/x/e")));
  }
  // The second open must accept the existing tables without creating or emptying them.
  auto db = openDB();
  std::unique_ptr<CacheDB::Container> c(db->getContainer(L"C"));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->Fingerprint == L"f");
  RawDB raw(_path);
  EXPECT_EQ((Rows{{"e", "fp", "/x/e", "1", "C"}}),
            raw.query("SELECT Identifier, Fingerprint, CacheFile, Bytes, Container FROM Data"));
}

TEST_F(CacheDBTest, ContainerRows) {
  auto db = openDB();
  RawDB raw(_path);
  EXPECT_EQ(nullptr, db->getContainer(L"absent"));
  EXPECT_TRUE(db->addContainer(CacheDB::Container(L"C", L"f1")));
  // Adding a known identifier fails and leaves "f1" in place; it does not act as an update.
  EXPECT_FALSE(db->addContainer(CacheDB::Container(L"C", L"f2")));
  EXPECT_EQ((Rows{{"C", "f1"}}), raw.query("SELECT Identifier, Fingerprint FROM Container"));

  std::unique_ptr<CacheDB::Container> c(db->getContainer(L"C"));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->Identifier == L"C");
  EXPECT_TRUE(c->Fingerprint == L"f1");

  EXPECT_TRUE(db->updateContainer(CacheDB::Container(L"C", L"f3")));
  // Updating an absent row counts as success but adds nothing, as the single row in the next query
  // shows.
  EXPECT_TRUE(db->updateContainer(CacheDB::Container(L"absent", L"x")));
  EXPECT_EQ((Rows{{"C", "f3"}}), raw.query("SELECT Identifier, Fingerprint FROM Container"));

  ASSERT_TRUE(db->addContainer(CacheDB::Container(L"D", L"g")));
  // "e1" exists in both containers, so the deletion below must go by container and not by entry
  // identifier alone.
  ASSERT_TRUE(db->addData(*Row(L"e1", L"/1", L"C")));
  ASSERT_TRUE(db->addData(*Row(L"e2", L"/2", L"C")));
  ASSERT_TRUE(db->addData(*Row(L"e1", L"/3", L"D")));
  // Removes the container's data rows together with its own row; those of D stay.
  EXPECT_TRUE(db->deleteContainer(L"C"));
  EXPECT_EQ((Rows{{"D"}}), raw.query("SELECT Identifier FROM Container"));
  EXPECT_EQ((Rows{{"e1", "D"}}), raw.query("SELECT Identifier, Container FROM Data"));
  EXPECT_TRUE(db->deleteContainer(L"D"));  // also without data rows left
  EXPECT_TRUE(raw.query("SELECT * FROM Container").empty());
}

TEST_F(CacheDBTest, DataRows) {
  auto db = openDB();
  RawDB raw(_path);
  EXPECT_EQ(nullptr, db->getData(L"e", L"C"));
  ASSERT_TRUE(db->addData(CacheDB::Data(L"e", L"f1", L"/c/1", 10, L"C")));
  // The key is the pair of identifier and container, so this is a duplicate, while the same "e" in
  // D below is a new row.
  EXPECT_FALSE(db->addData(CacheDB::Data(L"e", L"f2", L"/c/2", 20, L"C")));
  EXPECT_TRUE(db->addData(CacheDB::Data(L"e", L"f3", L"/d/1", 30, L"D")));  // same identifier, other container

  std::unique_ptr<CacheDB::Data> d(db->getData(L"e", L"C"));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Identifier == L"e");
  EXPECT_TRUE(d->Fingerprint == L"f1");
  EXPECT_TRUE(d->CacheFile == L"/c/1");
  EXPECT_EQ(10ul, d->Bytes);
  EXPECT_TRUE(d->Container == L"C");

  EXPECT_TRUE(db->updateData(CacheDB::Data(L"e", L"f4", L"/c/4", 40, L"C")));
  // As with containers, changing or deleting a row that does not exist is reported as success.
  EXPECT_TRUE(db->updateData(CacheDB::Data(L"absent", L"x", L"/x", 1, L"C")));
  EXPECT_EQ((Rows{{"e", "f4", "/c/4", "40", "C"}, {"e", "f3", "/d/1", "30", "D"}}),
            raw.query("SELECT Identifier, Fingerprint, CacheFile, Bytes, Container FROM Data ORDER BY Container"));

  EXPECT_TRUE(db->deleteData(L"e", L"C"));
  EXPECT_TRUE(db->deleteData(L"e", L"C"));
  EXPECT_EQ((Rows{{"e", "D"}}), raw.query("SELECT Identifier, Container FROM Data"));
}

// Sizes are stored and read as full 64-bit values; rows written with 32-bit
// sizes (also a 32-bit signed store) read as their unsigned 32-bit value.
TEST_F(CacheDBTest, SizesKeepAllSixtyFourBits) {
  struct Case {
    unsigned long bytes;
    char const* stored;
  };
  // The values surround the 32-bit limit: 4294967301 cut to 32 bits would read as 5. The last one
  // is 2 to the power 63 minus 1, the largest integer SQLite can store.
  Case const cases[] = {
      {0, "0"},
      {5, "5"},
      {4294967295ul, "4294967295"},
      {4294967301ul, "4294967301"},
      {(1ul << 40) + 7, "1099511627783"},
      {9223372036854775807ul, "9223372036854775807"},
  };
  auto db = openDB();
  RawDB raw(_path);
  for (Case const& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(db->addData(CacheDB::Data(L"e", L"f", L"/f", c.bytes, L"C")));
    EXPECT_EQ((Rows{{c.stored}}), raw.query("SELECT Bytes FROM Data"));
    std::unique_ptr<CacheDB::Data> d(db->getData(L"e", L"C"));
    ASSERT_TRUE(d);
    EXPECT_EQ(c.bytes, d->Bytes);
    // Also takes each size one further. 4294967295 crosses into 33 bits, and the last case reaches
    // 2 to the power 63, beyond the signed range, yet must read back unchanged.
    ASSERT_TRUE(db->updateData(CacheDB::Data(L"e", L"f", L"/f", c.bytes + 1, L"C")));
    d.reset(db->getData(L"e", L"C"));
    EXPECT_EQ(c.bytes + 1, d->Bytes);
    ASSERT_TRUE(db->deleteData(L"e", L"C"));
  }

  struct OldRow {
    char const* stored;
    unsigned long read;
  };
  // A negative value is read as 32-bit unsigned, that is with 4294967296 added: -1 gives
  // 4294967295 and -2147483648 gives 2147483648.
  OldRow const oldRows[] = {{"4294967295", 4294967295ul}, {"-1", 4294967295ul}, {"-2147483648", 2147483648ul}};
  for (OldRow const& o : oldRows) {
    SCOPED_TRACE(o.stored);
    // Inserted with plain SQL because CacheDB itself takes sizes as unsigned values and could not
    // be asked to write -1.
    ASSERT_EQ(SQLITE_OK, raw.exec(std::string("INSERT INTO Data VALUES ('old', 'f', '/f', ") + o.stored + ", 'C')"));
    std::unique_ptr<CacheDB::Data> d(db->getData(L"old", L"C"));
    ASSERT_TRUE(d);
    EXPECT_EQ(o.read, d->Bytes);
    ASSERT_EQ(SQLITE_OK, raw.exec("DELETE FROM Data"));
  }
}

// Texts reach the table verbatim as UTF-8 (expected bytes written out by
// hand) and never as part of the statement.
TEST_F(CacheDBTest, HostileTextsAreStoredVerbatim) {
  std::wstring longText(100000, L'x');
  // Puts the quotes and the semicolon behind 100000 letters, where a length limit would cut them
  // off.
  longText += L"'\";";
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  std::vector<Case> const cases = {
      {L"it's", "it's"},
      {L"a\"b", "a\"b"},
      {L"x'); DROP TABLE Data; --", "x'); DROP TABLE Data; --"},
      {L"; DELETE FROM Container;", "; DELETE FROM Container;"},
      {L"?1 :name @p $q", "?1 :name @p $q"},
      {L"caf\u00e9 \u65e5\u672c \U0001F600", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
      {L"\x01\x7f\xff", "\x01\x7f\xc3\xbf"},
      {longText, std::string(100000, 'x') + "'\";"},
  };
  auto db = openDB();
  RawDB raw(_path);
  for (Case const& c : cases) {
    SCOPED_TRACE(c.utf8.substr(0, 40));
    WideString text(c.wide.c_str());
    ASSERT_TRUE(db->addContainer(CacheDB::Container(text, text)));
    // The same text goes into all four text columns, so each bound value is tested with each case.
    ASSERT_TRUE(db->addData(CacheDB::Data(text, text, text, 7, text)));
    EXPECT_EQ((Rows{{c.utf8, c.utf8}}), raw.query("SELECT Identifier, Fingerprint FROM Container"));
    EXPECT_EQ((Rows{{c.utf8, c.utf8, c.utf8, "7", c.utf8}}),
              raw.query("SELECT Identifier, Fingerprint, CacheFile, Bytes, Container FROM Data"));

    std::unique_ptr<CacheDB::Container> container(db->getContainer(text));
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->Fingerprint == text);
    std::unique_ptr<CacheDB::Data> data(db->getData(text, text));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->CacheFile == text);
    EXPECT_TRUE(data->Container == text);
    auto* names = db->getCacheFileNames(text);
    ASSERT_TRUE(names->valid());
    EXPECT_TRUE(names->current() == text);
    delete names;

    // The queries above read whole tables, so the rows of one case must be gone before the next
    // begins.
    ASSERT_TRUE(db->deleteContainer(text));
    EXPECT_TRUE(raw.query("SELECT * FROM Data").empty());
    EXPECT_TRUE(raw.query("SELECT * FROM Container").empty());
  }
  // Both tables still exist, so none of the texts was run as SQL.
  EXPECT_EQ(2u, raw.query("SELECT name FROM sqlite_master WHERE type = 'table'").size());
}

TEST_F(CacheDBTest, NullAndEmptyTextsAreStoredAsEmpty) {
  auto db = openDB();
  RawDB raw(_path);
  // The columns are NOT NULL, so a null string passed on as SQL NULL would be refused; it has to
  // be stored as an empty text.
  ASSERT_TRUE(db->addContainer(CacheDB::Container(WideString(), WideString(L""))));
  EXPECT_EQ((Rows{{"", ""}}), raw.query("SELECT Identifier, Fingerprint FROM Container"));
}

TEST_F(CacheDBTest, CacheFileNames) {
  auto db = openDB();
  std::unique_ptr<CacheDB::NameEnumeration> none(db->getCacheFileNames(L"C"));
  EXPECT_FALSE(none->valid());

  ASSERT_TRUE(db->addData(*Row(L"a", L"/c/a", L"C")));
  ASSERT_TRUE(db->addData(*Row(L"b", L"/c/b", L"C")));
  ASSERT_TRUE(db->addData(*Row(L"a", L"/d/a", L"D")));
  bool complete = false;
  // The flag tells a container without files from a list that could not be read in full; a caller
  // cannot see that from the list alone.
  std::unique_ptr<CacheDB::NameEnumeration> names(db->getCacheFileNames(L"C", &complete));
  EXPECT_TRUE(complete);
  // Collected in a set because the order of the names is not part of what is checked.
  std::set<std::string> found;
  for (; names->valid(); names->next()) found.insert(Utf8(names->current()));
  EXPECT_EQ((std::set<std::string>{"/c/a", "/c/b"}), found);
}

TEST(ContainerEnumerationTest, WalksLikeAList) {
  using Enumeration = quembral::platform::TContainerEnumeration<int>;
  auto* values = new std::vector<int>{1, 2, 3};
  std::unique_ptr<IEnumeration<int>> e(new Enumeration(memory::SharedPtr<std::vector<int>>(values)));
  EXPECT_TRUE(e->valid());
  EXPECT_EQ(1, e->current());
  EXPECT_TRUE(e->next());
  EXPECT_TRUE(e->next());
  // The third step moves past the last value, so it reports false and the position is no longer
  // valid.
  EXPECT_FALSE(e->next());
  EXPECT_FALSE(e->valid());
  EXPECT_FALSE(e->next());  // stays at the end
  // One step back from the end lands on the last value, 3, not on the one before it.
  EXPECT_TRUE(e->prev());
  EXPECT_EQ(3, e->current());
  // Moves the position as well as returning the value, which is why the step back after it fails.
  EXPECT_EQ(1, e->first());
  EXPECT_FALSE(e->prev());  // stays at the first element
  EXPECT_TRUE(e->valid());
  EXPECT_EQ(3, e->last());
  EXPECT_TRUE(e->valid());
}

TEST(ContainerEnumerationTest, EmptyAndNullListsAreSafe) {
  using Enumeration = quembral::platform::TContainerEnumeration<int>;
  // A null vector must behave like an empty one: no position is valid and a value request gives
  // the type's default, here 0.
  for (auto* vector : {new std::vector<int>(), static_cast<std::vector<int>*>(nullptr)}) {
    std::unique_ptr<IEnumeration<int>> e(new Enumeration(memory::SharedPtr<std::vector<int>>(vector)));
    EXPECT_FALSE(e->valid());
    EXPECT_FALSE(e->next());
    EXPECT_FALSE(e->prev());
    EXPECT_EQ(0, e->first());
    EXPECT_EQ(0, e->last());
    EXPECT_EQ(0, e->current());
    EXPECT_FALSE(e->valid());
  }
}

TEST(ContainerEnumerationTest, KeepsTheVectorAlive) {
  using Enumeration = quembral::platform::TContainerEnumeration<CacheDB::DataPtr>;
  memory::SharedPtr<std::vector<CacheDB::DataPtr>> shared(new std::vector<CacheDB::DataPtr>{Row(L"a", L"/a")});
  std::unique_ptr<CacheDB::DataEnumeration> e(new Enumeration(shared));
  // Drops the test's own reference, which leaves the enumeration to keep the vector and its row.
  shared = memory::SharedPtr<std::vector<CacheDB::DataPtr>>();
  ASSERT_TRUE(e->valid());
  EXPECT_TRUE(e->current()->CacheFile == L"/a");
}

TEST_F(CacheDBTest, BatchAdd) {
  auto db = openDB();
  RawDB raw(_path);
  CacheDB::DataEnumeration* failed = nullptr;
  // An empty batch succeeds and still hands out a list, which the helper below walks and deletes.
  EXPECT_TRUE(db->batchAddData({}, &failed));
  EXPECT_TRUE(Files(failed).empty());

  // A batch add refuses rows whose container has no row, as "orphan" shows, so C must exist for
  // the others to go in. The single addData makes no such demand.
  ASSERT_TRUE(db->addContainer(CacheDB::Container(L"C", L"f")));
  ASSERT_TRUE(db->addData(*Row(L"dup", L"/old")));
  CacheDB::DataMap rows{{L"a", Row(L"a", L"/a")},
                        {L"dup", Row(L"dup", L"/dup")},
                        {L"orphan", Row(L"orphan", L"/orphan", L"NoSuchContainer")},
                        {L"z", Row(L"z", L"/z")}};
  CacheDB::DataEnumeration* committed = nullptr;
  // Refused rows do not fail the batch: it returns true, writes "a" and "z", and lists the rest.
  // The caller learns from the two lists which files have a row.
  EXPECT_TRUE(db->batchAddData(rows, &failed, &committed));
  EXPECT_EQ((std::vector<std::string>{"/dup", "/orphan"}), Files(failed));
  EXPECT_EQ((std::vector<std::string>{"/a", "/z"}), Files(committed));
  EXPECT_EQ((Rows{{"a", "/a"}, {"dup", "/old"}, {"z", "/z"}}),
            raw.query("SELECT Identifier, CacheFile FROM Data ORDER BY Identifier"));
  EXPECT_NE(0, sqlite3_get_autocommit(raw.handle()));
}

TEST_F(CacheDBTest, BatchUpdate) {
  auto db = openDB();
  RawDB raw(_path);
  ASSERT_TRUE(db->addData(*Row(L"a", L"/a1")));
  ASSERT_TRUE(db->addData(*Row(L"b", L"/b1")));
  // The first size needs more than 32 bits, so the batch path is checked for truncation as well.
  CacheDB::DataMap rows{{L"a", Row(L"a", L"/a2", L"C", 4294967301ul)},
                        {L"absent", Row(L"absent", L"/absent2")},
                        {L"b", Row(L"b", L"/b2")}};
  CacheDB::DataEnumeration* unreferenced = nullptr;
  CacheDB::DataEnumeration* committed = nullptr;
  // A row that does not exist does not make the batch fail, and the update does not insert it
  // either.
  EXPECT_TRUE(db->batchUpdateData(rows, &unreferenced, &committed));
  // The superseded versions, and the new file of the update that found no
  // row (the index names neither).
  EXPECT_EQ((std::vector<std::string>{"/absent2", "/a1", "/b1"}), Files(unreferenced));
  EXPECT_EQ((std::vector<std::string>{"/a2", "/b2"}), Files(committed));
  EXPECT_EQ((Rows{{"a", "/a2", "4294967301"}, {"b", "/b2", "1"}}),
            raw.query("SELECT Identifier, CacheFile, Bytes FROM Data ORDER BY Identifier"));
}

// A failure that rolls the whole transaction back in mid-batch (here a
// trigger of a foreign hand) takes the earlier rows of the batch with it:
// they are listed, and the rows after it still go in.
TEST_F(CacheDBTest, BatchRolledBackInMidBatchListsEveryLostRow) {
  auto db = openDB();
  RawDB raw(_path);
  ASSERT_TRUE(db->addContainer(CacheDB::Container(L"C", L"f")));
  // RAISE(ROLLBACK) ends the whole transaction, unlike a duplicate key, which fails only its own
  // statement. The trigger fires just for the identifier "p".
  ASSERT_EQ(SQLITE_OK, raw.exec("CREATE TRIGGER poison BEFORE INSERT ON Data WHEN NEW.Identifier = 'p' "
                                "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END"));
  CacheDB::DataMap rows{{L"a", Row(L"a", L"/a")}, {L"b", Row(L"b", L"/b")}, {L"p", Row(L"p", L"/p")},
                        {L"z", Row(L"z", L"/z")}};
  CacheDB::DataEnumeration* failed = nullptr;
  CacheDB::DataEnumeration* committed = nullptr;
  // The rows are taken in key order. "a" and "b" go in, "p" undoes both, and "z" is then written
  // without them. The result is false although "z" was committed, so callers have to go by the
  // lists.
  EXPECT_FALSE(db->batchAddData(rows, &failed, &committed));
  std::vector<std::string> lost = Files(failed);
  // Compared as a set, because the order in which lost rows are listed does not matter here.
  EXPECT_EQ((std::set<std::string>{"/a", "/b", "/p"}), std::set<std::string>(lost.begin(), lost.end()));
  EXPECT_EQ((std::vector<std::string>{"/z"}), Files(committed));
  EXPECT_EQ((Rows{{"z"}}), raw.query("SELECT Identifier FROM Data"));

  // The same for updates: the superseded files of the rolled-back updates
  // are still named by the index and must not be listed.
  ASSERT_EQ(SQLITE_OK, raw.exec("DROP TRIGGER poison; DELETE FROM Data;"
                                "INSERT INTO Data VALUES ('a','f','/a1',1,'C'), ('p','f','/p1',1,'C'), "
                                "('z','f','/z1',1,'C');"
                                "CREATE TRIGGER poison BEFORE UPDATE ON Data WHEN NEW.Identifier = 'p' "
                                "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END"));
  CacheDB::DataMap updates{{L"a", Row(L"a", L"/a2")}, {L"p", Row(L"p", L"/p2")}, {L"z", Row(L"z", L"/z2")}};
  EXPECT_FALSE(db->batchUpdateData(updates, &failed, &committed));
  std::vector<std::string> unreferenced = Files(failed);
  // "/a2" and "/p2" never reached the index, and "/z1" was replaced by "/z2". The rolled-back rows
  // still name "/a1" and "/p1", so listing those would give up files in use.
  EXPECT_EQ((std::set<std::string>{"/a2", "/p2", "/z1"}),
            std::set<std::string>(unreferenced.begin(), unreferenced.end()));
  EXPECT_EQ((std::vector<std::string>{"/z2"}), Files(committed));
  EXPECT_EQ((Rows{{"a", "/a1"}, {"p", "/p1"}, {"z", "/z2"}}),
            raw.query("SELECT Identifier, CacheFile FROM Data ORDER BY Identifier"));
}

// A reader on another connection keeps the COMMIT from getting its lock: the
// transaction is rolled back and every row counts as not written, so no file
// the index still names is handed out for removal.
TEST_F(CacheDBTest, FailedCommitListsNewRowsNotIndexedOnes) {
  auto db = openDB();
  // Shortens the waits, since each batch below is meant to run into the lock.
  db->setBusyTimeout(50);
  RawDB raw(_path);
  ASSERT_TRUE(db->addContainer(CacheDB::Container(L"C", L"f")));
  ASSERT_TRUE(db->addData(*Row(L"u", L"/u1")));

  // A plain BEGIN takes no lock yet; the first step of the SELECT below does. The statement stays
  // unfinished to keep the lock held.
  ASSERT_EQ(SQLITE_OK, raw.exec("BEGIN"));
  sqlite3_stmt* reader = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(raw.handle(), "SELECT * FROM Data", -1, &reader, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(reader));  // holds the shared lock

  CacheDB::DataEnumeration* listed = nullptr;
  CacheDB::DataEnumeration* committed = nullptr;
  EXPECT_FALSE(db->batchAddData({{L"n", Row(L"n", L"/n")}}, &listed, &committed));
  EXPECT_EQ((std::vector<std::string>{"/n"}), Files(listed));
  EXPECT_TRUE(Files(committed).empty());
  EXPECT_FALSE(db->batchUpdateData({{L"u", Row(L"u", L"/u2")}}, &listed, &committed));
  // The new file is listed and "/u1" is not, because the index goes back to naming "/u1" once the
  // commit fails.
  EXPECT_EQ((std::vector<std::string>{"/u2"}), Files(listed));
  EXPECT_TRUE(Files(committed).empty());

  // The unfinished statement has to be released before the reader's transaction ends and gives up
  // its lock.
  sqlite3_finalize(reader);
  ASSERT_EQ(SQLITE_OK, raw.exec("COMMIT"));
  EXPECT_EQ((Rows{{"u", "/u1"}}), raw.query("SELECT Identifier, CacheFile FROM Data"));
  // The connection is usable again: no transaction was left open.
  EXPECT_TRUE(db->batchAddData({{L"n", Row(L"n", L"/n")}}, &listed));
  EXPECT_TRUE(Files(listed).empty());
}

// Another connection holds the file locked: every operation waits a bounded
// time and then fails cleanly; a batch that cannot begin lists every row.
TEST_F(CacheDBTest, LockedDatabaseFailsWithinTheTimeout) {
  auto db = openDB();
  ASSERT_TRUE(db->addData(*Row(L"a", L"/a")));
  db->setBusyTimeout(100);
  RawDB raw(_path);
  // An exclusive lock keeps out readers too, so the lookups below fail along with the writes.
  ASSERT_EQ(SQLITE_OK, raw.exec("BEGIN EXCLUSIVE"));

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(db->addContainer(CacheDB::Container(L"C", L"f")));
  EXPECT_EQ(nullptr, db->getData(L"a", L"C"));
  // Starts as true so that the false seen afterwards must have been set by the call.
  bool complete = true;
  std::unique_ptr<CacheDB::NameEnumeration> names(db->getCacheFileNames(L"C", &complete));
  EXPECT_FALSE(complete);
  EXPECT_FALSE(names->valid());
  CacheDB::DataEnumeration* failed = nullptr;
  EXPECT_FALSE(db->batchAddData({{L"b", Row(L"b", L"/b")}, {L"c", Row(L"c", L"/c")}}, &failed));
  EXPECT_EQ((std::vector<std::string>{"/b", "/c"}), Files(failed));
  // Four operations with a timeout of 100 ms each need well under a second; five seconds leave
  // room for a slow machine and still catch an unbounded wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  ASSERT_EQ(SQLITE_OK, raw.exec("COMMIT"));
  EXPECT_TRUE(db->addContainer(CacheDB::Container(L"C", L"f")));
}

// Takes the file's exclusive lock now and releases it from a thread later.
std::thread LockFor200ms(RawDB& raw) {
  // Locked on the calling thread, so the lock is certain to be held when this returns. The caller
  // must join the thread before it uses raw again or lets it go out of scope.
  EXPECT_EQ(SQLITE_OK, raw.exec("BEGIN EXCLUSIVE"));
  return std::thread([&raw] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    raw.exec("COMMIT");
  });
}

// A lock that is released while a statement waits does not fail it, and a
// list read meanwhile is the whole list.
TEST_F(CacheDBTest, WaitsForALockThatIsReleased) {
  auto db = openDB();
  ASSERT_TRUE(db->addData(*Row(L"a", L"/a")));
  ASSERT_TRUE(db->addData(*Row(L"b", L"/b")));
  RawDB raw(_path);
  std::thread release = LockFor200ms(raw);
  bool complete = false;
  std::unique_ptr<CacheDB::NameEnumeration> names(db->getCacheFileNames(L"C", &complete));
  EXPECT_TRUE(complete);
  std::set<std::string> found;
  for (; names->valid(); names->next()) found.insert(Utf8(names->current()));
  EXPECT_EQ((std::set<std::string>{"/a", "/b"}), found);
  // The connection must have committed before the same one can begin its next exclusive
  // transaction.
  release.join();

  std::thread releaseAgain = LockFor200ms(raw);
  // This call meets the second lock and has to wait for it. It also supplies the container row
  // that the batch below needs.
  EXPECT_TRUE(db->addContainer(CacheDB::Container(L"C", L"f")));
  CacheDB::DataEnumeration* failed = nullptr;
  EXPECT_TRUE(db->batchAddData({{L"c", Row(L"c", L"/c")}}, &failed));
  EXPECT_TRUE(Files(failed).empty());
  releaseAgain.join();
}

// A file that is not an index: open says so, every operation fails cleanly
// and the file is left as it was.
TEST_F(CacheDBTest, CorruptOrForeignFile) {
  std::string garbage(4096, '\0');
  // Gives the varying bytes 3, 10, 17 and so on, which do not form a SQLite header.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7 + 3);
  struct Case {
    char const* name;
    std::function<void()> make;
  };
  std::vector<Case> cases = {
      {"garbage", [&] { writeFile(garbage); }},
      {"truncated header", [&] { writeFile("SQLite format 3"); }},
      {"foreign tables", [&] {
         // The table has a name the index uses but other columns. The scope closes this connection
         // before CacheDB opens the file.
         RawDB raw(_path);
         ASSERT_EQ(SQLITE_OK, raw.exec("CREATE TABLE Data (x); INSERT INTO Data VALUES (42)"));
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so each one starts from its own file.
    std::remove(_path.c_str());
    c.make();
    // Taken before CacheDB touches the file, to prove later that a failed open wrote nothing.
    std::string before = readFile();
    CacheDB db(string::UTF8String(_path.c_str()));
    db.setBusyTimeout(50);
    EXPECT_FALSE(db.open());
    EXPECT_EQ(nullptr, db.getData(L"a", L"C"));
    EXPECT_FALSE(db.addData(*Row(L"a", L"/a")));
    EXPECT_FALSE(db.updateData(*Row(L"a", L"/a")));
    bool complete = true;
    std::unique_ptr<CacheDB::NameEnumeration> names(db.getCacheFileNames(L"C", &complete));
    EXPECT_FALSE(complete);
    EXPECT_FALSE(names->valid());
    CacheDB::DataEnumeration* failed = nullptr;
    db.batchUpdateData({{L"a", Row(L"a", L"/a")}}, &failed);
    // Rows that could not be written come back as unreferenced, so the caller can still dispose of
    // their new files.
    EXPECT_EQ((std::vector<std::string>{"/a"}), Files(failed));
    EXPECT_TRUE(db.close());
    // The foreign database is checked by its row, the two files that are not databases byte for
    // byte.
    if (std::string(c.name) == "foreign tables") {
      RawDB raw(_path);
      EXPECT_EQ((Rows{{"42"}}), raw.query("SELECT x FROM Data"));
    } else {
      EXPECT_EQ(before, readFile());
    }
  }
}

TEST_F(CacheDBTest, WithoutConnection) {
  // Never opened: operations must report failure, while closing counts as success because nothing
  // is open.
  CacheDB unopened(string::UTF8String(_path.c_str()));
  EXPECT_FALSE(unopened.addContainer(CacheDB::Container(L"C", L"f")));
  EXPECT_EQ(nullptr, unopened.getContainer(L"C"));
  EXPECT_TRUE(unopened.close());
  CacheDB::DataEnumeration* failed = nullptr;
  EXPECT_FALSE(unopened.batchAddData({{L"a", Row(L"a", L"/a")}}, &failed));
  EXPECT_EQ((std::vector<std::string>{"/a"}), Files(failed));

  // Opening does not create missing folders; that is left to the caller.
  CacheDB missingFolder(string::UTF8String((_dir + "/no/such/folder/index.db").c_str()));
  EXPECT_FALSE(missingFolder.open());
  EXPECT_FALSE(missingFolder.deleteContainer(L"C"));

  auto db = openDB();
  // A closed object behaves like one that was never opened.
  EXPECT_TRUE(db->close());
  EXPECT_FALSE(db->addContainer(CacheDB::Container(L"C", L"f")));
}

TEST_F(CacheDBTest, EmptyPathGivesAPrivateTemporaryIndex) {
  CacheDB db{string::UTF8String("")};
  EXPECT_TRUE(db.open());
  EXPECT_TRUE(db.addContainer(CacheDB::Container(L"C", L"f")));
  std::unique_ptr<CacheDB::Container> c(db.getContainer(L"C"));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->Fingerprint == L"f");
}

// A relative name that begins like a URI is still a plain file name.
TEST_F(CacheDBTest, UriLikeNameIsAFileName) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // The name has to be relative, since an absolute path would not begin with "file:".
  ASSERT_EQ(0, chdir(_dir.c_str()));
  {
    // Read as a URI, mode=memory would give a database in memory and no file at all. The access
    // check below therefore shows that the whole text was taken as a name.
    CacheDB db{string::UTF8String("file:index.db?mode=memory")};
    EXPECT_TRUE(db.open());
    EXPECT_TRUE(db.addContainer(CacheDB::Container(L"C", L"f")));
  }
  EXPECT_EQ(0, access("file:index.db?mode=memory", F_OK));
  // The working directory is shared by the process and has to leave the scratch folder before that
  // is removed.
  ASSERT_EQ(0, chdir(cwd));
}

}  // namespace
