// Table lookups beside the usual guarded containers holding the same shared
// tokens: std::map and std::unordered_map behind a std::shared_mutex, with
// 1e4 and 1e6 entries, on one thread and on eight.
#include <znk/storage/network/Table.h>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace quembral::platform::core::storage::network {
// Completes the nested class that Node declares, so this program can create tokens of its own and
// read them through the shared pointers.
class Node::Token {
 public:
  int value = 0;
};
}  // namespace quembral::platform::core::storage::network

namespace {

using namespace quembral::platform::core;
using storage::network::Node;
using storage::network::Table;
using TokenPtr = memory::SharedPtr<Node::Token>;

// The mix field is multiplied by an odd constant before the xor; with a plain xor, every key whose
// two fields were equal would hash to 0.
struct HashOfHash {
  std::size_t operator()(Table::tHash const& h) const { return h.fnv ^ (h.mix * 0x9e3779b97f4a7c15ull); }
};
struct HashEqual {
  bool operator()(Table::tHash const& a, Table::tHash const& b) const { return a.fnv == b.fnv && a.mix == b.mix; }
};

// The same keys and tokens in every container, and a shuffled lookup order.
struct Fixture {
  explicit Fixture(long n) {
    Table hasher;
    for (long i = 0; i < n; ++i) {
      // The index is laid out lowest byte first, so 258 becomes 2, 1 and then zeros. Shifts reach
      // 56 bits, which needs a 64-bit long.
      unsigned char bytes[8];
      for (int b = 0; b < 8; ++b) bytes[b] = static_cast<unsigned char>(i >> (8 * b));
      Table::tHash const h = hasher.hash(bytes, sizeof bytes);
      // One token per key goes into all three containers, so a lookup ends at the same object
      // whichever container is measured.
      TokenPtr const token(new Node::Token());
      table.insert(h, token);
      ordered.emplace(h, token);
      unordered.emplace(h, token);
      keys.push_back(h);
    }
    // The fixed seed repeats the same order on each run, and shuffling keeps lookups from
    // following the order of insertion.
    std::shuffle(keys.begin(), keys.end(), std::mt19937_64(42));
  }
  Table table;
  std::map<Table::tHash, TokenPtr, Table::_tHashLess> ordered;
  std::unordered_map<Table::tHash, TokenPtr, HashOfHash, HashEqual> unordered;
  // Taken in shared mode by the two standard container lookups; Find_Table calls the table without
  // it.
  std::shared_mutex mutex;
  std::vector<Table::tHash> keys;
};

// Builds a fixture on first request while other threads wait at the guard. The reference outlives
// the lock because entries are never removed.
Fixture& Get(long n) {
  static std::map<long, std::unique_ptr<Fixture>> fixtures;
  static std::mutex guard;
  std::lock_guard<std::mutex> lock(guard);
  auto& f = fixtures[n];
  if (!f) f = std::make_unique<Fixture>(n);
  return *f;
}

template <typename Lookup>
void Run(benchmark::State& state, Lookup lookup) {
  Fixture& f = Get(state.range(0));
  // Spreads the threads over the key list: with 10000 keys, thread 3 starts at 23757 % 10000 =
  // 3757.
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    TokenPtr token = lookup(f, f.keys[i++ % f.keys.size()]);
    benchmark::DoNotOptimize(token.get());
  }
  state.SetItemsProcessed(state.iterations());
}

void Find_Table(benchmark::State& state) {
  Run(state, [](Fixture& f, Table::tHash const& h) { return f.table.find(h); });
}

void Find_SharedMutexMap(benchmark::State& state) {
  Run(state, [](Fixture& f, Table::tHash const& h) {
    std::shared_lock<std::shared_mutex> lock(f.mutex);
    auto const it = f.ordered.find(h);
    // The result is copied before the lock is released, so the caller holds its own reference to
    // the token.
    return it == f.ordered.end() ? TokenPtr() : it->second;
  });
}

void Find_SharedMutexUnorderedMap(benchmark::State& state) {
  Run(state, [](Fixture& f, Table::tHash const& h) {
    std::shared_lock<std::shared_mutex> lock(f.mutex);
    auto const it = f.unordered.find(h);
    return it == f.unordered.end() ? TokenPtr() : it->second;
  });
}

}  // namespace

BENCHMARK(Find_Table)->Arg(10000)->Arg(1000000);
BENCHMARK(Find_SharedMutexMap)->Arg(10000)->Arg(1000000);
BENCHMARK(Find_SharedMutexUnorderedMap)->Arg(10000)->Arg(1000000);
BENCHMARK(Find_Table)->Arg(10000)->Arg(1000000)->Threads(8)->UseRealTime();
BENCHMARK(Find_SharedMutexMap)->Arg(10000)->Arg(1000000)->Threads(8)->UseRealTime();
BENCHMARK(Find_SharedMutexUnorderedMap)->Arg(10000)->Arg(1000000)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
