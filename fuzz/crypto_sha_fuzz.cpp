// Random messages through the digest kernels against OpenSSL. The first
// bytes choose the digest, the compression path, the two byte counts the
// reader hands out in turn and the SHA-2 buffer size; the rest is the
// message.
#include <znk/crypto/Provider.h>

#include "../tests/core/crypto/infrastructure/kernel/CryptoTestSupport.h"
#include "core/crypto/infrastructure/kernel/Compression.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace crypto_test;
namespace crypto = quembral::platform::core::crypto;

namespace {

struct Kind {
  crypto::teDigest digest;
  char const* name;
};
Kind const kKinds[] = {
    {crypto::eSHA1, "sha1"}, {crypto::eSHA256, "sha256"}, {crypto::eSHA384, "sha384"}, {crypto::eSHA512, "sha512"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size < 4) return 0;
  Kind const& kind = kKinds[data[0] & 3];
  bool const processor = (data[0] & 4) != 0;
  std::vector<unsigned long> const slices{1ul + data[1] % 200, 1ul + data[2] % 200};
  unsigned long const bufferSize = 1 + data[3] * 3;
  Bytes const message(data + 4, data + size);

  crypto::impl::UseProcessorCompression(processor);
  std::unique_ptr<crypto::IKernel> kernel(crypto::Provider().digest(kind.digest));
  MemoryReader reader(message, slices);
  if (kernel->initialize(bufferSize, {}, crypto::IKernel::eDefault) != crypto::IKernel::eSuccess) std::abort();
  crypto::IKernel::teResult r;
  std::size_t updates = 0;
  while ((r = kernel->update(&reader, nullptr)) == crypto::IKernel::eSuccess)
    if (++updates > message.size() + 2) std::abort();  // every answer of 1 but the last took a byte
  if (r != crypto::IKernel::eNoMoreData) std::abort();
  RecordingWriter out;
  if (kernel->finalize(&out) != crypto::IKernel::eSuccess || out.writes.size() != 1) std::abort();
  if (out.writes[0] != Oracle(kind.name, message)) std::abort();
  crypto::impl::UseProcessorCompression(true);
  return 0;
}
