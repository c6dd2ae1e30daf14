#pragma once

#include <cstdint>

// The SHA-2 families of FIPS 180: init, update and final per digest length,
// the compression functions shared by each block size, and one-shot forms.
// Internal to the library.

namespace quembral::platform::core::crypto::impl {

// SHA-224 and SHA-256.
struct Sha256Context {
  std::uint64_t nBytes;    // message bytes already compressed
  std::uint32_t nPending;  // bytes waiting in aBlock, below one block
  unsigned char aBlock[2 * 64];
  std::uint32_t aH[8];
};

// SHA-384 and SHA-512.
struct Sha512Context {
  std::uint64_t nBytes;
  std::uint32_t nPending;
  unsigned char aBlock[2 * 128];
  std::uint64_t aH[8];
};

void sha256_transf(Sha256Context* ctx, unsigned char const* blocks, unsigned int count);
void sha512_transf(Sha512Context* ctx, unsigned char const* blocks, unsigned int count);

void sha224_init(Sha256Context* ctx);
void sha224_update(Sha256Context* ctx, unsigned char const* message, unsigned int length);
void sha224_final(Sha256Context* ctx, unsigned char* digest);  // 28 bytes
void sha224(unsigned char const* message, unsigned int length, unsigned char* digest);

void sha256_init(Sha256Context* ctx);
void sha256_update(Sha256Context* ctx, unsigned char const* message, unsigned int length);
void sha256_final(Sha256Context* ctx, unsigned char* digest);  // 32 bytes
void sha256(unsigned char const* message, unsigned int length, unsigned char* digest);

void sha384_init(Sha512Context* ctx);
void sha384_update(Sha512Context* ctx, unsigned char const* message, unsigned int length);
void sha384_final(Sha512Context* ctx, unsigned char* digest);  // 48 bytes
void sha384(unsigned char const* message, unsigned int length, unsigned char* digest);

void sha512_init(Sha512Context* ctx);
void sha512_update(Sha512Context* ctx, unsigned char const* message, unsigned int length);
void sha512_final(Sha512Context* ctx, unsigned char* digest);  // 64 bytes
void sha512(unsigned char const* message, unsigned int length, unsigned char* digest);

// An update takes a 32-bit count: longer runs go through it in pieces of
// kSha2MaxPiece bytes (a whole number of blocks of either size).
constexpr unsigned int kSha2MaxPiece = 0x80000000u;
void Sha2FeedInPieces(void (*update)(void*, unsigned char const*, unsigned int), void* ctx,
                      unsigned char const* data, unsigned long long length);

}  // namespace quembral::platform::core::crypto::impl
