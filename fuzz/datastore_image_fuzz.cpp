// Record-store images come from files and streams the host hands over, so
// their bytes are outside input. Each input is offered as an image to the
// in-memory store (which must refuse it or accept a sound one) and to the
// stream-backed store (which checks only the header and must keep every
// walk inside the image); both are then used. An accepted in-memory image
// must survive the use: written and read back, it compares equal.
#include "core/infrastructure/storage/datastore/DataStore.h"

#include "../tests/core/infrastructure/storage/datastore/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using datastore_test::MemoryStream;
using quembral::platform::core::storage::datastore::DataStore;
using quembral::platform::core::storage::datastore::IDataStore;

// Drives a store with operations chosen by a generator seeded from the input.
void Use(IDataStore& store, std::uint32_t seed) {
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::string const data(700, 'd');
  std::vector<char> buffer(1 << 16);
  unsigned long long const blocks = store.blksize() == 0 ? 0 : store.bytes() / store.blksize();
  for (int step = 0; step < 24; ++step) {
    unsigned const id = static_cast<unsigned>(blocks == 0 ? next() : next() % (blocks + 2));
    unsigned const length = next() % 700;
    switch (next() % 8) {
      case 0: store.store(data.data(), length); break;
      case 1: store.append(id, data.data(), length); break;
      case 2: store.update(id, data.data(), length, true); break;
      case 3: store.update(id, next() % 2000, data.data(), length, false); break;
      case 4: store.erase(id); break;
      case 5: {
        unsigned const size = store.size(id);
        if (store.read(id, buffer.data(), static_cast<unsigned>(buffer.size())) > buffer.size()) std::abort();
        if (size <= buffer.size() && store.read(id, buffer.data(), size) != size) std::abort();
        break;
      }
      case 6: store.records(); store.payload(); store.free(); break;
      default: store.flush(); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::vector<unsigned char> const image(data, data + size);
  std::uint32_t seed = 2166136261u;
  for (std::size_t i = 0; i < size && i < 64; ++i) seed = (seed ^ data[i]) * 16777619u;

  IDataStore* incore = IDataStore::make(nullptr, 56, 0, 0);
  MemoryStream in(image);
  if (incore->read(&in)) {
    if (incore->bytes() + 16 != size) std::abort();
    Use(*incore, seed);
    MemoryStream out;
    if (!incore->write(&out)) std::abort();
    IDataStore* back = IDataStore::make(nullptr, 1, 0, 0);
    if (!back->read(&out) || !IDataStore::compare(incore, back)) std::abort();
    IDataStore::destroy(back);
  }
  IDataStore::destroy(incore);

  if (IDataStore* streamed = IDataStore::make(new MemoryStream(image), 56, 0, 0)) {
    Use(*streamed, seed);
    IDataStore::destroy(streamed);
  }
  return 0;
}
