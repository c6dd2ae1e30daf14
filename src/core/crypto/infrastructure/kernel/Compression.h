#pragma once

#include <cstddef>
#include <cstdint>

// The block compression functions of SHA-1, SHA-256 and SHA-512. Each takes
// the chaining words and a run of whole blocks (64 bytes, or 128 for
// SHA-512). The portable versions always exist; the processor's own means
// are chosen once, at first use, and give bit-identical results.

namespace quembral::platform::core::crypto::impl {

using tCompress32 = void (*)(std::uint32_t* h, unsigned char const* blocks, std::size_t count);
using tCompress64 = void (*)(std::uint64_t* h, unsigned char const* blocks, std::size_t count);

struct CompressionPaths {
  tCompress32 sha1;
  tCompress32 sha256;
  tCompress64 sha512;
};

// The functions in use.
CompressionPaths const& Compression();

// Whether the processor has the SHA extensions this build can use.
bool HasShaExtensions();

// Internal switch for tests and benchmarks: false selects the portable code
// everywhere, true the fastest the processor allows. Not to be flipped while
// another thread hashes.
void UseProcessorCompression(bool use);

void Sha1CompressPortable(std::uint32_t* h, unsigned char const* blocks, std::size_t count);
void Sha256CompressPortable(std::uint32_t* h, unsigned char const* blocks, std::size_t count);
void Sha512CompressPortable(std::uint64_t* h, unsigned char const* blocks, std::size_t count);

// The processor's paths: null where this build or this processor has none.
tCompress32 Sha1CompressHardware();
tCompress32 Sha256CompressHardware();
tCompress64 Sha512CompressHardware();

}  // namespace quembral::platform::core::crypto::impl
