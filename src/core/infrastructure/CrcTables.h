#pragma once

#include <cstddef>

// The CRC-32 lookup tables and the register-level kernels behind
// checksum::ChecksumCRC32. Internal: tests and the class itself use them.

namespace quembral::platform::core::checksum {

// Eight tables of 256 entries for slicing by 8. Entries are 64-bit words that
// hold 32-bit values, the shape the printed "crc32.h" text declares.
struct CrcTables {
  unsigned long entry[8][256];
};

// Table 0 bit by bit, then each entry of tables 1 to 7 from the entry 256
// places before it (the tables counted as one array of 2048 entries).
constexpr void FillCrcTables(CrcTables& t) {
  for (unsigned long i = 0; i < 256; ++i) {
    unsigned long r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? 0xEDB88320ul : 0ul);
    t.entry[0][i] = r;
  }
  for (unsigned n = 0; n < 7 * 256; ++n) {
    unsigned long prev = t.entry[n / 256][n % 256];
    t.entry[n / 256 + 1][n % 256] = t.entry[0][prev & 0xFF] ^ (prev >> 8);
  }
}

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  FillCrcTables(t);
  return t;
}

// Constant tables in read-only data; the checksum reads only these.
extern CrcTables const crc_table;
// Writable copy, zero until ChecksumCRC32::crcGenerateTable() fills it.
extern CrcTables g_CrcTable;

// Folds n bytes into the working register (the complement of a finished
// value) and answers the new register.
unsigned int Crc32Register(unsigned int reg, unsigned char const* p, std::size_t n);

// The processor's own means, where there are any: carry-less-multiply
// folding of whole 16-byte blocks on x86-64 (from 64 bytes on), the CRC32
// instructions on 64-bit Arm. Folds a leading part of the n bytes into reg
// and answers its length (0 when there is nothing to use).
std::size_t Crc32Hardware(unsigned int& reg, unsigned char const* p, std::size_t n);

}  // namespace quembral::platform::core::checksum
