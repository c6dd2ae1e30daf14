#include <znk/storage/cache/CacheDB.h>

#include <znk/storage/TContainerEnumeration.h>
#include <znk/string/StringAlgorithm.h>

#include "core/platform/Clock.h"

#include <sqlite3.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <ctime>
#include <utility>
#include <vector>

namespace quembral::platform::core::storage::cache {

char const* const CacheDB::kCreateContainerTable =
    "CREATE TABLE Container ( Identifier TEXT NOT NULL, Fingerprint TEXT NOT NULL, PRIMARY KEY(Identifier) )";
char const* const CacheDB::kCreateDataTable =
    "CREATE TABLE Data ( Identifier TEXT NOT NULL, Fingerprint TEXT NOT NULL, CacheFile TEXT, Bytes INTEGER, "
    "Container TEXT NOT NULL, PRIMARY KEY(Identifier, Container) )";

namespace {

char const* const kSelectContainer = "SELECT Fingerprint FROM Container WHERE Identifier = ?";
char const* const kInsertData =
    "INSERT INTO Data (Identifier, Fingerprint, CacheFile, Container, Bytes) VALUES (?, ?, ?, ?, ?)";
char const* const kSelectData =
    "SELECT Fingerprint, CacheFile, Bytes, Container FROM Data WHERE Identifier = ? AND Container = ?";
char const* const kUpdateData =
    "UPDATE Data SET Fingerprint = ?, Bytes = ?, CacheFile = ? WHERE Identifier = ? AND Container = ?";

using string::WideString;
using DataPtr = CacheDB::DataPtr;
using DataVector = std::vector<DataPtr>;
using NameVector = std::vector<WideString>;

// Each wait for another connection's lock sleeps this long.
constexpr long kBusyPauseNanoseconds = 1000000;
// Hard caps on the attempts of one prepare or step, beside the time budget.
constexpr int kMaxPrepareAttempts = 64;
constexpr int kMaxStepAttempts = 1025;

void PauseForLock() {
  timespec pause{0, kBusyPauseNanoseconds};
  nanosleep(&pause, nullptr);
}

bool IsBusy(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

// Bounds the retries of one operation by a number of attempts and by time.
class RetryBudget {
 public:
  RetryBudget(unsigned long milliseconds, int attempts)
      : _nDeadline(clock::AbsoluteTime() + milliseconds * 1000000ull), _nLeft(attempts) {}

  // Pauses and answers true while another attempt is allowed.
  bool again() {
    if (--_nLeft <= 0 || clock::AbsoluteTime() >= _nDeadline) return false;
    PauseForLock();
    return true;
  }

 private:
  std::uint64_t _nDeadline;
  int _nLeft;
};

WideString DecodeText(unsigned char const* text) {
  return text ? string::StringAlgorithm::UTF8Decode(reinterpret_cast<char const*>(text)) : WideString(L"");
}

// Sizes are stored as full 64-bit values. Files written with 32-bit sizes
// hold only values up to 4294967295, which read back unchanged; a negative
// value in the 32-bit range can only come from a 32-bit signed store, so it
// is taken as that unsigned 32-bit number.
unsigned long ReadSize(sqlite3_int64 value) {
  if (value < 0 && value >= INT32_MIN) return static_cast<std::uint32_t>(value);
  return static_cast<unsigned long>(value);
}

// SQLite would read a name that begins with "file:" as a URI with options.
string::UTF8String PlainFileName(string::UTF8String const& path) {
  char const* text = path.value();
  if (!text) return string::UTF8String("");
  if (std::strncmp(text, "file:", 5) != 0) return path;
  return string::UTF8String("./").concat(path);
}

template <class T>
memory::SharedPtr<std::vector<T>> Share(std::vector<T>&& items) {
  return memory::SharedPtr<std::vector<T>>(new std::vector<T>(std::move(items)));
}

CacheDB::DataEnumeration* Enumerate(DataVector&& rows) {
  return new TContainerEnumeration<DataPtr>(Share(std::move(rows)));
}

}  // namespace

// The connection's busy handler: sleeps a little and asks SQLite to try
// again until the object's timeout has passed.
int myBusyHandler(void* cacheDB, int count) {
  unsigned long timeout = cacheDB ? static_cast<CacheDB const*>(cacheDB)->busyTimeout() : 5000;
  if (static_cast<unsigned long>(count) >= timeout) return 0;
  PauseForLock();
  return 1;
}

// One use of a prepared statement: checked out of the object's cache (or
// prepared under its mutex), values bound in order, stepped with bounded
// waits for locks, handed back reset for the next user.
struct CacheDB::Statement {
  Statement(CacheDB& db, char const* sql) : _rDB(db), _zSQL(sql) { _pStmt = db._checkOutStatement(sql); }
  ~Statement() {
    if (_pStmt) _rDB._checkInStatement(_zSQL, _pStmt);
  }
  Statement(Statement const&) = delete;
  Statement& operator=(Statement const&) = delete;

