// 3000 index rows written three ways on the same file: through the cache
// index's batch transaction, through one prepared statement reused in one
// transaction (the lower bound SQLite allows), and as autocommit inserts of
// the index's own single operation (what batching saves).
#include <znk/storage/cache/CacheDB.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

namespace {

using namespace quembral::platform::core;
using storage::cache::CacheDB;

// Rows per pass, used both to build the rows and to report the rate, so the two cannot drift
// apart.
constexpr int kRows = 3000;

// Appends the number in decimal: L"entry-" and 12 give L"entry-12".
std::wstring Text(wchar_t const* prefix, int i) { return prefix + std::to_wstring(i); }

// Holds one database file and one prepared set of rows, which the three benchmarks share so that
// they write identical data.
class Index {
 public:
  Index() {
    char pattern[] = "/tmp/cachedb_bench_XXXXXX";
    _dir = mkdtemp(pattern);
    _path = _dir + "/platform_cache_1_0.db";
    // Opened here once so that the file and its tables exist before clearData and the raw SQLite
    // benchmark use them; neither creates a table. The container "bench" is the one that every row
    // names.
    CacheDB db(string::UTF8String(_path.c_str()));
    db.open();
    db.addContainer(CacheDB::Container(L"bench", L"fp"));
    // The number makes each identifier, and so each map key, distinct; a repeated key would be
    // dropped by emplace and leave fewer than 3000 rows. Sizes run from 4096 to 7095.
    for (int i = 0; i < kRows; ++i) {
      std::wstring id = Text(L"entry-", i);
      std::wstring file = Text(L"/tmp/Quembral/platform/cache/3a9f1c2bbench/8C3E2D9A-0000-4000-8000-", i);
      _rows.emplace(string::WideString(id.c_str()),
                    CacheDB::DataPtr(new CacheDB::Data(id.c_str(), L"fingerprint", file.c_str(), 4096ul + i, L"bench")));
    }
  }
  // Runs at process exit, since the only instance is the static one in Shared.
  ~Index() { std::system(("rm -rf '" + _dir + "'").c_str()); }

  // Works through a connection of its own and commits at once, as no transaction is open. The
  // benchmark's connection must not hold a transaction at that moment, or its lock would block the
  // delete.
  void clearData() {
    sqlite3* db = nullptr;
    sqlite3_open(_path.c_str(), &db);
    sqlite3_exec(db, "DELETE FROM Data", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  std::string _dir;
  std::string _path;
  CacheDB::DataMap _rows;
};

// Built on the first call and reused afterwards. Each benchmark reaches it before its loop starts,
// which keeps building the rows out of the timing.
Index& Shared() {
  static Index index;
  return index;
}

// Times body once per iteration, each time over an emptied Data table.
template <class Body>
void OverEmptyTable(benchmark::State& state, Body body) {
  Index& index = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    index.clearData();
    // Only body is on the clock. It has to finish its own transaction before returning, because
    // the next pass empties the table through another connection.
    state.ResumeTiming();
    body(index);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_CacheDBBatchAdd(benchmark::State& state) {
  // Opened once outside the loop, so the passes time the batch and not the opening of the
  // database.
  CacheDB db(string::UTF8String(Shared()._path.c_str()));
  db.open();
  OverEmptyTable(state, [&](Index& index) {
    // The batch hands back an enumeration of rows that failed, which the caller owns and deletes.
    // If it is valid at its start, at least one row was not inserted.
    CacheDB::DataEnumeration* failed = nullptr;
    if (!db.batchAddData(index._rows, &failed)) state.SkipWithError("batch failed");
    if (failed->valid()) state.SkipWithError("rows not inserted");
    delete failed;
  });
}

void BM_SqlitePreparedOneTransaction(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(Shared()._path.c_str(), &db);
  OverEmptyTable(state, [&](Index& index) {
    sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Data (Identifier, Fingerprint, CacheFile, Container, Bytes) VALUES (?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    for (auto const& entry : index._rows) {
      CacheDB::Data const& row = *entry.second;
      // The same conversions the index makes for every value it binds.
      string::UTF8String id(row.Identifier), fp(row.Fingerprint), file(row.CacheFile), container(row.Container);
      // The length is passed in bytes, so SQLite need not search for the terminator. The converted
      // strings live for one row only, hence the copy asked for with SQLITE_TRANSIENT.
      sqlite3_bind_text(insert, 1, id.value(), static_cast<int>(id.bytes()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, fp.value(), static_cast<int>(fp.bytes()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, file.value(), static_cast<int>(file.bytes()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, container.value(), static_cast<int>(container.bytes()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 5, static_cast<sqlite3_int64>(row.Bytes));
      // An INSERT returns no rows, so SQLITE_DONE is its success result.
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The commit is inside the timed body, as it is for the batch; without it the cost of making
    // the rows durable would be missing.
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("commit failed");
  });
  sqlite3_close(db);
}

// With no transaction around the loop, each row pays for its own commit, 3000 in one pass.
void BM_CacheDBAutocommitInserts(benchmark::State& state) {
  CacheDB db(string::UTF8String(Shared()._path.c_str()));
  db.open();
  OverEmptyTable(state, [&](Index& index) {
    for (auto const& entry : index._rows)
      if (!db.addData(*entry.second)) state.SkipWithError("insert failed");
  });
}

BENCHMARK(BM_CacheDBBatchAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlitePreparedOneTransaction)->Unit(benchmark::kMillisecond);
// The pass count is fixed at 2 because a pass with 3000 commits is slow; the other two let the
// library choose.
BENCHMARK(BM_CacheDBAutocommitInserts)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
