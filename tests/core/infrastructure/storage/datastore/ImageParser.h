/*
 * Splits an image into its header and fixed-size blocks, follows the links between blocks, and
 * puts the bytes together again. A test can change one parsed field and call bytes() to get an
 * image that is wrong in just that place. Parsing keeps links and counts as it finds them, so
 * chain() has to cope with bad ones.
 */
#pragma once

// Takes a record-store image apart field by field from its published
// layout, independently of the store's own code.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace datastore_test {

#pragma pack(push, 1)
struct RawHeader {
  std::uint16_t blockSize;
  std::uint16_t reserved;
  std::uint32_t freeHead;
  std::uint32_t freeTail;
  std::uint32_t version;
};
struct RawBlockHeader {
  std::uint32_t next;
  std::uint16_t used;
  std::uint16_t flags;
};
#pragma pack(pop)
static_assert(sizeof(RawHeader) == 16 && sizeof(RawBlockHeader) == 8);

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct ParsedBlock {
  RawBlockHeader head;
  std::string payload;  // all block size - 8 bytes
};

struct ParsedImage {
  RawHeader header{};
  std::vector<ParsedBlock> blocks;
  bool whole = false;  // length is 16 + whole blocks

  // Block indices from first along next, at most blocks.size() of them.
  std::vector<std::uint32_t> chain(std::uint32_t first) const {
    std::vector<std::uint32_t> out;
    // The cap on the result's size ends a loop in the links: in an image of 8 blocks, 0 to 1 and
    // back to 0 yields 8 entries.
    for (std::uint32_t i = first; i != kNone && i < blocks.size() && out.size() < blocks.size(); i = blocks[i].head.next)
      out.push_back(i);
    return out;
  }
  std::string record(std::uint32_t id) const {
    std::string out;
    for (std::uint32_t i : chain(id)) out += blocks[i].payload.substr(0, blocks[i].head.used);
    return out;
  }
  std::vector<std::uint32_t> freeList() const { return header.freeHead == kNone ? std::vector<std::uint32_t>() : chain(header.freeHead); }

  // Builds the image bytes back from the parsed fields.
  std::vector<unsigned char> bytes() const {
    std::vector<unsigned char> out(sizeof(RawHeader));
    std::memcpy(out.data(), &header, sizeof header);
    for (ParsedBlock const& b : blocks) {
      std::size_t const at = out.size();
      out.resize(at + sizeof(RawBlockHeader) + b.payload.size());
      std::memcpy(out.data() + at, &b.head, sizeof b.head);
      std::memcpy(out.data() + at + sizeof b.head, b.payload.data(), b.payload.size());
    }
    return out;
  }
};

inline ParsedImage ParseImage(std::vector<unsigned char> const& image) {
  ParsedImage p;
  if (image.size() < sizeof(RawHeader)) return p;
  std::memcpy(&p.header, image.data(), sizeof p.header);
  std::size_t const size = p.header.blockSize;
  // Such a block has no room for payload, and a size of 0 would divide by zero below and keep the
  // loop from advancing.
  if (size <= sizeof(RawBlockHeader)) return p;
  // Trailing bytes short of a block clear this flag and are otherwise ignored: 16 + 2 * 64 + 5
  // bytes give two blocks and whole = false.
  p.whole = (image.size() - sizeof(RawHeader)) % size == 0;
  for (std::size_t at = sizeof(RawHeader); at + size <= image.size(); at += size) {
    ParsedBlock b;
    std::memcpy(&b.head, image.data() + at, sizeof b.head);
    b.payload.assign(reinterpret_cast<char const*>(image.data() + at + sizeof b.head), size - sizeof b.head);
    p.blocks.push_back(b);
  }
  return p;
}

}  // namespace datastore_test
