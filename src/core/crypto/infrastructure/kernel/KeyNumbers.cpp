/*
 * Replaces, reverses and wipes the number buffers of the key records. CopyNumbers works in two
 * passes, first allocating and filling every new buffer, then swapping them in.
 */
#include "core/crypto/infrastructure/kernel/KeyNumbers.h"

#include "core/crypto/infrastructure/kernel/CryptoMemory.h"
#include "core/infrastructure/Report.h"

#include <algorithm>
#include <cstring>

namespace quembral::platform::core::crypto::impl {

namespace {

// Bounds the local array in CopyNumbers, so count must not exceed it.
constexpr std::size_t kMaxNumbers = 8;

}  // namespace

void CopyNumbers(NumberCopy const* copies, std::size_t count, bool reverse, char const* source) {
  unsigned char* fresh[kMaxNumbers] = {};
  for (std::size_t i = 0; i < count; ++i) {
    // An empty number keeps a null entry, and its source is never read.
    if (copies[i].size == 0) continue;
    fresh[i] = static_cast<unsigned char*>(Allocate(copies[i].size));
    if (fresh[i] == nullptr) {
      // The copies made so far may hold private numbers: wiped like any other.
      for (std::size_t j = 0; j < i; ++j) ReleaseWiped(fresh[j], copies[j].size);
      ZNK_THROW_AT(MemoryException, L"Memory allocation failed", "init", source, copies[i].line);
    }
    std::memcpy(fresh[i], copies[i].source, copies[i].size);
  }
  for (std::size_t i = 0; i < count; ++i) {
    // No allocation is left to fail here, so the fields change together or not at all.
    ReleaseNumber(*copies[i].field, copies[i].oldSize);
    if (reverse) ReverseNumber(fresh[i], copies[i].size);
    *copies[i].field = fresh[i];
  }
}

void ReverseNumber(unsigned char* p, std::size_t size) {
  if (p != nullptr) std::reverse(p, p + size);
}

void ReleaseNumber(unsigned char*& field, std::size_t size) {
  ReleaseWiped(field, size);
  field = nullptr;
}

}  // namespace quembral::platform::core::crypto::impl
