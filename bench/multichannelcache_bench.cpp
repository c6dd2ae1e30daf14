// The multi-channel block cache measured directly (the controller would
// serialise the reads), beside its peers: hits beside memcpy from memory of
// the same size, misses beside reading the warm file through its file stream,
// and eight threads on distinct channels beside one.
#include <znk/io/FileDataReadStream.h>
#include <znk/io/MultiChannelCache.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace io = quembral::platform::core::io;

namespace {

constexpr unsigned long kBlock = 64u << 10;
constexpr unsigned long kChannelBlocks = 64;
constexpr unsigned long kChannelBytes = kChannelBlocks * kBlock;
constexpr unsigned long kPoolBlocks = 1024;
constexpr unsigned long kFileBytes = 80ul << 20;  // more than the pool holds: every read misses
constexpr int kThreads = 8;

std::vector<char> Bytes(std::size_t n, unsigned seed) {
  std::vector<char> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>(i * 131 + (i >> 12) + seed);
  return b;
}

// Known bytes in memory, behind the stream interface.
class MemoryStream : public io::IDataReadStream {
 public:
  explicit MemoryStream(std::vector<char> bytes) : _bytes(std::move(bytes)) {}
  bool openForRead() override { return true; }
  bool closeForRead() override { return true; }
  bool availableToRead() const override { return _pos < _bytes.size(); }
  unsigned long read(void* buffer, unsigned long size) override {
    unsigned long const n = _pos < _bytes.size() ? std::min<unsigned long>(size, _bytes.size() - _pos) : 0;
    std::memcpy(buffer, _bytes.data() + _pos, n);
    _pos += n;
    return n;
  }
  bool fill(void*, unsigned long) override { return false; }
  long long rseek(long long offset, io::teStreamPosition) override {
    _pos = static_cast<std::size_t>(offset);
    return offset;
  }
  long long rfind(long long offset, io::teStreamPosition origin) override { return rseek(offset, origin); }

 private:
  std::vector<char> _bytes;
  std::size_t _pos = 0;
};

// A cache whose channels each hold kChannelBlocks blocks, all read once.
io::MultiChannelCache& WarmCache() {
  static io::MultiChannelCache* cache = [] {
    auto* c = new io::MultiChannelCache(kThreads, kThreads * kChannelBytes, kBlock);
    std::vector<char> out(kChannelBytes);
    for (int ch = 0; ch < kThreads; ++ch) {
      c->init(ch, new MemoryStream(Bytes(kChannelBytes, ch)), true);
      c->read(ch, 0, kChannelBytes, out.data());
    }
    return c;
  }();
  return *cache;
}

template <unsigned long kSize>
void BM_Hits_Cache(benchmark::State& state) {
  io::MultiChannelCache& cache = WarmCache();
  unsigned long const channel = static_cast<unsigned long>(state.thread_index());
  std::vector<char> out(kSize);
  unsigned long offset = 0;
  for (auto _ : state) {
    if (cache.read(channel, offset, kSize, out.data()) != kSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(out.data());
    offset = (offset + kSize) % kChannelBytes;
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

// The peer copies from separately allocated blocks, as the pool holds them,
// so that both sides see the same alignments.
template <unsigned long kSize>
void BM_Hits_Memcpy(benchmark::State& state) {
  std::vector<std::vector<char>> source;
  for (unsigned long b = 0; b < kChannelBlocks; ++b) source.push_back(Bytes(kBlock, b));
  std::vector<char> out(kSize);
  // A size the compiler cannot see, so that the library's memcpy runs as it
  // does inside the cache rather than an inlined string move.
  unsigned long size = kSize;
  benchmark::DoNotOptimize(size);
  unsigned long offset = 0;
  for (auto _ : state) {
    std::memcpy(out.data(), source[offset / kBlock].data() + offset % kBlock, size);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    offset = (offset + kSize) % kChannelBytes;
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK_TEMPLATE(BM_Hits_Memcpy, kBlock);
BENCHMARK_TEMPLATE(BM_Hits_Cache, kBlock);
BENCHMARK_TEMPLATE(BM_Hits_Cache, kBlock)->Threads(kThreads)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Hits_Memcpy, 4096ul);
BENCHMARK_TEMPLATE(BM_Hits_Cache, 4096ul);

// A file larger than the pool, read once so that it is warm.
std::string const& WarmFile() {
  static std::string path = [] {
    char const* base = std::getenv("ZNK_BENCH_DIR");
    std::string p = std::string(base != nullptr ? base : "/tmp") + "/znk_mcc_bench_XXXXXX";
    int fd = ::mkstemp(p.data());
    std::vector<char> const chunk = Bytes(kBlock, 1);
    for (unsigned long done = 0; done < kFileBytes; done += kBlock) {
      if (::write(fd, chunk.data(), kBlock) != static_cast<ssize_t>(kBlock)) std::abort();
    }
    ::close(fd);
    std::atexit([] { ::unlink(WarmFile().c_str()); });
    return p;
  }();
  return path;
}

std::wstring Wide(std::string const& s) { return std::wstring(s.begin(), s.end()); }

void WarmUp(io::IDataReadStream& stream) {
  std::vector<char> out(kBlock);
  stream.rseek(0, io::eStreamBegin);
  while (stream.read(out.data(), kBlock) == kBlock) {
  }
}

void BM_Misses_FileStream(benchmark::State& state) {
  std::wstring const path = Wide(WarmFile());
  io::FileDataReadStream stream(path.c_str(), 0);
  stream.openForRead();
  WarmUp(stream);
  std::vector<char> out(kBlock);
  unsigned long offset = 0;
  for (auto _ : state) {
    stream.rseek(static_cast<long long>(offset), io::eStreamBegin);
    if (stream.read(out.data(), kBlock) != kBlock) state.SkipWithError("short read");
    offset = (offset + kBlock) % kFileBytes;
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}

// The same reads landing in memory the size of the pool, block after block:
// what the fills of a cache cost before the copy out.
void BM_Misses_FileStreamIntoPoolSizedMemory(benchmark::State& state) {
  std::wstring const path = Wide(WarmFile());
  io::FileDataReadStream stream(path.c_str(), 0);
  stream.openForRead();
  WarmUp(stream);
  std::vector<char> memory(kPoolBlocks * kBlock);
  unsigned long offset = 0;
  unsigned long block = 0;
  for (auto _ : state) {
    stream.rseek(static_cast<long long>(offset), io::eStreamBegin);
    if (stream.read(memory.data() + block * kBlock, kBlock) != kBlock) state.SkipWithError("short read");
    offset = (offset + kBlock) % kFileBytes;
    block = (block + 1) % kPoolBlocks;
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}

void BM_Misses_Cache(benchmark::State& state) {
  std::wstring const path = Wide(WarmFile());
  auto* stream = new io::FileDataReadStream(path.c_str(), 0);
  stream->openForRead();
  WarmUp(*stream);
  io::MultiChannelCache cache(1, kPoolBlocks * kBlock, kBlock);
  cache.init(0, stream, true);
  std::vector<char> out(kBlock);
  unsigned long offset = 0;
  for (auto _ : state) {
    if (cache.read(0, offset, kBlock, out.data()) != kBlock) state.SkipWithError("short read");
    offset = (offset + kBlock) % kFileBytes;
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}

BENCHMARK(BM_Misses_FileStream);
BENCHMARK(BM_Misses_FileStreamIntoPoolSizedMemory);
BENCHMARK(BM_Misses_Cache);

}  // namespace

BENCHMARK_MAIN();
