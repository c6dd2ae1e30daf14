#pragma once

// The record-store image: a 16-byte header, then blocks of one size, each an
// 8-byte block header and a payload. Every number is little-endian.

#include <cstddef>
#include <cstdint>

namespace quembral::platform::core::storage::datastore::image {

constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr unsigned kHeaderBytes = 16;
constexpr unsigned kBlockHeaderBytes = 8;
constexpr unsigned kMaxPayload = 0xFFFFu - kBlockHeaderBytes;  // 65527
constexpr std::uint16_t kFirstBlockFlag = 1;

inline std::uint16_t Load16(unsigned char const* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t Load32(unsigned char const* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline void Store16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void Store32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Block header fields.
inline std::uint32_t Next(unsigned char const* block) { return Load32(block); }
inline std::uint16_t Used(unsigned char const* block) { return Load16(block + 4); }
inline std::uint16_t Flags(unsigned char const* block) { return Load16(block + 6); }
inline void SetNext(unsigned char* block, std::uint32_t v) { Store32(block, v); }
inline void SetUsed(unsigned char* block, std::uint16_t v) { Store16(block + 4, v); }
inline void SetFlags(unsigned char* block, std::uint16_t v) { Store16(block + 6, v); }
inline void SetBlockHeader(unsigned char* block, std::uint32_t next, std::uint16_t used, std::uint16_t flags) {
  SetNext(block, next);
  SetUsed(block, used);
  SetFlags(block, flags);
}

struct Header {
  std::uint16_t blockSize = 0;
  std::uint16_t reserved = 0;
  std::uint32_t freeHead = kNoBlock;
  std::uint32_t freeTail = kNoBlock;
  std::uint32_t version = 0;
};

Header DecodeHeader(unsigned char const* bytes);
// The reserved field goes out as 0.
void EncodeHeader(Header const& header, unsigned char* bytes);

// A header that fits an image of imageLength bytes: a block size above 8,
// a block area of whole blocks and fewer than 0xFFFFFFFF of them, and
// free-list ends that are both absent or both blocks of the area.
bool HeaderFits(Header const& header, unsigned long long imageLength);

// A whole image that the record algorithms can trust: HeaderFits, every
// used count within the payload, and every record chain and the free list
// in range, without cycles or shared blocks, every chain block but the
// last full, and the free list ending at its tail.
bool ImageSound(unsigned char const* image, unsigned long long imageLength);

}  // namespace quembral::platform::core::storage::datastore::image
