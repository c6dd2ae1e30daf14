// CRC-32 throughput beside zlib's crc32 on the same buffers.
#include <znk/checksum/ChecksumCRC32.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

using quembral::platform::core::checksum::ChecksumCRC32;

namespace {

// Keeps one buffer and refills it only when the size changes, so both sides read the same bytes. A
// call with another size changes the vector behind references handed out earlier.
std::vector<unsigned char> const& Buffer(std::size_t size) {
  static std::vector<unsigned char> data;
  if (data.size() != size) {
    data.resize(size);
    // The fixed seed, restarted at each refill, makes the content depend on the size alone.
    std::mt19937 gen(42);
    for (auto& b : data) b = static_cast<unsigned char>(gen());
  }
  return data;
}

void BM_ChecksumCRC32(benchmark::State& state) {
  // The cast supplies the non-const pointer passed to update. The buffer is shared with the zlib
  // runs, so nothing here may write to it.
  auto& data = const_cast<std::vector<unsigned char>&>(Buffer(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    // A fresh object for each pass, so that the checksum starts over instead of running on from
    // the last one.
    ChecksumCRC32 crc;
    crc.update(data.data(), 0, static_cast<unsigned int>(data.size()));
    benchmark::DoNotOptimize(crc.getChecksum());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state) {
  auto const& data = Buffer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32(0L, data.data(), static_cast<uInt>(data.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// 1 MiB fed in 48-byte pieces: below the folding threshold, so the table
// path (slicing by 8) runs, beside zlib fed the same pieces.
constexpr std::size_t kPiece = 48;

void BM_ChecksumCRC32_Pieces48(benchmark::State& state) {
  auto& data = const_cast<std::vector<unsigned char>&>(Buffer(1 << 20));
  for (auto _ : state) {
    ChecksumCRC32 crc;
    // Only whole pieces are fed: 1048576 / 48 gives 21845 pieces, or 1048560 bytes, and the last
    // 16 bytes are left out. The byte count reported below leaves them out as well.
    for (std::size_t at = 0; at + kPiece <= data.size(); at += kPiece)
      crc.update(data.data(), static_cast<unsigned int>(at), kPiece);
    benchmark::DoNotOptimize(crc.getChecksum());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (data.size() / kPiece * kPiece));
}

void BM_ZlibCrc32_Pieces48(benchmark::State& state) {
  auto const& data = Buffer(1 << 20);
  for (auto _ : state) {
    uLong crc = 0;
    // Each result is passed back in as the start value, which continues one checksum across the
    // pieces.
    for (std::size_t at = 0; at + kPiece <= data.size(); at += kPiece) crc = crc32(crc, data.data() + at, kPiece);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (data.size() / kPiece * kPiece));
}

}  // namespace

BENCHMARK(BM_ChecksumCRC32_Pieces48);
BENCHMARK(BM_ZlibCrc32_Pieces48);
// Each pair runs on the same size, and in this order the buffer changes size only once, from 1 MiB
// to 64 MiB.
BENCHMARK(BM_ChecksumCRC32)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(1 << 20);
BENCHMARK(BM_ChecksumCRC32)->Arg(64 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(64 << 20);

BENCHMARK_MAIN();