  Statement& text(WideString const& value) {
    if (!_pStmt) return *this;
    string::UTF8String utf8(value);
    char const* bytes = utf8.value();
    unsigned long size = bytes ? utf8.bytes() : 0;
    if (size > static_cast<unsigned long>(INT_MAX)) {
      _bBound = false;
      return *this;
    }
    _check(sqlite3_bind_text(_pStmt, ++_nParameter, bytes ? bytes : "", static_cast<int>(size), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& size(unsigned long value) {
    _check(sqlite3_bind_int64(_pStmt, ++_nParameter, static_cast<sqlite3_int64>(value)));
    return *this;
  }

  // Back to a fresh statement for the next row: no bindings, not stepped.
  Statement& rebind() {
    if (_pStmt) {
      sqlite3_reset(_pStmt);
      sqlite3_clear_bindings(_pStmt);
    }
    _nParameter = 0;
    _bBound = true;
    return *this;
  }

  // The first step, waiting for other connections' locks within the budget.
  int step() {
    if (!_pStmt || !_bBound) return SQLITE_MISUSE;
    RetryBudget budget(_rDB._nBusyTimeout, kMaxStepAttempts);
    int rc;
    do {
      rc = sqlite3_step(_pStmt);
    } while (IsBusy(rc) && budget.again());
    return rc;
  }
  // Further rows of a query that is under way.
  int next() { return sqlite3_step(_pStmt); }
  // Back to before the first step, bindings kept.
  void restart() { sqlite3_reset(_pStmt); }
  bool done() { return step() == SQLITE_DONE; }

  WideString columnText(int column) { return DecodeText(sqlite3_column_text(_pStmt, column)); }
  unsigned long columnSize(int column) { return ReadSize(sqlite3_column_int64(_pStmt, column)); }

 private:
  void _check(int rc) {
    if (!_pStmt || rc != SQLITE_OK) _bBound = false;
  }

  CacheDB& _rDB;
  char const* _zSQL;
  sqlite3_stmt* _pStmt = nullptr;
  int _nParameter = 0;
  bool _bBound = true;
};

namespace {
std::atomic<unsigned long> gDefaultBusyTimeout{5000};
}  // namespace

void CacheDB::_setDefaultBusyTimeout(unsigned long milliseconds) { gDefaultBusyTimeout = milliseconds; }

CacheDB::CacheDB(string::UTF8String path) : _oPath(path), _nBusyTimeout(gDefaultBusyTimeout.load()) {}

CacheDB::~CacheDB() { close(); }

bool CacheDB::open() {
  if (_pDB) return false;
  sqlite3* db = nullptr;
  string::UTF8String name = PlainFileName(_oPath);
  int rc = sqlite3_open_v2(name.value(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    if (db) sqlite3_close(db);
    return false;
  }
  sqlite3_busy_handler(db, myBusyHandler, this);
  {
    // Statements of other threads check the connection under the mutex.
    thread::Mutex::ScopedLock lock(_oMutex);
    _pDB = db;
  }
  _createTables();
  return _schemaUsable();
}

bool CacheDB::_reopen() {
  if (!_pDB) return open();
  _createTables();
  return _schemaUsable();
}

// SQLite answers SQLITE_OK for a connection that was never opened.
bool CacheDB::close() {
  _finalizeStatements();
  int rc = sqlite3_close_v2(_pDB);
  _pDB = nullptr;
  return rc == SQLITE_OK;
}

// Preparing costs more than the short statements of the cache take to run,
// so each text is prepared once per connection and reused. Two threads that
// run the same text at once each get a statement of their own.
sqlite3_stmt* CacheDB::_checkOutStatement(char const* sql) {
  {
    thread::Mutex::ScopedLock lock(_oMutex);
    if (!_pDB) return nullptr;
    for (auto it = _oIdleStatements.begin(); it != _oIdleStatements.end(); ++it) {
      if (it->first == sql || std::strcmp(it->first, sql) == 0) {
        sqlite3_stmt* stmt = it->second;
        _oIdleStatements.erase(it);
        return stmt;
      }
    }
  }
  // The mutex is taken anew for each attempt, so a pause for another
  // connection's lock holds up no other thread of this one.
  RetryBudget budget(_nBusyTimeout, kMaxPrepareAttempts);
  sqlite3_stmt* stmt = nullptr;
  int rc;
  do {
    thread::Mutex::ScopedLock lock(_oMutex);
    rc = sqlite3_prepare_v2(_pDB, sql, -1, &stmt, nullptr);
  } while (IsBusy(rc) && budget.again());
  if (rc != SQLITE_OK && stmt) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
  return stmt;
}

// A statement goes back unbound and reset, so nothing of one use (a value, a
// read lock of an unfinished query) reaches the next.
void CacheDB::_checkInStatement(char const* sql, sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  thread::Mutex::ScopedLock lock(_oMutex);
  if (_pDB && sqlite3_db_handle(stmt) == _pDB)
    _oIdleStatements.emplace_back(sql, stmt);
  else
    sqlite3_finalize(stmt);
}

void CacheDB::_finalizeStatements() {
  thread::Mutex::ScopedLock lock(_oMutex);
  for (auto const& idle : _oIdleStatements) sqlite3_finalize(idle.second);
  _oIdleStatements.clear();
}

void CacheDB::setBusyTimeout(unsigned long milliseconds) { _nBusyTimeout = milliseconds; }

unsigned long CacheDB::busyTimeout() const { return _nBusyTimeout; }

// On a file that holds the tables already both statements fail: that is the
// normal outcome of opening an existing index.
bool CacheDB::_createTables() {
  bool created = true;
  for (char const* sql : {kCreateContainerTable, kCreateDataTable}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(_pDB, sql, -1, &stmt, nullptr) != SQLITE_OK || sqlite3_step(stmt) != SQLITE_DONE)
      created = false;
    sqlite3_finalize(stmt);
  }
  return created;
}

// Both tables exist with the columns this class uses.
bool CacheDB::_schemaUsable() {
  Statement containers(*this, "SELECT Identifier, Fingerprint FROM Container LIMIT 0");
  Statement data(*this, "SELECT Identifier, Fingerprint, CacheFile, Bytes, Container FROM Data LIMIT 0");
  return containers.done() && data.done();
}

bool CacheDB::_executeSingleStmt(char const* sql) { return Statement(*this, sql).done(); }

bool CacheDB::addContainer(Container const& row) {
  return Statement(*this, "INSERT INTO Container (Identifier, Fingerprint) VALUES (?, ?)")
      .text(row.Identifier)
      .text(row.Fingerprint)
      .done();
}

CacheDB::Container* CacheDB::getContainer(string::WideString identifier) {
  Statement query(*this, kSelectContainer);
  return _readContainer(query, identifier);
}

CacheDB::Container* CacheDB::_readContainer(Statement& query, string::WideString const& identifier) {
  if (query.rebind().text(identifier).step() != SQLITE_ROW) return nullptr;
  Container* row = new Container(identifier, query.columnText(0));
  query.restart();  // a reused query must not stay under way
  return row;
}

bool CacheDB::updateContainer(Container const& row) {
  return Statement(*this, "UPDATE Container SET Fingerprint = ? WHERE Identifier = ?")
      .text(row.Fingerprint)
      .text(row.Identifier)
      .done();
}

bool CacheDB::deleteContainer(string::WideString identifier) {
  return Statement(*this, "DELETE FROM Data WHERE Container = ?").text(identifier).done() &&
         Statement(*this, "DELETE FROM Container WHERE Identifier = ?").text(identifier).done();
}

bool CacheDB::addData(Data const& row) {
  Statement insert(*this, kInsertData);
  return _addData(insert, row);
}

bool CacheDB::_addData(Statement& insert, Data const& row) {
  return insert.rebind().text(row.Identifier).text(row.Fingerprint).text(row.CacheFile).text(row.Container).size(row.Bytes).done();
}

CacheDB::Data* CacheDB::getData(string::WideString identifier, string::WideString container) {
  Statement query(*this, kSelectData);
  return _readData(query, identifier, container);
}

CacheDB::Data* CacheDB::_readData(Statement& query, string::WideString const& identifier,
                                  string::WideString const& container) {
  if (query.rebind().text(identifier).text(container).step() != SQLITE_ROW) return nullptr;
  Data* row = new Data(identifier, container);
  row->Fingerprint = query.columnText(0);
  row->CacheFile = query.columnText(1);
  row->Bytes = query.columnSize(2);
  row->Container = query.columnText(3);
  query.restart();
  return row;
}

bool CacheDB::updateData(Data const& row) {
  Statement update(*this, kUpdateData);
  return _updateData(update, row);
}

bool CacheDB::_updateData(Statement& update, Data const& row) {
  return update.rebind().text(row.Fingerprint).size(row.Bytes).text(row.CacheFile).text(row.Identifier).text(row.Container).done();
}

bool CacheDB::deleteData(string::WideString identifier, string::WideString container) {
  return Statement(*this, "DELETE FROM Data WHERE Identifier = ? AND Container = ?")
      .text(identifier)
      .text(container)
      .done();
}

CacheDB::NameEnumeration* CacheDB::getCacheFileNames(string::WideString container, bool* complete) {
  NameVector names;
  Statement query(*this, "SELECT CacheFile FROM Data WHERE Container = ?");
  query.text(container);
  // A lock met in mid-list starts the whole query again, so the list is
  // either every name or none.
  RetryBudget budget(_nBusyTimeout, kMaxPrepareAttempts);
  int rc;
  do {
    names.clear();
    query.restart();
    for (rc = query.step(); rc == SQLITE_ROW; rc = query.next()) names.push_back(query.columnText(0));
  } while (IsBusy(rc) && budget.again());
  if (rc != SQLITE_DONE) names.clear();
  if (complete) *complete = rc == SQLITE_DONE;
  return new TContainerEnumeration<WideString>(Share(std::move(names)));
}

// Write transactions take the write lock at once, so two writers that have
// both read cannot deadlock at their first write.
bool CacheDB::_beginWriteTransaction() { return _executeSingleStmt("BEGIN IMMEDIATE TRANSACTION"); }

// A COMMIT that fails leaves nothing half-done: a transaction still open
// after it is rolled back, so its rows are known not to be in the index.
bool CacheDB::_commitOrRollBack() {
  if (_executeSingleStmt("COMMIT")) return true;
  _rollBack();
  return false;
}

void CacheDB::_rollBack() {
  for (int attempt = 0; attempt < 3 && _pDB && !sqlite3_get_autocommit(_pDB); ++attempt)
    _executeSingleStmt("ROLLBACK");
}

CacheDB::NameEnumeration* CacheDB::_deleteContainerListingFiles(string::WideString identifier) {
  if (!_beginWriteTransaction()) return nullptr;
  bool complete = false;
  std::unique_ptr<NameEnumeration> files(getCacheFileNames(identifier, &complete));
  if (!complete || !deleteContainer(identifier)) {
    _rollBack();
    return nullptr;
  }
  return _commitOrRollBack() ? files.release() : nullptr;
}

namespace {

// One row's outcome inside a batch transaction.
struct RowResult {
  bool done;
  DataPtr before;  // the row an update replaced, when there was one
};

// The rows that a batch has written in its open transaction: they count only
// once that transaction has committed.
struct BatchLedger {
  struct Written {
    DataPtr row;
    DataPtr before;
  };
  std::vector<Written> open;
  DataVector listed;
  DataVector committed;
  bool lost = false;

  // The open transaction was rolled back or did not commit: its rows are not
  // in the index, so their files are the ones nothing names.
  void discardOpen() {
    for (Written& w : open) listed.push_back(w.row);
    open.clear();
    lost = true;
  }
  void commitOpen() {
    for (Written& w : open) {
      if (w.before.get()) listed.push_back(w.before);
      committed.push_back(w.row);
    }
    open.clear();
  }
};

}  // namespace

template <class RowStep>
bool CacheDB::_runBatch(DataMap const& rows, RowStep step, DataEnumeration** listed, DataEnumeration** committed) {
  BatchLedger ledger;
  unsigned long transaction = 1;  // counts the transactions begun
  bool inTransaction = _beginWriteTransaction();
  for (auto const& entry : rows) {
    DataPtr const& row = entry.second;
    if (!row.get()) continue;
    if (!inTransaction) {
      // No transaction could be begun: nothing of this row is written.
      ledger.listed.push_back(row);
      ledger.lost = true;
      continue;
    }
    RowResult result = step(*row, transaction);
    if (result.done)
      ledger.open.push_back({row, result.before});
    else
      ledger.listed.push_back(row);
    if (sqlite3_get_autocommit(_pDB)) {
      // A failure rolled the whole transaction back: the rows written in it
      // before are gone too. The rest go into a new one.
      ledger.discardOpen();
      inTransaction = _beginWriteTransaction();
      ++transaction;
    }
  }
  if (inTransaction) {
    if (_commitOrRollBack())
      ledger.commitOpen();
    else
      ledger.discardOpen();
  } else {
    ledger.lost = true;
  }
  *listed = Enumerate(std::move(ledger.listed));
  if (committed) *committed = Enumerate(std::move(ledger.committed));
  return !ledger.lost;
}

bool CacheDB::batchAddData(DataMap const& rows, DataEnumeration** failed, DataEnumeration** committed) {
  Statement containerQuery(*this, kSelectContainer);
  Statement insert(*this, kInsertData);
  // Whether a container has its row, as read in the open transaction; no
  // other connection can change it while the transaction holds the lock.
  std::map<WideString, bool> known;
  unsigned long knownIn = 0;
  return _runBatch(
      rows,
      [&](Data const& row, unsigned long transaction) {
        if (transaction != knownIn) known.clear();
        knownIn = transaction;
        auto found = known.find(row.Container);
        if (found == known.end()) {
          Container* container = _readContainer(containerQuery, row.Container);
          found = known.emplace(row.Container, container != nullptr).first;
          delete container;
        }
        return RowResult{found->second && _addData(insert, row), DataPtr()};
      },
      failed, committed);
}

bool CacheDB::batchUpdateData(DataMap const& rows, DataEnumeration** unreferenced, DataEnumeration** committed) {
  Statement query(*this, kSelectData);
  Statement update(*this, kUpdateData);
  return _runBatch(
      rows,
      [&](Data const& row, unsigned long) {
        DataPtr before(_readData(query, row.Identifier, row.Container));
        // An update that matches no row stores nothing: its new file is
        // named by nothing and is listed like a failed one.
        if (!before.get() || !_updateData(update, row)) return RowResult{false, DataPtr()};
        if (before->CacheFile == row.CacheFile) before = DataPtr();
        return RowResult{true, before};
      },
      unreferenced, committed);
}

}  // namespace quembral::platform::core::storage::cache
