// The index file lies in a folder other processes share, so its rows are
// outside input. The fuzzer writes rows of arbitrary bytes (any UTF-8, or
// none; sizes of any integer or of another type) through a second
// connection, then reads and updates them through CacheDB.
#include <znk/storage/cache/CacheDB.h>
#include <znk/string/StringAlgorithm.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quembral::platform::core;
using storage::cache::CacheDB;

std::string const& IndexPath() {
  static std::string const path = "/tmp/cachedb_fuzz_" + std::to_string(getpid()) + ".db";
  return path;
}

// Splits the input at 0xFF bytes into at most six fields.
std::vector<std::string> Fields(uint8_t const* data, size_t size) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && fields.size() < 6)
      fields.emplace_back();
    else
      fields.back().push_back(static_cast<char>(data[i]));
  }
  fields.resize(6);
  return fields;
}

void BindField(sqlite3_stmt* stmt, int index, std::string const& field) {
  sqlite3_bind_text(stmt, index, field.data(), static_cast<int>(field.size()), SQLITE_TRANSIENT);
}

// The size column as an integer when the field has eight bytes, else as the
// field's text.
void BindSize(sqlite3_stmt* stmt, int index, std::string const& field) {
  if (field.size() == 8) {
    sqlite3_int64 value;
    std::memcpy(&value, field.data(), 8);
    sqlite3_bind_int64(stmt, index, value);
  } else {
    BindField(stmt, index, field);
  }
}

void WriteRows(std::vector<std::string> const& f) {
  sqlite3* raw = nullptr;
  sqlite3_open(IndexPath().c_str(), &raw);
  sqlite3_exec(raw, "PRAGMA synchronous = OFF; DELETE FROM Data; DELETE FROM Container;", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw, "INSERT INTO Container VALUES (?, ?)", -1, &stmt, nullptr);
  BindField(stmt, 1, f[4]);
  BindField(stmt, 2, f[1]);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  sqlite3_prepare_v2(raw, "INSERT INTO Data VALUES (?, ?, ?, ?, ?)", -1, &stmt, nullptr);
  for (int i = 0; i < 5; ++i) {
    if (i == 3)
      BindSize(stmt, 4, f[3]);
    else
      BindField(stmt, i + 1, f[i]);
  }
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

string::WideString Decoded(std::string const& field) { return string::StringAlgorithm::UTF8Decode(field.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static CacheDB* const db = [] {
    auto* index = new CacheDB(string::UTF8String(IndexPath().c_str()));
    index->open();
    std::atexit([] { unlink(IndexPath().c_str()); });
    return index;
  }();
  std::vector<std::string> f = Fields(data, size);
  WriteRows(f);

  string::WideString identifier = Decoded(f[0]), container = Decoded(f[4]);
  delete db->getContainer(container);
  std::unique_ptr<CacheDB::Data> row(db->getData(identifier, container));
  delete db->getCacheFileNames(container);
  if (row) {
    CacheDB::DataMap rows{{identifier, CacheDB::DataPtr(new CacheDB::Data(identifier, row->Fingerprint,
                                                                          row->CacheFile, row->Bytes + 1, container))}};
    CacheDB::DataEnumeration* listed = nullptr;
    db->batchUpdateData(rows, &listed);
    for (; listed->valid(); listed->next()) (void)listed->current()->CacheFile.length();
    delete listed;
  }
  return 0;
}
