#pragma once

// Small helpers shared by the record-store tests.

#include <znk/storage/datastore/IDataStore.h>

#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace datastore_test {

using quembral::platform::core::storage::datastore::IDataStore;

struct StoreDeleter {
  void operator()(IDataStore* s) const { IDataStore::destroy(s); }
};
using Store = std::unique_ptr<IDataStore, StoreDeleter>;

// n bytes of a repeating pattern that starts at seed.
inline std::string Bytes(std::size_t n, char seed = 'a') {
  std::string s(n, 0);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// The whole record, read as a host would.
inline std::string Read(IDataStore& store, unsigned id) {
  std::string s(store.size(id), 0);
  s.resize(store.read(id, s.data(), static_cast<unsigned>(s.size())));
  return s;
}

// What an in-memory store's write produces.
inline std::vector<unsigned char> Image(IDataStore& store) {
  MemoryStream out;
  EXPECT_TRUE(store.write(&out));
  return out.bytes;
}

}  // namespace datastore_test
