/*
 * Computes CRC-32 over single bytes or buffers and prints the lookup tables as C source. The
 * stored value is the finished checksum, so an update complements it into the working register,
 * folds the data in and complements back; data can therefore arrive in pieces of any size. Buffers
 * go first to the processor's own means, then to table lookups for what is left. Printing reads a
 * separate writable table copy, which it fills beforehand.
 */
#include <znk/checksum/ChecksumCRC32.h>

#include "core/infrastructure/CrcTables.h"

#include <cstdint>
#include <cstring>
#include <mutex>

namespace quembral::platform::core::checksum {

constexpr CrcTables crc_table = MakeCrcTables();
CrcTables g_CrcTable;

namespace {

inline unsigned int ByteStep(unsigned int r, unsigned char b) {
  return static_cast<unsigned int>(crc_table.entry[0][(r ^ b) & 0xFF]) ^ (r >> 8);
}

inline std::uint32_t LoadLE32(unsigned char const* p) {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap32(w);
#endif
  return w;
}

// Slicing by 8: word reads aligned to 4 by a short byte prologue.
unsigned int SliceBy8(unsigned int r, unsigned char const* p, std::size_t n) {
  auto const& T = crc_table.entry;
  while (n > 0 && (reinterpret_cast<std::uintptr_t>(p) & 3) != 0) {
    r = ByteStep(r, *p++);
    --n;
  }
  while (n >= 8) {
    std::uint32_t w0 = LoadLE32(p) ^ r;
    std::uint32_t w1 = LoadLE32(p + 4);
    // The earliest byte has seven more behind it in this step, hence table 7; the last has none,
    // hence table 0. The register is 32 bits wide, so it mixes into the first word only.
    r = static_cast<unsigned int>(T[7][w0 & 0xFF] ^ T[6][(w0 >> 8) & 0xFF] ^ T[5][(w0 >> 16) & 0xFF] ^
                                  T[4][w0 >> 24] ^ T[3][w1 & 0xFF] ^ T[2][(w1 >> 8) & 0xFF] ^
                                  T[1][(w1 >> 16) & 0xFF] ^ T[0][w1 >> 24]);
    p += 8;
    n -= 8;
  }
  while (n-- > 0) r = ByteStep(r, *p++);
  return r;
}

}  // namespace

unsigned int Crc32Register(unsigned int reg, unsigned char const* p, std::size_t n) {
  std::size_t done = Crc32Hardware(reg, p, n);
  // Crc32Hardware has already updated reg through its reference, so this must stay a separate,
  // later statement. With carry-less multiplication, 100 bytes split into 96 folded there and 4
  // here.
  return SliceBy8(reg, p + done, n - done);
}

ChecksumCRC32::~ChecksumCRC32() {}

void ChecksumCRC32::update(unsigned char b) { _nValue = ~ByteStep(~_nValue, b); }

void ChecksumCRC32::update(unsigned char* data, unsigned int offset, unsigned int length) {
  if (data == nullptr || length == 0) return;
  _nValue = ~Crc32Register(~_nValue, data + offset, length);
}

void ChecksumCRC32::crcGenerateTable() {
  // Filled once: concurrent table prints would otherwise write the shared
  // copy while others read it.
  static std::once_flag filled;
  std::call_once(filled, [] { FillCrcTables(g_CrcTable); });
}

bool ChecksumCRC32::write_table(FILE* stream, unsigned long const* table) {
  if (stream == nullptr || table == nullptr) return false;
  for (int i = 0; i < 256; ++i) {
    char const* lead = (i % 5 == 0) ? "    " : "";
    // Five entries a row: i = 4 ends a line, while i = 255 starts the last row alone and takes no
    // comma.
    char const* trail = (i == 255) ? "\n" : (i % 5 == 4) ? ",\n" : ", ";
    if (std::fprintf(stream, "%s0x%08lxUL%s", lead, table[i], trail) < 0) return false;
  }
  return true;
}

bool ChecksumCRC32::printTable(char* path) {
  if (path == nullptr) return false;
  FILE* out = std::fopen(path, "we");  // "e": close-on-exec
  if (out == nullptr) return false;
  crcGenerateTable();
  bool ok = std::fputs("/* crc32.h -- tables for rapid CRC calculation\n"
                       " * Generated automatically by CrcGenerateTable()\n */\n\n"
                       "const unsigned long "
                       "crc_table[CRC_NUM_TABLES][256] =\n{\n  {\n",
                       out) >= 0;
  for (int k = 0; ok && k < 8; ++k) {
    if (k > 0) ok = std::fputs("  },\n  {\n", out) >= 0;
    ok = ok && write_table(out, g_CrcTable.entry[k]);
  }
  ok = ok && std::fputs("  }\n};\n", out) >= 0;
  // Closing comes first so that the stream is released even after a failed write, and buffered
  // output that fails to flush still yields false.
  return (std::fclose(out) == 0) && ok;
}

}  // namespace quembral::platform::core::checksum
