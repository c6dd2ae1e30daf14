#pragma once

#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/memory/SharedPtr.h>
#include <znk/storage/IEnumeration.h>
#include <znk/string/UTF8String.h>
#include <znk/string/WideString.h>
#include <znk/thread/Mutex.h>

#include <map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quembral::platform::core::storage::cache {

// The index of an on-disk cache folder: one SQLite file that records the
// containers (identifier, fingerprint) and their data entries (identifier,
// fingerprint, entry file, size). Every value is bound as a statement
// parameter. Nothing here throws or reports: failures come back as false, a
// null row or an empty list.
//
// One object may be used from several threads at once (SQLite runs in its
// serialized mode). A transaction belongs to the connection, so callers keep
// other users of the object out while a batch runs.
class ZNK_API CacheDB {
 public:
  class ZNK_API Container {
   public:
    Container() = default;
    Container(string::WideString identifier, string::WideString fingerprint)
        : Identifier(identifier), Fingerprint(fingerprint) {}

    string::WideString Identifier;
    string::WideString Fingerprint;

    ZNK_POOLED_ALLOCATION
  };

  class ZNK_API Data {
   public:
    Data(string::WideString identifier, string::WideString fingerprint, string::WideString cacheFile,
         unsigned long bytes, string::WideString container)
        : Identifier(identifier), Fingerprint(fingerprint), CacheFile(cacheFile), Bytes(bytes),
          Container(container) {}
    Data(string::WideString identifier, string::WideString container)
        : Identifier(identifier), Container(container) {}

    string::WideString Identifier;
    string::WideString Fingerprint;
    string::WideString CacheFile;
    unsigned long Bytes = 0;  // stored as the full 64-bit value
    string::WideString Container;

    ZNK_POOLED_ALLOCATION
  };

  using DataPtr = memory::SharedPtr<Data>;
  using DataMap = std::map<string::WideString const, DataPtr>;
  using DataEnumeration = IEnumeration<DataPtr>;
  using NameEnumeration = IEnumeration<string::WideString>;

  // The table definitions, byte for byte as every index file holds them.
  static char const* const kCreateContainerTable;
  static char const* const kCreateDataTable;

  explicit CacheDB(string::UTF8String path);
  virtual ~CacheDB();
  CacheDB(CacheDB const&) = delete;
  CacheDB& operator=(CacheDB const&) = delete;

  // Opens or creates the file (an empty path gives a private temporary
  // database) and creates the two tables when they are missing. False when
  // the file cannot be opened, or when it does not hold a usable index (a
  // corrupt or foreign file); in that case the connection stays open, so an
  // index that was only locked for a long moment becomes usable again.
  bool open();
  // Closes the connection; true when SQLite answered SQLITE_OK (as it does
  // when there was none).
  bool close();
  // Opens the connection when it is not open, else creates the tables that
  // are missing; answers whether the index is usable now. For an index that
  // another process held locked through open().
  ZNK_HIDDEN bool _reopen();

  // How long one statement waits for another connection's lock before it
  // fails, in milliseconds (5000 by default).
  void setBusyTimeout(unsigned long milliseconds);
  unsigned long busyTimeout() const;

  bool addContainer(Container const& row);
  // A new row owned by the caller, or null when absent or on failure.
  Container* getContainer(string::WideString identifier);
  bool updateContainer(Container const& row);
  // Deletes the container's data rows, then its own row.
  bool deleteContainer(string::WideString identifier);

  bool addData(Data const& row);
  // A new row owned by the caller, or null when absent or on failure.
  Data* getData(string::WideString identifier, string::WideString container);
  bool updateData(Data const& row);
  bool deleteData(string::WideString identifier, string::WideString container);

  // The entry files of a container, owned by the caller. A busy database is
  // waited for and the query started again; when it stays unreadable the
  // list is empty and *complete (when given) is false, so a caller never
  // takes a partial list for the whole one.
  NameEnumeration* getCacheFileNames(string::WideString container, bool* complete = nullptr);

  // Lists the container's entry files and deletes its rows in one write
  // transaction, so that no row another connection commits in between is
  // deleted without its file being listed. The list is owned by the caller;
  // null when the transaction did not commit (nothing is deleted then).
  ZNK_HIDDEN NameEnumeration* _deleteContainerListingFiles(string::WideString identifier);

  // The busy timeout of objects made from now on (5000 ms to begin with);
  // for tests that make another process hold the index.
  ZNK_HIDDEN static void _setDefaultBusyTimeout(unsigned long milliseconds);

  // Inserts every row of the map in one transaction. *failed receives the
  // rows that the index does not hold afterwards (their insert failed, their
  // container has no row, or their transaction was rolled back); *committed,
  // when given, the rows that it does hold. The result is false when a
  // transaction of the batch could not begin, was rolled back or did not
  // commit; its rows are then among the failed ones.
  bool batchAddData(DataMap const& rows, DataEnumeration** failed, DataEnumeration** committed = nullptr);
  // Updates every row of the map in one transaction. *unreferenced receives
  // the rows whose files the index no longer names: for each update that was
  // committed the row that stood before it, for each one that was not the new
  // row itself. *committed, when given, receives the new rows that the index
  // now holds. The result is false as for batchAddData.
  bool batchUpdateData(DataMap const& rows, DataEnumeration** unreferenced,
                       DataEnumeration** committed = nullptr);

  ZNK_POOLED_ALLOCATION

 private:
  struct Statement;
  friend struct Statement;

  // The row operations over a statement that a batch prepares once and
  // reuses for every row.
  Container* _readContainer(Statement& query, string::WideString const& identifier);
  bool _addData(Statement& insert, Data const& row);
  Data* _readData(Statement& query, string::WideString const& identifier, string::WideString const& container);
  bool _updateData(Statement& update, Data const& row);

  // Prepared statements kept for reuse, guarded by the mutex: a user checks
  // one out (or prepares it when none is idle) and hands it back reset.
  sqlite3_stmt* _checkOutStatement(char const* sql);
  void _checkInStatement(char const* sql, sqlite3_stmt* stmt);
  void _finalizeStatements();

  bool _createTables();
  bool _schemaUsable();
  bool _executeSingleStmt(char const* sql);
  bool _beginWriteTransaction();
  bool _commitOrRollBack();
  void _rollBack();
  template <class RowStep>
  bool _runBatch(DataMap const& rows, RowStep step, DataEnumeration** listed, DataEnumeration** committed);

  string::UTF8String _oPath;
  sqlite3* _pDB = nullptr;
  thread::Mutex _oMutex;  // held while a statement is prepared or cached
  std::vector<std::pair<char const*, sqlite3_stmt*>> _oIdleStatements;
  unsigned long _nBusyTimeout;
};

}  // namespace quembral::platform::core::storage::cache
