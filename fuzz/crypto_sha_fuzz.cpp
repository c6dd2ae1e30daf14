// Random messages through the digest kernels against OpenSSL. The first
// bytes choose the digest, the compression path, how many bytes the reader
// hands out per read (varying from read to read) and the SHA-2 buffer size;
// the rest is the message.
#include <znk/crypto/SHA1Kernel.h>
#include <znk/crypto/SHA2Kernel.h>

#include "core/crypto/infrastructure/kernel/Compression.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace crypto = quembral::platform::core::crypto;
namespace io = quembral::platform::core::io;

namespace {

// Hands out the next slice length of the cycle per read, or fewer at the end.
class SlicingReader : public io::IDataReader {
 public:
  SlicingReader(std::uint8_t const* data, std::size_t size, std::vector<unsigned long> slices)
      : _data(data), _size(size), _slices(std::move(slices)) {}
  bool openForRead() override { return true; }
  bool closeForRead() override { return true; }
  bool availableToRead() const override { return !_atEnd; }
  unsigned long read(void* buffer, unsigned long size) override {
    unsigned long const slice = _slices[_next++ % _slices.size()];
    std::size_t n = slice < size ? slice : size;
    if (n > _size - _pos) n = _size - _pos;
    if (n > 0) std::memcpy(buffer, _data + _pos, n);
    _pos += n;
    if (_pos == _size && n < size) _atEnd = true;
    return static_cast<unsigned long>(n);
  }
  bool fill(void*, unsigned long) override { return false; }

 private:
  std::uint8_t const* _data;
  std::size_t _size;
  std::vector<unsigned long> _slices;
  std::size_t _next = 0;
  std::size_t _pos = 0;
  bool _atEnd = false;
};

class Capture : public io::IDataWriter {
 public:
  bool openForWrite() override { return true; }
  bool closeForWrite() override { return true; }
  bool availableToWrite() const override { return true; }
  unsigned long write(void const* buffer, unsigned long size) override {
    auto const* p = static_cast<unsigned char const*>(buffer);
    bytes.assign(p, p + size);
    ++writes;
    return size;
  }
  bool commit(void const* buffer, unsigned long size) override { return write(buffer, size) == size; }
  std::vector<unsigned char> bytes;
  int writes = 0;
};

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
  std::vector<unsigned long> slices;
  for (int i = 0; i < 2; ++i) slices.push_back(1 + data[1 + i] % 200);
  unsigned long const bufferSize = 1 + data[3] * 3;
  data += 4;
  size -= 4;

  crypto::impl::UseProcessorCompression(processor);
  std::unique_ptr<crypto::IKernel> kernel;
  if (kind.digest == crypto::eSHA1)
    kernel = std::make_unique<crypto::impl::SHA1Kernel>();
  else
    kernel = std::make_unique<crypto::impl::SHA2Kernel>(kind.digest);
  SlicingReader reader(data, size, slices);
  if (kernel->initialize(bufferSize, {}, crypto::IKernel::eDefault) != crypto::IKernel::eSuccess) std::abort();
  crypto::IKernel::teResult r;
  std::size_t updates = 0;
  while ((r = kernel->update(&reader, nullptr)) == crypto::IKernel::eSuccess)
    if (++updates > size + 2) std::abort();  // every answer of 1 but the last consumed a byte
  if (r != crypto::IKernel::eNoMoreData) std::abort();
  Capture out;
  if (kernel->finalize(&out) != crypto::IKernel::eSuccess || out.writes != 1) std::abort();

  unsigned char expected[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data, size, expected, &length, EVP_get_digestbyname(kind.name), nullptr);
  if (out.bytes.size() != length || std::memcmp(out.bytes.data(), expected, length) != 0) std::abort();
  crypto::impl::UseProcessorCompression(true);
  return 0;
}
