// Digest kernels beside OpenSSL's EVP digests, both fed by the same
// in-memory reader: 64 MiB (the SHA-2 kernel with a 64 KiB buffer, the SHA-1
// kernel at its 64 bytes per update, EVP in 64 KiB reads) and small inputs
// through the whole protocol. The "Portable" cases switch the kernels to
// their portable compression; run the binary with OPENSSL_ia32cap=":~0x20000000"
// to mask OpenSSL's SHA-extension path for the matching comparison.
#include <znk/crypto/Provider.h>

#include "../tests/core/crypto/infrastructure/kernel/CryptoTestSupport.h"
#include "core/crypto/infrastructure/kernel/Compression.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <vector>

using crypto_test::Bytes;
using crypto_test::MemoryReader;
namespace crypto = quembral::platform::core::crypto;
namespace io = quembral::platform::core::io;

namespace {

constexpr std::size_t kLarge = 64u << 20;
constexpr unsigned long kSlice = 64u << 10;

// Filled on the first call and shared by every case afterwards. The fixed seed gives the same
// bytes in each run, so results from separate runs rest on the same input.
std::vector<unsigned char> const& Data() {
  static std::vector<unsigned char> const data = [] {
    std::vector<unsigned char> d(kLarge);
    std::mt19937 gen(42);
    for (auto& b : d) b = static_cast<unsigned char>(gen());
    return d;
  }();
  return data;
}

// The first size bytes of Data(), for a reader's own copy.
Bytes Prefix(std::size_t size) { return Bytes(Data().begin(), Data().begin() + static_cast<long>(size)); }

// Takes the place of a real destination for the finished digest: write reports the full size as
// accepted and stores nothing. Passing the pointer to DoNotOptimize keeps the digest from being
// dropped as an unused result.
class NullWriter : public io::IDataWriter {
 public:
  bool openForWrite() override { return true; }
  bool closeForWrite() override { return true; }
  bool availableToWrite() const override { return true; }
  unsigned long write(void const* buffer, unsigned long size) override {
    benchmark::DoNotOptimize(buffer);
    return size;
  }
  bool commit(void const*, unsigned long) override { return true; }
};

enum Path { kProcessor, kPortable };

// Runs one digest through initialize, update until it stops, then finalize, in each iteration. The
// kernel, the reader and its copy of the input are made before the loop, so their cost stays out
// of the timing.
void Kernel(benchmark::State& state, crypto::teDigest kind, Path path) {
  // Chosen before the kernel is created and set back to true after the loop, so a portable case
  // does not leave its setting behind for the cases that follow.
  crypto::impl::UseProcessorCompression(path == kProcessor);
  std::size_t const size = static_cast<std::size_t>(state.range(0));
  // The buffer never exceeds the input and never drops to zero: 64 bytes give 64, 1024 give 1024,
  // 64 MiB give 65536, and an empty input would give 1.
  unsigned long const bufferSize = std::min<unsigned long>(kSlice, size > 0 ? size : 1);
  std::unique_ptr<crypto::IKernel> kernel(crypto::Provider().digest(kind));
  MemoryReader reader(Prefix(size));
  NullWriter writer;
  for (auto _ : state) {
    // The previous pass has read the input to its end, so the reader must go back before the
    // kernel starts again.
    reader.rewind(~0ul);
    kernel->initialize(bufferSize, {}, crypto::IKernel::eDefault);
    // The body is empty because update pulls its own data from the reader. Any result other than
    // eSuccess ends the loop.
    while (kernel->update(&reader, nullptr) == crypto::IKernel::eSuccess) {
    }
    kernel->finalize(&writer);
  }
  crypto::impl::UseProcessorCompression(true);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void OpenSSL(benchmark::State& state, EVP_MD const* md) {
  std::size_t const size = static_cast<std::size_t>(state.range(0));
  unsigned long const slice = std::min<unsigned long>(kSlice, size > 0 ? size : 1);
  std::vector<unsigned char> buffer(slice);
  MemoryReader reader(Prefix(size));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    reader.rewind(~0ul);
    // Starts a new digest in the same context, so allocating the context is not part of the
    // measured work.
    EVP_DigestInit_ex(ctx, md, nullptr);
    while (reader.availableToRead()) EVP_DigestUpdate(ctx, buffer.data(), reader.read(buffer.data(), slice));
    EVP_DigestFinal_ex(ctx, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Written to follow an arrow, hence the missing one at the front.
#define ZNK_SIZES Arg(64)->Arg(1024)->Arg(kLarge)

BENCHMARK_CAPTURE(Kernel, SHA1, crypto::eSHA1, kProcessor)->ZNK_SIZES;
BENCHMARK_CAPTURE(Kernel, SHA1_Portable, crypto::eSHA1, kPortable)->ZNK_SIZES;
BENCHMARK_CAPTURE(OpenSSL, SHA1, EVP_sha1())->ZNK_SIZES;
BENCHMARK_CAPTURE(Kernel, SHA256, crypto::eSHA256, kProcessor)->ZNK_SIZES;
BENCHMARK_CAPTURE(Kernel, SHA256_Portable, crypto::eSHA256, kPortable)->ZNK_SIZES;
BENCHMARK_CAPTURE(OpenSSL, SHA256, EVP_sha256())->ZNK_SIZES;
BENCHMARK_CAPTURE(Kernel, SHA384, crypto::eSHA384, kProcessor)->ZNK_SIZES;
BENCHMARK_CAPTURE(Kernel, SHA384_Portable, crypto::eSHA384, kPortable)->ZNK_SIZES;
BENCHMARK_CAPTURE(OpenSSL, SHA384, EVP_sha384())->ZNK_SIZES;
BENCHMARK_CAPTURE(Kernel, SHA512, crypto::eSHA512, kProcessor)->ZNK_SIZES;
BENCHMARK_CAPTURE(Kernel, SHA512_Portable, crypto::eSHA512, kPortable)->ZNK_SIZES;
BENCHMARK_CAPTURE(OpenSSL, SHA512, EVP_sha512())->ZNK_SIZES;

}  // namespace

BENCHMARK_MAIN();
