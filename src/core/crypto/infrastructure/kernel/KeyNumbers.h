#pragma once

#include <array>
#include <cstddef>

// The byte-string numbers of the key and certificate records: copies made
// all or nothing, reversals, and wiped releases.

namespace quembral::platform::core::crypto::impl {

// One number an init copies: the record's field, the sizes of the buffer it
// holds and of the new copy, where the new bytes come from, and the line its
// allocation failure is reported at.
struct NumberCopy {
  unsigned char** field;
  std::size_t oldSize;
  std::size_t size;
  unsigned char const* source;
  unsigned int line;
};

// Copies every number into a new buffer (null for size 0) before anything
// of the record changes, so sources inside the record's own buffers read as
// they were. Then the old buffers are wiped and released, the new ones take
// their place, reversed when reverse is set. When an allocation fails the
// record is untouched: the failure is reported and thrown as MemoryException
// "Memory allocation failed" from "init" at source and the number's line.
void CopyNumbers(NumberCopy const* copies, std::size_t count, bool reverse, char const* source);

// Bytes of a number of the given bit length.
inline std::size_t NumberBytes(unsigned int bits) { return bits / 8; }

// Reverses size bytes in place; nothing for a null buffer.
void ReverseNumber(unsigned char* p, std::size_t size);

// Wipes and releases the buffer and nulls the field.
void ReleaseNumber(unsigned char*& field, std::size_t size);

// A number a record holds: its field and the bytes its buffer has.
struct HeldNumber {
  unsigned char** field;
  std::size_t size;
};

template <std::size_t N>
void ReverseNumbers(std::array<HeldNumber, N> const& numbers) {
  for (HeldNumber const& n : numbers) ReverseNumber(*n.field, n.size);
}

template <std::size_t N>
void ReleaseNumbers(std::array<HeldNumber, N> const& numbers) {
  for (HeldNumber const& n : numbers) ReleaseNumber(*n.field, n.size);
}

// big(bool) const of the key records: only the stored bytes and the mutable
// flag change, the buffers themselves stay.
template <typename Record>
bool BringToOrder(Record const& record, bool big) {
  if (big != record.bBig) {
    const_cast<Record&>(record)._swapEndian();
    record.bBig = big;
  }
  return true;
}

}  // namespace quembral::platform::core::crypto::impl
