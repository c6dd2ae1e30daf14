// File streams and buffering decorators beside the platform's own buffered
// file calls on the same files and chunk sizes, and the mapped copy beside
// cp. Files live in one scratch directory under /tmp.

#include <znk/io/FileDataReadStream.h>
#include <znk/io/FileDataWriteStream.h>
#include <znk/io/FileHelper.h>

#include "core/io/infrastructure/CachedDataReadStream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quembral::platform::core;

namespace {

constexpr unsigned long kSequential = 256ul << 20;
constexpr unsigned long kCopy = 1ul << 30;

std::string const& Folder() {
  static std::string const folder = [] {
    char name[] = "/tmp/znk_stream_bench_XXXXXX";
    std::string made = ::mkdtemp(name);
    std::atexit([] { std::system(("rm -rf '" + Folder() + "'").c_str()); });
    return made;
  }();
  return folder;
}

std::string PathOf(char const* leaf) { return Folder() + "/" + leaf; }
std::wstring Wide(std::string const& s) { return std::wstring(s.begin(), s.end()); }

// A file of the given size, made once per process. Callers keep the
// answer, so the list never moves its names (cases may run in any order).
std::string const& DataFile(unsigned long size) {
  static std::deque<std::pair<unsigned long, std::string>> made;
  for (auto const& entry : made)
    if (entry.first == size) return entry.second;
  std::string const path = PathOf(("data_" + std::to_string(size)).c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (unsigned long done = 0; done < size; done += block.size()) std::fwrite(block.data(), 1, block.size(), f);
  // On disk before any timing starts, so no case pays for its writeback.
  std::fflush(f);
  ::fsync(::fileno(f));
  std::fclose(f);
  made.emplace_back(size, path);
  return made.back().second;
}

void StreamRead(benchmark::State& state) {
  unsigned long const chunk = static_cast<unsigned long>(state.range(0));
  std::wstring const path = Wide(DataFile(kSequential));
  std::vector<char> buffer(chunk);
  for (auto _ : state) {
    io::FileDataReadStream stream(path.c_str(), 0);
    stream.openForRead();
    while (stream.read(buffer.data(), chunk) > 0) {
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * kSequential));
}

void RawFread(benchmark::State& state) {
  unsigned long const chunk = static_cast<unsigned long>(state.range(0));
  std::string const& path = DataFile(kSequential);
  std::vector<char> buffer(chunk);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    while (std::fread(buffer.data(), 1, chunk, f) > 0) {
    }
    std::fclose(f);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * kSequential));
}

// Removed untimed after each write pass: emptying a 256 MiB file whose
// pages are still being written back costs more or less depending on how
// far the writeback has come, which drowns the difference being measured.
// Unlinked, its dirty pages are dropped instead of written.
void DropOutput(benchmark::State& state, std::string const& path) {
  state.PauseTiming();
  ::unlink(path.c_str());
  state.ResumeTiming();
}

void StreamWrite(benchmark::State& state) {
  unsigned long const chunk = static_cast<unsigned long>(state.range(0));
  std::wstring const path = Wide(PathOf("out_stream"));
  std::vector<char> buffer(chunk, 'w');
  for (auto _ : state) {
    io::FileDataWriteStream stream(path.c_str(), 0);
    stream.openForWrite();
    for (unsigned long done = 0; done < kSequential; done += chunk) stream.write(buffer.data(), chunk);
    stream.closeForWrite();
    DropOutput(state, PathOf("out_stream"));
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * kSequential));
}

void RawFwrite(benchmark::State& state) {
  unsigned long const chunk = static_cast<unsigned long>(state.range(0));
  std::string const path = PathOf("out_raw");
  std::vector<char> buffer(chunk, 'w');
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    for (unsigned long done = 0; done < kSequential; done += chunk) std::fwrite(buffer.data(), 1, chunk, f);
    std::fclose(f);
    DropOutput(state, path);
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * kSequential));
}

// Reads of range(0) bytes through a decorator of range(1) bytes.
void CachedRead(benchmark::State& state) {
  unsigned long const chunk = static_cast<unsigned long>(state.range(0));
  unsigned long const capacity = static_cast<unsigned long>(state.range(1));
  std::wstring const path = Wide(DataFile(kSequential));
  std::vector<char> buffer(chunk);
  for (auto _ : state) {
    io::CachedDataReadStream stream(new io::FileDataReadStream(path.c_str(), 0), capacity);
    stream.openForRead();
    while (stream.read(buffer.data(), chunk) > 0) {
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * kSequential));
}

// The same reads straight through fread with a platform buffer of the
// decorator's capacity.
void SetvbufFread(benchmark::State& state) {
  unsigned long const chunk = static_cast<unsigned long>(state.range(0));
  unsigned long const capacity = static_cast<unsigned long>(state.range(1));
  std::string const& path = DataFile(kSequential);
  std::vector<char> buffer(chunk);
  // An explicit buffer: given none, the platform keeps its default size.
  std::vector<char> platformBuffer(capacity);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::setvbuf(f, platformBuffer.data(), _IOFBF, capacity);
    while (std::fread(buffer.data(), 1, chunk, f) > 0) {
    }
    std::fclose(f);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * kSequential));
}

// The copy source, with one untimed copy made and dropped first: the first
// gigabyte of new file pages costs the system more than later ones, and
// neither side should pay that alone.
std::string const& CopySource() {
  static std::string const& source = []() -> std::string const& {
    std::string const& path = DataFile(kCopy);
    std::system(("cp '" + path + "' '" + PathOf("warm") + "'").c_str());
    ::unlink(PathOf("warm").c_str());
    return path;
  }();
  return source;
}

void FileHelperCopy(benchmark::State& state) {
  std::wstring const from = Wide(CopySource());
  std::wstring const to = Wide(PathOf("copy_mapped"));
  for (auto _ : state) {
    if (!io::FileHelper::Copy(from.c_str(), to.c_str())) state.SkipWithError("copy failed");
    state.PauseTiming();
    ::unlink(PathOf("copy_mapped").c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * kCopy));
}

void SystemCp(benchmark::State& state) {
  std::string const command = "cp '" + CopySource() + "' '" + PathOf("copy_cp") + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    state.PauseTiming();
    ::unlink(PathOf("copy_cp").c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * kCopy));
}

}  // namespace

BENCHMARK(StreamRead)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawFread)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StreamWrite)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawFwrite)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CachedRead)->Args({16, 65536})->Args({16, 262144})->Args({1 << 20, 262144})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SetvbufFread)->Args({16, 65536})->Args({16, 262144})->Args({1 << 20, 262144})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FileHelperCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(SystemCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
