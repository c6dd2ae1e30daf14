/*
 * Lets a cache test prepare an index, disturb it and inspect the result without going through the
 * container. Each test works in its own temporary folder, and db() names the index inside it for a
 * separate SQLite connection or for a child process that sits on its locks. ReadEntry goes the
 * other way, through the container's own stream, so what the container hands out can be held
 * against the rows and files on disk. TextReader plays the host's data source and can be told to
 * fail at a chosen stage.
 */
#pragma once

// Shared pieces of the cache container tests: a scratch cache folder, direct
// reads of the index through SQLite's own C API, and host-side readers.

#include <znk/exception/Exception.h>
#include <znk/io/IDataReader.h>
#include <znk/storage/cache/CacheContainer.h>
#include <znk/string/WideString.h>

#include <sqlite3.h>

#include "../../../ansi/infrastructure/Scratch.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cachetest {

using quembral::platform::core::string::WideString;
namespace cache = quembral::platform::core::storage::cache;
namespace io = quembral::platform::core::io;

// The length passed is in bytes, without the terminator: where wchar_t has 4 bytes, "abc" passes
// 12.
inline WideString W(std::wstring const& s) { return WideString(s.c_str(), s.size() * sizeof(wchar_t)); }
inline WideString W(std::string const& s) { return W(std::wstring(s.begin(), s.end())); }
// Keeps the low byte of each character, so the result is faithful for ASCII text alone.
inline std::string N(WideString const& s) {
  std::string out;
  for (unsigned long i = 0; i < s.length(); ++i) out.push_back(static_cast<char>(s.string()[i]));
  return out;
}

// A fresh folder under /tmp, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/znk_cache_XXXXXX";
    _sPath = ::mkdtemp(tmpl);
  }
  // Locals are destroyed in reverse order, so declare whatever keeps files open in here after the
  // folder; it is then closed before the files go.
  ~ScratchFolder() { std::filesystem::remove_all(_sPath); }
  std::string const& path() const { return _sPath; }
  std::string slash() const { return _sPath + "/"; }
  std::string db() const { return _sPath + "/platform_cache_1_0.db"; }

 private:
  std::string _sPath;
};

struct DataRow {
  std::string identifier, fingerprint, file, container;
  // -1 tells a row that was not filled in from an entry of 0 bytes.
  long long bytes = -1;
};

// Reads and writes the index file directly, as another program would.
class Index {
 public:
  // The timeout makes a statement wait up to 5 seconds for another connection's lock instead of
  // failing at once with SQLITE_BUSY.
  explicit Index(std::string const& path) { sqlite3_open(path.c_str(), &_pDB); sqlite3_busy_timeout(_pDB, 5000); }
  ~Index() { sqlite3_close(_pDB); }

