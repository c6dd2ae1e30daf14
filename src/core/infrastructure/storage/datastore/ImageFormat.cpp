/*
 * Converts the 16-byte image header to and from its struct form and decides whether a run of bytes
 * is a usable image. The checks build on each other: HeaderFits judges the header against the
 * length alone, and ImageSound reads blocks only after that has passed, since block size and count
 * come from the header. ImageSound then sends the record chains and the free list through one
 * ChainCheck, whose marks carry over from walk to walk.
 */
#include "core/infrastructure/storage/datastore/ImageFormat.h"

#include <vector>

namespace quembral::platform::core::storage::datastore::image {

Header DecodeHeader(unsigned char const* bytes) {
  Header h;
  h.blockSize = Load16(bytes);
  h.reserved = Load16(bytes + 2);
  h.freeHead = Load32(bytes + 4);
  h.freeTail = Load32(bytes + 8);
  h.version = Load32(bytes + 12);
  return h;
}

void EncodeHeader(Header const& header, unsigned char* bytes) {
  Store16(bytes, header.blockSize);
  Store16(bytes + 2, 0);
  Store32(bytes + 4, header.freeHead);
  Store32(bytes + 8, header.freeTail);
  Store32(bytes + 12, header.version);
}

bool HeaderFits(Header const& header, unsigned long long imageLength) {
  // Guards the steps below: the subtraction would wrap for a shorter image, and a block size of 0
  // would divide by zero.
  if (imageLength < kHeaderBytes || header.blockSize <= kBlockHeaderBytes) return false;
  unsigned long long const area = imageLength - kHeaderBytes;
  // With a length of 416 and 40-byte blocks the area is 400 bytes, so 10 blocks and free-list ends
  // 0 to 9 fit; a length of 420 fails.
  if (area % header.blockSize != 0) return false;
  unsigned long long const blocks = area / header.blockSize;
  if (blocks >= kNoBlock) return false;
  bool const headAbsent = header.freeHead == kNoBlock, tailAbsent = header.freeTail == kNoBlock;
  if (headAbsent != tailAbsent) return false;
  return headAbsent || (header.freeHead < blocks && header.freeTail < blocks);
}

namespace {

// Walks one chain, marking its blocks; false when it leaves the area,
// meets a marked block or breaks the chain rules.
class ChainCheck {
 public:
  ChainCheck(unsigned char const* area, unsigned blockSize, std::uint32_t blocks)
      : _pArea(area), _nBlockSize(blockSize), _nBlocks(blocks), _oSeen(blocks, false) {}

  // Answers the chain's last block, or kNoBlock when the chain is unsound.
  std::uint32_t walk(std::uint32_t first, bool record) {
    unsigned const payload = _nBlockSize - kBlockHeaderBytes;
    // Ends on any input: each round marks a block not seen before, so at most _nBlocks rounds pass
    // before a cycle meets its own mark.
    for (std::uint32_t i = first;;) {
      if (i >= _nBlocks || _oSeen[i]) return kNoBlock;
      _oSeen[i] = true;
      unsigned char const* b = block(i);
      // Only a record's first block carries the flag; free blocks none.
      bool const flagged = (Flags(b) & kFirstBlockFlag) != 0;
      if (flagged != (record && i == first)) return kNoBlock;
      std::uint32_t const next = Next(b);
      if (next == kNoBlock) return i;
      if (record && Used(b) != payload) return kNoBlock;
      i = next;
    }
  }

  unsigned char const* block(std::uint32_t i) const {
    return _pArea + static_cast<unsigned long long>(i) * _nBlockSize;
  }

 private:
  unsigned char const* _pArea;
  unsigned _nBlockSize;
  std::uint32_t _nBlocks;
  // Not cleared between walks, which is how a block claimed by two chains is found.
  std::vector<bool> _oSeen;
};

}  // namespace

bool ImageSound(unsigned char const* image, unsigned long long imageLength) {
  if (imageLength < kHeaderBytes) return false;
  Header const h = DecodeHeader(image);
  if (!HeaderFits(h, imageLength)) return false;
  auto const blocks = static_cast<std::uint32_t>((imageLength - kHeaderBytes) / h.blockSize);
  ChainCheck check(image + kHeaderBytes, h.blockSize, blocks);
  for (std::uint32_t i = 0; i < blocks; ++i)
    if (Used(check.block(i)) > h.blockSize - kBlockHeaderBytes) return false;
  for (std::uint32_t i = 0; i < blocks; ++i)
    if ((Flags(check.block(i)) & kFirstBlockFlag) != 0 && check.walk(i, true) == kNoBlock) return false;
  // HeaderFits left both ends absent or both present, so here freeTail is a real block and the
  // kNoBlock of a failed walk cannot equal it.
  return h.freeHead == kNoBlock || check.walk(h.freeHead, false) == h.freeTail;
}

}  // namespace quembral::platform::core::storage::datastore::image
