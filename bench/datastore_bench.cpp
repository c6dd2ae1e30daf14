// The record stores beside the plain copies and containers that do the same
// work: storing and reading back 4 KiB records (the first growth holding
// them) against memcpy into one buffer, a million 56-byte records against
// std::vector<std::string>, and the stream-backed store on a file.
#include "core/infrastructure/storage/datastore/DataStore.h"

#include <znk/io/FileDataStream.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using quembral::platform::core::io::FileDataStream;
using quembral::platform::core::storage::datastore::IDataStore;

namespace {

constexpr unsigned kRecord = 4096;

std::vector<char> const& Source(std::size_t bytes) {
  static std::vector<char> data;
  if (data.size() < bytes) {
    data.resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 131 + (i >> 12));
  }
  return data;
}

void StoreAndRead4K_DataStore(benchmark::State& state) {
  auto const records = static_cast<unsigned>(state.range(0));
  std::vector<char> const& src = Source(std::size_t(records) * kRecord);
  std::vector<char> out(kRecord);
  std::vector<unsigned> ids(records);
  for (auto _ : state) {
    IDataStore* store = IDataStore::make(nullptr, kRecord, 0, (kRecord + 8ull) * records);
    for (unsigned i = 0; i < records; ++i) ids[i] = store->store(src.data() + std::size_t(i) * kRecord, kRecord);
    for (unsigned i = 0; i < records; ++i) store->read(ids[i], out.data(), kRecord);
    benchmark::DoNotOptimize(out.data());
    IDataStore::destroy(store);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * records * kRecord * 2);
}

void StoreAndRead4K_Memcpy(benchmark::State& state) {
  auto const records = static_cast<unsigned>(state.range(0));
  std::vector<char> const& src = Source(std::size_t(records) * kRecord);
  std::vector<char> out(kRecord);
  // A warm buffer: the stricter peer, since the store allocates and touches
  // its image afresh in every pass. Shifted off the source's page offsets,
  // whose 4 KiB aliasing would slow the copies down.
  std::vector<char> image(std::size_t(records) * kRecord + 64);
  char* buffer = image.data() + 64;
  // A size the compiler cannot see, so the copies go through the library's
  // memcpy as the store's do, not through an inlined string move.
  std::size_t size = kRecord;
  benchmark::DoNotOptimize(size);
  for (auto _ : state) {
    for (unsigned i = 0; i < records; ++i)
      std::memcpy(buffer + std::size_t(i) * kRecord, src.data() + std::size_t(i) * kRecord, size);
    for (unsigned i = 0; i < records; ++i) std::memcpy(out.data(), buffer + std::size_t(i) * kRecord, size);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * records * kRecord * 2);
}

// The same copies into a buffer allocated afresh in each pass, as the
// store's image is: both then pay for first touching the pages.
void StoreAndRead4K_MemcpyFreshBuffer(benchmark::State& state) {
  auto const records = static_cast<unsigned>(state.range(0));
  std::vector<char> const& src = Source(std::size_t(records) * kRecord);
  std::vector<char> out(kRecord);
  std::size_t size = kRecord;
  benchmark::DoNotOptimize(size);
  for (auto _ : state) {
    char* buffer = static_cast<char*>(std::malloc(std::size_t(records) * kRecord + 64)) + 64;
    for (unsigned i = 0; i < records; ++i)
      std::memcpy(buffer + std::size_t(i) * kRecord, src.data() + std::size_t(i) * kRecord, size);
    for (unsigned i = 0; i < records; ++i) std::memcpy(out.data(), buffer + std::size_t(i) * kRecord, size);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    std::free(buffer - 64);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * records * kRecord * 2);
}

constexpr unsigned kSmall = 56;

void SmallStores_DataStore(benchmark::State& state) {
  auto const n = static_cast<unsigned>(state.range(0));
  std::vector<char> const& src = Source(kSmall + 64);
  for (auto _ : state) {
    IDataStore* store = IDataStore::make(nullptr, kSmall, 0, 0);
    for (unsigned i = 0; i < n; ++i) benchmark::DoNotOptimize(store->store(src.data() + (i & 63), kSmall));
    IDataStore::destroy(store);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void SmallStores_VectorOfStrings(benchmark::State& state) {
  auto const n = static_cast<unsigned>(state.range(0));
  std::vector<char> const& src = Source(kSmall + 64);
  for (auto _ : state) {
    std::vector<std::string> v;
    for (unsigned i = 0; i < n; ++i) v.push_back(std::string(src.data() + (i & 63), kSmall));
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// The stream-backed store over a file in ZNK_BENCH_DIR (default /tmp):
// store the records, flush, read them all back.
void StoreAndRead4K_StreamedOnFile(benchmark::State& state) {
  auto const records = static_cast<unsigned>(state.range(0));
  std::vector<char> const& src = Source(std::size_t(records) * kRecord);
  char const* base = std::getenv("ZNK_BENCH_DIR");
  std::string const path = std::string(base != nullptr ? base : "/tmp") + "/znk_datastore_bench_" +
                           std::to_string(::getpid());
  std::wstring const wpath(path.begin(), path.end());
  std::vector<char> out(kRecord);
  std::vector<unsigned> ids(records);
  for (auto _ : state) {
    IDataStore* store = IDataStore::make(new FileDataStream(wpath.c_str(), L"wb+", 0), kRecord, 0, 0);
    for (unsigned i = 0; i < records; ++i) ids[i] = store->store(src.data() + std::size_t(i) * kRecord, kRecord);
    store->flush();
    for (unsigned i = 0; i < records; ++i) store->read(ids[i], out.data(), kRecord);
    benchmark::DoNotOptimize(out.data());
    IDataStore::destroy(store);
  }
  ::unlink(path.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * records * kRecord * 2);
}

}  // namespace

// 64 records: 256 KiB; 8192 records: 32 MiB.
BENCHMARK(StoreAndRead4K_DataStore)->Arg(64)->Arg(8192);
BENCHMARK(StoreAndRead4K_Memcpy)->Arg(64)->Arg(8192);
BENCHMARK(StoreAndRead4K_MemcpyFreshBuffer)->Arg(64)->Arg(8192);
BENCHMARK(SmallStores_DataStore)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallStores_VectorOfStrings)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreAndRead4K_StreamedOnFile)->Arg(64)->Arg(8192)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