  // Sorted by Identifier, so tests can compare by position. If the statement cannot be prepared,
  // st stays null, the step fails and the list is empty, just as for a container without rows.
  std::vector<DataRow> data(std::string const& container) const {
    std::vector<DataRow> rows;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(_pDB,
                       "SELECT Identifier, Fingerprint, CacheFile, Bytes, Container FROM Data "
                       "WHERE Container = ?1 ORDER BY Identifier",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, container.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
      DataRow r;
      r.identifier = text(st, 0);
      r.fingerprint = text(st, 1);
      r.file = text(st, 2);
      r.bytes = sqlite3_column_int64(st, 3);
      r.container = text(st, 4);
      rows.push_back(r);
    }
    sqlite3_finalize(st);
    return rows;
  }
  // The container's fingerprint, or "<none>".
  std::string container(std::string const& identifier) const {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(_pDB, "SELECT Fingerprint FROM Container WHERE Identifier = ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, identifier.c_str(), -1, SQLITE_TRANSIENT);
    // The text is copied into fp before the finalize, which ends the life of SQLite's own buffer.
    std::string fp = sqlite3_step(st) == SQLITE_ROW ? text(st, 0) : "<none>";
    sqlite3_finalize(st);
    return fp;
  }
  // A row that collides on a unique key is replaced. False means the row was not written, for
  // instance because a lock outlasted the timeout.
  bool plant(DataRow const& r) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(_pDB,
                       "INSERT OR REPLACE INTO Data (Identifier, Fingerprint, CacheFile, Container, Bytes) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, r.identifier.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, r.fingerprint.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, r.file.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, r.container.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 5, r.bytes);
    bool done = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return done;
  }

 private:
  static std::string text(sqlite3_stmt* st, int col) {
    // SQLite answers a null pointer for SQL NULL; the marker keeps that apart from an empty text.
    auto p = reinterpret_cast<char const*>(sqlite3_column_text(st, col));
    return p ? p : "<null>";
  }
  sqlite3* _pDB = nullptr;
};

// A child process that runs sql on the index and then keeps the locks it
// took (an open transaction) until released; it then runs closing.
class IndexHolder : public scratch::ChildHolder {
 public:
  IndexHolder(std::string const& db, std::string const& sql, std::string const& closing = "COMMIT")
      : ChildHolder([&](std::function<void(bool)> const& hold) {
          sqlite3* index = nullptr;
          hold(sqlite3_open(db.c_str(), &index) == SQLITE_OK &&
               sqlite3_exec(index, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK);
          // Set only after the locks are taken: the opening sql fails at once if the index is
          // busy, while the closing statement may wait for others.
          sqlite3_busy_timeout(index, 5000);
          bool const closed = sqlite3_exec(index, closing.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
          sqlite3_close(index);
          return closed ? 0 : 1;
        }) {}
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string ReadFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A missing folder gives an empty list, because the error goes to ec. The order is unspecified, so
// sort before comparing several names.
inline std::vector<std::string> FilesIn(std::string const& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto const& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  return names;
}

// Reads a whole entry back through the handed-out stream; "<status N>" when
// there is none, "<open failed>" when it cannot be opened.
inline std::string ReadEntry(cache::ICacheContainer const& c, std::string const& id) {
  auto cs = c.getDataEntryStream(W(id));
  if (cs->eStatus != cache::eCacheOK) return "<status " + std::to_string(cs->eStatus) + ">";
  if (!cs->pStream->openForRead()) return "<open failed>";
  std::string out;
  char buf[7000];
  while (cs->pStream->availableToRead()) {
    unsigned long n = cs->pStream->read(buf, sizeof buf);
    out.append(buf, n);
  }
  cs->pStream->closeForRead();
  return out;
}

// A host reader over a text, with switches for its failure modes.
class TextReader : public io::IDataReader {
 public:
  enum class Fail { eNone, eOpen, ePermission, eIO };
  explicit TextReader(std::string text, Fail fail = Fail::eNone) : _sText(std::move(text)), _eFail(fail) {}
  bool openForRead() override {
    if (_eFail == Fail::eOpen) return false;
    _bOpen = true;
    _nPos = 0;
    _bEnd = false;
    return true;
  }
  bool closeForRead() override {
    _bOpen = false;
    return true;
  }
  bool availableToRead() const override { return _bOpen && !_bEnd; }
  unsigned long read(void* buffer, unsigned long size) override {
    using quembral::platform::core::IOException;
    using quembral::platform::core::PackagePermissionException;
    if (_eFail == Fail::ePermission) throw PackagePermissionException(L"denied", "read", "test", 1);
    // Fails only after some bytes were delivered. The text must be at least as long as the
    // caller's buffer: a shorter one ends on the first read, and a caller that asks
    // availableToRead stops before the failure.
    if (_eFail == Fail::eIO && _nPos > 0) throw IOException(L"broken", "read", "test", 1);
    unsigned long n = std::min<unsigned long>(size, _sText.size() - _nPos);
    std::copy_n(_sText.data() + _nPos, n, static_cast<char*>(buffer));
    _nPos += n;
    // Only a short read marks the end. A text of 7000 bytes read with a 7000-byte buffer takes a
    // second read, which returns 0.
    if (n < size) _bEnd = true;
    return n;
  }
  bool fill(void*, unsigned long) override { return false; }

 private:
  std::string _sText;
  Fail _eFail;
  bool _bOpen = false;
  bool _bEnd = false;
  unsigned long _nPos = 0;
};

}  // namespace cachetest
