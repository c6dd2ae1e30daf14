#include "core/infrastructure/storage/datastore/IncoreDataStore.h"
#include "core/infrastructure/storage/datastore/StreamedDataStore.h"

#include <vector>

namespace quembral::platform::core::storage::datastore {

IDataStore* IDataStore::make(io::IDataStream* stream, unsigned short payload, unsigned int grow,
                             unsigned long long initial) {
  if (stream != nullptr) return StreamedDataStore::Open(stream, payload);
  // A payload of 0 never fills a block, and one above 65527 wraps the
  // 16-bit block size.
  if (payload == 0 || payload > image::kMaxPayload) return nullptr;
  return new IncoreDataStore(payload, grow, initial);
}

IDataStore* IDataStore::clone(IDataStore* source, io::IDataStream* stream) {
  auto* from = dynamic_cast<DataStore*>(source);
  if (stream != nullptr) return StreamedDataStore::Copy(stream, from);
  return from == nullptr ? nullptr : new IncoreDataStore(from);
}

namespace {

bool SameRecord(DataStore& a, DataStore& b, unsigned int id) {
  unsigned int const size = a.size(id);
  if (b.size(id) != size) return false;
  std::vector<char> x(size), y(size);
  return a.read(id, x.data(), size) == size && b.read(id, y.data(), size) == size && x == y;
}

}  // namespace

bool IDataStore::compare(IDataStore* a, IDataStore* b) {
  auto* x = dynamic_cast<DataStore*>(a);
  auto* y = dynamic_cast<DataStore*>(b);
  if (x == nullptr || y == nullptr) return false;
  if (x->records() != y->records() || x->bytes() != y->bytes()) return false;
  // Records are visited by their real ids (first blocks); with equal counts,
  // every record of a matched in b covers all of b's.
  for (unsigned long long i = 0, n = x->blocks(); i < n; ++i) {
    auto const id = static_cast<unsigned int>(i);
    bool const record = x->isRecord(id);
    if (record != y->isRecord(id)) return false;
    if (record && !SameRecord(*x, *y, id)) return false;
  }
  return true;
}

void IDataStore::destroy(IDataStore* store) { delete store; }

}  // namespace quembral::platform::core::storage::datastore
