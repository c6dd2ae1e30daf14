// Reads through io::HttpReadStream beside one reused bare libcurl handle that
// writes straight into the caller's buffer, asking the same nginx on loopback
// for the same ranges; and the stream's open beside a bare HEAD. Cases run
// repeatedly in random interleaved order; compare the medians.

#include <znk/io/HttpReadStream.h>

#include "../tests/core/io/infrastructure/TestNginx.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace quembral::platform::core;

namespace {

constexpr unsigned long long kFileSize = 64ull << 20;

// One nginx for the whole run, serving a file of tens of MiB.
struct Site {
  Site() : folder(MakeFolder()), server(folder) {
    test_http::WriteBytes(folder + "/data.bin", test_http::PatternBytes(kFileSize));
    url = server.url("data.bin");
  }
  ~Site() { std::system(("rm -rf " + test_http::Quoted(folder)).c_str()); }
  static std::string MakeFolder() {
    // A writable array, since mkdtemp replaces the six X characters in place.
    char name[] = "/tmp/znk_http_bench_XXXXXX";
    return ::mkdtemp(name);
  }
  // Declared before server because members are initialised in this order: the folder must exist
  // when its path is handed to server.
  std::string folder;
  test_http::TestNginx server;
  std::string url;
};

// Built on first use and destroyed at normal exit, which removes the folder. main calls this
// before the benchmarks run, so writing the file and starting the server fall outside the timings.
Site& TheSite() {
  static Site site;
  return site;
}

// Positions step through the file so that no two neighbouring reads repeat.
unsigned long long PositionOf(unsigned long long i, unsigned long long chunk) {
  // With 4096-byte chunks the reads start at 0, 28672, 57344 and so on, seven chunks apart. The
  // modulus keeps position plus chunk inside the file, and requires chunk to be smaller than
  // kFileSize. At 1 MiB it is 63 MiB, so the positions repeat after nine reads.
  return (i * chunk * 7) % (kFileSize - chunk);
}

void HttpStreamRead(benchmark::State& state) {
  unsigned long const chunk = static_cast<unsigned long>(state.range(0));
  io::HttpReadStream stream(TheSite().url.c_str());
  if (!stream.openForRead()) return state.SkipWithError("open failed");
  std::vector<char> buffer(chunk);
  unsigned long long i = 0;
  for (auto _ : state) {
    stream.rseek(static_cast<long long>(PositionOf(i++, chunk)), io::eStreamBegin);
    // PositionOf keeps the whole range inside the file, so anything less than a full chunk is an
    // error and not the end of the data.
    if (stream.read(buffer.data(), chunk) != chunk) return state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * chunk));
}

// The write position within one transfer: pAt is the next free byte and nLeft the room behind it.
struct Target {
  char* pAt;
  std::size_t nLeft;
};

std::size_t IntoBuffer(char* data, std::size_t size, std::size_t count, void* target) {
  auto* t = static_cast<Target*>(target);
  std::size_t const n = size * count;
  // A count other than the one delivered makes libcurl abort the transfer. A server that ignored
  // the range and sent the whole file would end here instead of writing past the buffer.
  if (n > t->nLeft) return 0;
  std::memcpy(t->pAt, data, n);
  t->pAt += n;
  t->nLeft -= n;
  return n;
}

void BareCurlRead(benchmark::State& state) {
  unsigned long const chunk = static_cast<unsigned long>(state.range(0));
  std::vector<char> buffer(chunk);
  Target target{};
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, TheSite().url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &IntoBuffer);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
  // Without this, an HTTP error status would still count as a successful transfer.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  unsigned long long i = 0;
  for (auto _ : state) {
    unsigned long long const first = PositionOf(i++, chunk);
    char range[48];
    // Both ends of an HTTP range are inclusive, hence the minus one: position 28672 with a chunk
    // of 4096 gives 28672-32767.
    std::snprintf(range, sizeof range, "%llu-%llu", first, first + chunk - 1);
    curl_easy_setopt(curl, CURLOPT_RANGE, range);
    // The last transfer left pAt at the end of the buffer and nLeft at 0. Only the contents
    // change, so the address given as CURLOPT_WRITEDATA stays valid.
    target = Target{buffer.data(), chunk};
    if (curl_easy_perform(curl) != CURLE_OK || target.nLeft != 0) {
      curl_easy_cleanup(curl);
      return state.SkipWithError("transfer failed");
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * chunk));
}

void HttpStreamOpen(benchmark::State& state) {
  io::HttpReadStream stream(TheSite().url.c_str());
  for (auto _ : state)
    if (!stream.openForRead()) return state.SkipWithError("open failed");
}

// Returns the full count so that libcurl carries on. Without a callback, the headers requested by
// CURLOPT_HEADER would go to standard output.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BareCurlHead(benchmark::State& state) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, TheSite().url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  for (auto _ : state)
    if (curl_easy_perform(curl) != CURLE_OK) {
      curl_easy_cleanup(curl);
      return state.SkipWithError("HEAD failed");
    }
  curl_easy_cleanup(curl);
}

constexpr int kRepetitions = 9;

// Wall time, because the thread mostly waits for a server in another process, and its own CPU time
// would leave that out.
BENCHMARK(HttpStreamRead)->Arg(4096)->Arg(65536)->Arg(1 << 20)->UseRealTime()->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareCurlRead)->Arg(4096)->Arg(65536)->Arg(1 << 20)->UseRealTime()->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(HttpStreamOpen)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BareCurlHead)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Interleaved repetitions unless the caller says otherwise, so that a slow
// stretch of the shared machine does not fall on one side only.
int main(int argc, char** argv) {
  test_http::ClearProxyVariables();
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  // Placed directly after the program name, so the same flag given by the caller is parsed later
  // and wins.
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (!TheSite().server.started()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
