// The cache container beside the plain system calls that do the same work:
// storing and reading a large blob, many small adds with their batch commit,
// and handing out a locked stream.
#include <znk/storage/cache/CacheContainer.h>
#include <znk/string/WideString.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using quembral::platform::core::storage::cache::CacheContainer;
using quembral::platform::core::string::WideString;
namespace cache = quembral::platform::core::storage::cache;

namespace {

// 64 MiB for the blob, moved in 16 KiB pieces by the plain system calls, so one pass over it takes
// 4096 writes or reads.
constexpr std::size_t kBlob = 64u << 20;
constexpr std::size_t kPiece = 16u << 10;
// Tied to the container's batch: with fewer adds the timed loop would end with its entries still
// pending, and the commit would drop out of the measurement.
constexpr int kSmallAdds = 3000;

// Widens char by char, which is right for ASCII text only. The length goes in as bytes, not
// characters: "bench" has 5 characters and passes 20 where wchar_t takes 4 bytes.
WideString W(std::string const& s) {
  std::wstring w(s.begin(), s.end());
  return WideString(w.c_str(), w.size() * sizeof(wchar_t));
}

// ZNK_BENCH_DIR chooses the file system (default /tmp).
struct Scratch {
  // mkdtemp fills in the X's inside tmpl itself and returns that same buffer, so tmpl has to be
  // writable, and path takes its own copy before tmpl goes away.
  Scratch() {
    char const* base = std::getenv("ZNK_BENCH_DIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/znk_cache_bench_XXXXXX";
    path = ::mkdtemp(tmpl.data());
  }
  // Deletes the folder with all its content. In ScratchContainer the member c is destroyed before
  // this base, so the container is gone by the time its folder is removed.
  ~Scratch() { std::filesystem::remove_all(path); }
  std::string path;
};

// A scratch folder holding one created container.
struct ScratchContainer : Scratch {
  // The base is constructed first, so path already names an existing folder when c is built on it.
  // The entry is created here, ahead of any add.
  ScratchContainer() : c(W("bench"), W(path)) { c.createContainerEntry(W("v")); }
  CacheContainer c;
};

// Filled on the first call and kept for the whole process. The benchmarks call it before their
// loops, so the fill is never timed.
std::vector<char> const& Blob() {
  static std::vector<char> blob = [] {
    std::vector<char> b(kBlob);
    // The second term shifts the pattern by one for each 4 KiB page: byte 0 is 0 and byte 4096 is
    // 1. Pages therefore differ from their neighbours, and the content repeats only after 256
    // pages, or 1 MiB.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 131 + (i >> 12));
    return b;
  }();
  return blob;
}

// O_EXCL makes the open fail if the path exists, so callers must remove an earlier file first. The
// last piece is cut to what remains: a body of 4 bytes goes out in a single write of 4.
void WriteFile(std::string const& path, char const* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  for (std::size_t done = 0; done < size;) {
    std::size_t n = std::min(kPiece, size - done);
    done += static_cast<std::size_t>(::write(fd, data + done, n));
  }
  ::close(fd);
}

void BM_AddBlob_Container(benchmark::State& state) {
  ScratchContainer s;
  CacheContainer& c = s.c;
  auto const& blob = Blob();
  for (auto _ : state) {
    c.addDataEntry(W("blob"), W("f"), blob.data(), blob.size());
    // The removal is kept off the clock, and it lets each pass add the identifier "blob" afresh
    // instead of over an existing entry.
    state.PauseTiming();
    c.removeDataEntry(W("blob"));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kBlob);
}
BENCHMARK(BM_AddBlob_Container)->Unit(benchmark::kMillisecond);

void BM_AddBlob_Write16K(benchmark::State& state) {
  Scratch s;
  auto const& blob = Blob();
  std::string path = s.path + "/blob";
  for (auto _ : state) {
    WriteFile(path, blob.data(), blob.size());
    // Untimed, like the container's removal, and required: WriteFile would not open a path left
    // over from the pass before.
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kBlob);
}
BENCHMARK(BM_AddBlob_Write16K)->Unit(benchmark::kMillisecond);

void BM_ReadBlob_Stream(benchmark::State& state) {
  ScratchContainer s;
  CacheContainer& c = s.c;
  // Stored once before the loop, so the passes time reading alone.
  c.addDataEntry(W("blob"), W("f"), Blob().data(), kBlob);
  std::vector<char> buffer(kPiece);
  for (auto _ : state) {
    // A new stream is handed out for each pass, so its cost is part of the figure, as open and
    // close are in the plain read version.
    auto cs = c.getDataEntryStream(W("blob"));
    cs->pStream->openForRead();
    std::size_t total = 0;
    while (cs->pStream->availableToRead()) total += cs->pStream->read(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * kBlob);
}
BENCHMARK(BM_ReadBlob_Stream)->Unit(benchmark::kMillisecond);

void BM_ReadBlob_Read(benchmark::State& state) {
  Scratch s;
  std::string path = s.path + "/blob";
  WriteFile(path, Blob().data(), kBlob);
  std::vector<char> buffer(kPiece);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t total = 0;
    // read returns 0 at the end of the file, which ends the loop; an error return of -1 ends it
    // too.
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * kBlob);
}
BENCHMARK(BM_ReadBlob_Read)->Unit(benchmark::kMillisecond);

// The bodies differ slightly in length with the number of digits: 12 + 1 + 200 = 213 bytes for
// entry 0 and 216 for entry 2999. Each fits in one 16 KiB piece.
std::string SmallBody(int i) { return "small entry " + std::to_string(i) + std::string(200, 's'); }

void BM_SmallAdds_ContainerBatch(benchmark::State& state) {
  Scratch s;
  CacheContainer c(W("bench"), W(s.path));
  for (auto _ : state) {
    // Emptying and recreating the container stays off the clock. Without it, later passes would
    // add identifiers that are already there.
    state.PauseTiming();
    c.removeContainer();
    c.createContainerEntry(W("v"));
    state.ResumeTiming();
    // The 3000th pending add commits the batch within its own call.
    for (int i = 0; i < kSmallAdds; ++i) {
      std::string body = SmallBody(i);
      c.addDataEntry(W(std::string("e").append(std::to_string(i))), W("f"), body.data(), body.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmallAdds);
}
BENCHMARK(BM_SmallAdds_ContainerBatch)->Unit(benchmark::kMillisecond);

// Does by hand what the batch is compared with: one file per entry, one row per file, and a single
// transaction around all 3000. Building the identifiers and bodies is timed on both sides.
void BM_SmallAdds_PreparedInsert(benchmark::State& state) {
  Scratch s;
  sqlite3* db = nullptr;
  sqlite3_open((s.path + "/platform_cache_1_0.db").c_str(), &db);
  // Uses the index's own table definition, so the plain inserts fill the same columns under the
  // same constraints.
  sqlite3_exec(db, cache::CacheDB::kCreateDataTable, nullptr, nullptr, nullptr);
  std::string dir = s.path + "/d";
  for (auto _ : state) {
    state.PauseTiming();
    // Rows and files of the last pass must both go: the same 3000 names are used again, and
    // WriteFile refuses existing files.
    sqlite3_exec(db, "DELETE FROM Data", nullptr, nullptr, nullptr);
    std::filesystem::remove_all(dir);
    ::mkdir(dir.c_str(), 0700);
    state.ResumeTiming();
    // Takes the write lock at the start instead of at the first insert. The single commit at the
    // end then covers all the rows.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Data (Identifier, Fingerprint, CacheFile, Container, Bytes) VALUES (?1, ?2, ?3, ?4, ?5)",
                       -1, &st, nullptr);
    for (int i = 0; i < kSmallAdds; ++i) {
      std::string id = std::string("e").append(std::to_string(i));
      std::string file = dir + "/" + id;
      std::string body = SmallBody(i);
      WriteFile(file, body.data(), body.size());
      // SQLITE_TRANSIENT has SQLite copy the text, because id and file die at the end of each
      // turn. The literals bound as SQLITE_STATIC outlive the statement and need no copy.
      sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, "f", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 3, file.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 4, "bench", -1, SQLITE_STATIC);
      sqlite3_bind_int64(st, 5, static_cast<sqlite3_int64>(body.size()));
      sqlite3_step(st);
      // A statement that has been stepped must be reset before new values can be bound to it for
      // the next row.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kSmallAdds);
}
BENCHMARK(BM_SmallAdds_PreparedInsert)->Unit(benchmark::kMillisecond);

void BM_OpenSmall_Stream(benchmark::State& state) {
  ScratchContainer s;
  CacheContainer& c = s.c;
  c.addDataEntry(W("small"), W("f"), "tiny", 4);
  // Done before the loop, so that the pending add does not leave its commit to fall within the
  // timed openings.
  c._commitBatchedDataEntryChanges(true);
  for (auto _ : state) {
    auto cs = c.getDataEntryStream(W("small"));
    // Nothing is read from the stream; the figure covers getting it and opening it.
    benchmark::DoNotOptimize(cs->pStream->openForRead());
  }
}
BENCHMARK(BM_OpenSmall_Stream)->Unit(benchmark::kMicrosecond);

// The same steps as bare calls: open, take a shared lock without waiting, ask for the size, unlock
// and close. The file is written once, before timing starts.
void BM_OpenSmall_OpenFlockFstat(benchmark::State& state) {
  Scratch s;
  std::string path = s.path + "/small";
  WriteFile(path, "tiny", 4);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    ::flock(fd, LOCK_SH | LOCK_NB);
    struct stat st;
    ::fstat(fd, &st);
    benchmark::DoNotOptimize(st.st_size);
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
}
BENCHMARK(BM_OpenSmall_OpenFlockFstat)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
