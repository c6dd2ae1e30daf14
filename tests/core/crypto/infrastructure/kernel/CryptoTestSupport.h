#pragma once

// Test support for the digest kernels: an in-memory reader that delivers a
// chosen number of bytes per read, a writer that records each write, OpenSSL
// as the oracle, and a reporting harness that collects what the kernels
// report.

#include <znk/crypto/IKernel.h>
#include <znk/io/IDataReader.h>
#include <znk/io/IDataWriter.h>
#include <znk/reporting/ReportingEntry.h>

#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../../infrastructure/ReportCapture.h"

namespace crypto_test {

namespace core = quembral::platform::core;
using Bytes = std::vector<unsigned char>;

// Delivers min(asked, slice) bytes of its own copy of the data per read,
// the slices taken in turn from a cycle; becomes unavailable once a read
// runs into the end. overAnswer makes read claim that many bytes more than
// it delivered.
class MemoryReader : public core::io::IDataReader {
 public:
  explicit MemoryReader(Bytes data, unsigned long perRead = ~0ul) : MemoryReader(std::move(data), std::vector<unsigned long>{perRead}) {}
  MemoryReader(Bytes data, std::vector<unsigned long> slices) : _data(std::move(data)), _slices(std::move(slices)) {}

  bool openForRead() override { return true; }
  bool closeForRead() override { return true; }
  bool availableToRead() const override { return !_atEnd; }
  unsigned long read(void* buffer, unsigned long size) override {
    ++reads;
    unsigned long const slice = _slices[_next++ % _slices.size()];
    unsigned long const want = size < slice ? size : slice;
    std::size_t const left = _data.size() - _pos;
    std::size_t const n = want < left ? want : left;
    if (n > 0) std::memcpy(buffer, _data.data() + _pos, n);
    _pos += n;
    if (n < want) _atEnd = true;
    return static_cast<unsigned long>(n) + overAnswer;
  }
  bool fill(void*, unsigned long) override { return false; }

  // Back to the start with another slice size.
  void rewind(unsigned long perRead) {
    _pos = 0;
    _atEnd = false;
    _slices = {perRead};
  }

  int reads = 0;
  unsigned long overAnswer = 0;

 private:
  Bytes _data;
  std::vector<unsigned long> _slices;
  std::size_t _next = 0;
  std::size_t _pos = 0;
  bool _atEnd = false;
};

class RecordingWriter : public core::io::IDataWriter {
 public:
  bool openForWrite() override { return true; }
  bool closeForWrite() override { return true; }
  bool availableToWrite() const override { return true; }
  unsigned long write(void const* buffer, unsigned long size) override {
    auto const* p = static_cast<unsigned char const*>(buffer);
    writes.emplace_back(p, p + size);
    return size;
  }
  bool commit(void const* buffer, unsigned long size) override { return write(buffer, size) == size; }

  std::vector<Bytes> writes;
};

inline std::string Hex(Bytes const& bytes) {
  static char const digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A message whose bytes depend on its length and a seed.
inline Bytes Message(std::size_t length, unsigned seed = 1) {
  Bytes m(length);
  unsigned x = seed * 2654435761u + 12345u;
  for (auto& b : m) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(x >> 16);
  }
  return m;
}

inline Bytes Text(char const* s) { return Bytes(s, s + std::strlen(s)); }

// OpenSSL's digest of the message: "sha1", "sha224", "sha256", "sha384" or
// "sha512".
inline Bytes Oracle(char const* name, unsigned char const* data, std::size_t size) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_Digest(data, size, out.data(), &n, EVP_get_digestbyname(name), nullptr);
  out.resize(n);
  return out;
}
inline Bytes Oracle(char const* name, Bytes const& data) { return Oracle(name, data.data(), data.size()); }

// Runs the kernel's protocol over the whole reader and answers the digest
// written by finalize (empty when it wrote none).
inline Bytes Digest(core::crypto::IKernel& kernel, core::io::IDataReader& reader, unsigned long bufferSize = 64) {
  using K = core::crypto::IKernel;
  if (kernel.initialize(bufferSize, {}, K::eDefault) != K::eSuccess) return {};
  int guard = 0;
  while (kernel.update(&reader, nullptr) == K::eSuccess)
    if (++guard > (1 << 24)) return {};
  RecordingWriter out;
  kernel.finalize(&out);
  return out.writes.size() == 1 ? out.writes[0] : Bytes();
}

// Starts the kernel on a reader whose first read claims overAnswer bytes
// more than it delivered, then reads the whole message afresh. Answers the
// digest, or nothing when that first update did not answer eFail.
inline Bytes DigestAfterAnOverlongRead(core::crypto::IKernel& kernel, Bytes const& message, unsigned long slice,
                                       unsigned long overAnswer) {
  using K = core::crypto::IKernel;
  MemoryReader reader(message, slice);
  kernel.initialize(slice, {}, K::eDefault);
  reader.overAnswer = overAnswer;
  if (kernel.update(&reader, nullptr) != K::eFail) return {};
  reader.overAnswer = 0;
  reader.rewind(slice);
  while (kernel.update(&reader, nullptr) == K::eSuccess) {
  }
  RecordingWriter out;
  kernel.finalize(&out);
  return out.writes.size() == 1 ? out.writes[0] : Bytes();
}

// Collects the lines reported while it lives.
class Reports {
 public:
  Reports() {
    core::GetReportingEntry()->initialize();
    core::GetReportingEntry()->pushTracer(&_sink);
  }
  ~Reports() { core::GetReportingEntry()->terminate(); }

  // Waits for n lines, then answers them as "kind|message" (the message
  // after the level word's colon, without the line end).
  std::vector<std::string> wait(std::size_t n) {
    reporting_test::WaitFor([&] { return _sink.count() >= n; });
    std::vector<std::string> out;
    for (auto const& d : _sink.deliveries()) {
      std::wstring line = d.line;
      if (!line.empty() && line.back() == L'\n') line.pop_back();
      std::size_t const colon = line.find(L": ");
      std::wstring const body = colon == std::wstring::npos ? line : line.substr(colon + 2);
      out.push_back(d.kind + "|" + std::string(body.begin(), body.end()));
    }
    return out;
  }
  std::size_t count() { return _sink.count(); }

 private:
  reporting_test::CaptureSink _sink;
};

}  // namespace crypto_test
