/*
 * Compares ChecksumCRC32 with fixed check values and with zlib's crc32, which acts as the
 * independent reference. The first tests feed the accumulator whole, shifted, split and byte by
 * byte, and expect the same value however the data was cut. The later ones look at the lookup
 * tables in three forms: the constant table, the one generated at run time, and the header text
 * printed from it. The expected table entries and the expected text are rebuilt from zlib's
 * answers.
 */
#include <znk/checksum/ChecksumCRC32.h>

#include "core/infrastructure/CrcTables.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using quembral::platform::core::checksum::ChecksumCRC32;
namespace cs = quembral::platform::core::checksum;

namespace {

// Starts a new accumulator per call, so results do not depend on earlier ones. The const_cast is
// there because update takes a pointer to non-const bytes.
unsigned int Crc(std::string const& s) {
  ChecksumCRC32 c;
  c.update(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())), 0,
           static_cast<unsigned int>(s.size()));
  return c.getChecksum();
}

unsigned int ZlibCrc(unsigned char const* p, std::size_t n) {
  return static_cast<unsigned int>(crc32(0L, p, static_cast<uInt>(n)));
}

// A fixed seed gives the same bytes in each run, so a reported length or split can be reproduced.
// The low 8 bits of each generated number are kept.
std::vector<unsigned char> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(gen());
  return v;
}

}  // namespace

TEST(ChecksumCRC32, PublishedCheckValues) {
  struct Case {
    char const* text;
    unsigned int crc;
  } const cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (auto const& c : cases) EXPECT_EQ(Crc(c.text), c.crc) << c.text;
}

TEST(ChecksumCRC32, NewAndResetAccumulatorsAreZero) {
  ChecksumCRC32 c;
  EXPECT_EQ(c.getChecksum(), 0u);
  c.update(static_cast<unsigned char>('x'));
  EXPECT_NE(c.getChecksum(), 0u);
  c.reset();
  EXPECT_EQ(c.getChecksum(), 0u);
  auto* heap = new ChecksumCRC32;  // pooled class-specific allocation
  EXPECT_EQ(heap->getChecksum(), 0u);
  delete heap;
}

TEST(ChecksumCRC32, NullDataOrZeroLengthChangesNothing) {
  unsigned char data[4] = {1, 2, 3, 4};
  ChecksumCRC32 c;
  c.update(data, 0, 4);
  unsigned int before = c.getChecksum();
  // A null pointer is ignored even with a length of 100; the running value must stay as it was.
  c.update(nullptr, 0, 100);
  c.update(nullptr, 12345, 0);
  c.update(data, 3, 0);
  // With zero length the offset must not matter, not even the largest one.
  c.update(data, 0xFFFFFFFFu, 0);
  EXPECT_EQ(c.getChecksum(), before);
}

TEST(ChecksumCRC32, OffsetSkipsTheLeadingBytes) {
  std::string const text = "XXXXXXX123456789";
  ChecksumCRC32 c;
  // Skips the seven X characters and reads the nine digits, so the result is the published value
  // for "123456789".
  c.update(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), 7, 9);
  EXPECT_EQ(c.getChecksum(), 0xCBF43926u);
}

TEST(ChecksumCRC32, MatchesZlibOverLengthsAndAlignments) {
  // The 16 extra bytes leave room for the shifted starts: the furthest read ends at 15 + 5000 =
  // 5015 of 5016 bytes.
  auto const data = RandomBytes(5000 + 16, 1);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {511u, 512u, 513u, 1023u, 4096u, 4999u, 5000u}) lengths.push_back(n);
  for (unsigned offset = 0; offset < 16; ++offset) {
    for (std::size_t n : lengths) {
      ChecksumCRC32 c;
      c.update(const_cast<unsigned char*>(data.data()), offset, static_cast<unsigned int>(n));
      ASSERT_EQ(c.getChecksum(), ZlibCrc(data.data() + offset, n)) << "offset " << offset << " length " << n;
    }
  }
}

TEST(ChecksumCRC32, SplitsAndSingleBytesGiveTheWholeValue) {
  auto data = RandomBytes(3000, 2);
  unsigned int const whole = ZlibCrc(data.data(), data.size());
  // The sizes lie on and around 8, 16 and 64, so that pieces begin and end at many different
  // places in the data.
  for (std::size_t piece : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 15u, 16u, 63u, 64u, 65u, 100u, 1000u}) {
    ChecksumCRC32 c;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      // The last piece may be short: with pieces of 7, 428 of them cover 2996 bytes and 4 remain.
      std::size_t n = std::min(piece, data.size() - at);
      c.update(data.data(), static_cast<unsigned int>(at), static_cast<unsigned int>(n));
      // Reading the checksum must not end the accumulation: after each piece it equals the CRC of
      // all bytes so far, and the next update carries on from there.
      ASSERT_EQ(c.getChecksum(), ZlibCrc(data.data(), at + n)) << "piece " << piece << " at " << at;
    }
    EXPECT_EQ(c.getChecksum(), whole) << "piece " << piece;
  }
  std::mt19937 gen(3);
  for (int round = 0; round < 200; ++round) {
    // Ranges from 0 to 3000 inclusive, so either half may be empty.
    std::size_t split = gen() % (data.size() + 1);
    ChecksumCRC32 c;
    c.update(data.data(), 0, static_cast<unsigned int>(split));
    c.update(data.data(), static_cast<unsigned int>(split), static_cast<unsigned int>(data.size() - split));
    ASSERT_EQ(c.getChecksum(), whole) << "split " << split;
  }
  ChecksumCRC32 bytes;
  for (unsigned char b : data) bytes.update(b);
  EXPECT_EQ(bytes.getChecksum(), whole);
}

TEST(ChecksumCRC32, LargeBufferMatchesZlib) {
  auto data = RandomBytes((1u << 20) + 37, 4);
  ChecksumCRC32 c;
  c.update(data.data(), 5, static_cast<unsigned int>(data.size() - 5));
  EXPECT_EQ(c.getChecksum(), ZlibCrc(data.data() + 5, data.size() - 5));
}

TEST(ChecksumCRC32, TablesHoldTheKnownEntries) {
  auto const& t = cs::crc_table.entry;
  EXPECT_EQ(t[0][1], 0x77073096ul);
  // Index 128 is a single bit that seven shifts bring down to 1; the eighth shifts it out and
  // leaves the bit-reversed CRC-32 polynomial itself.
  EXPECT_EQ(t[0][128], 0xEDB88320ul);
  EXPECT_EQ(t[0][255], 0x2D02EF8Dul);
  EXPECT_EQ(t[1][1], 0x191B3141ul);
  EXPECT_EQ(t[7][1], 0xCCAA009Eul);
  EXPECT_EQ(t[7][255], 0x264B06E6ul);
  z_crc_t const* zt = get_crc_table();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[0][i], static_cast<unsigned long>(zt[i])) << i;
  // Entry i of table k is the bare register after byte i and k zero bytes.
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < 256; ++i) {
      unsigned char bytes[8] = {static_cast<unsigned char>(i)};
      // zlib inverts the register on the way in and out. Starting from all ones therefore gives a
      // register of zero, and the outer inversion undoes the final one. The mask is needed where
      // unsigned long has 64 bits, because the inversion also sets the upper half.
      unsigned long bare = ~crc32(0xFFFFFFFFul, bytes, static_cast<uInt>(k + 1)) & 0xFFFFFFFFul;
      ASSERT_EQ(t[k][i], bare) << k << " " << i;
    }
  }
}

TEST(ChecksumCRC32, GeneratedTableEqualsTheConstantOne) {
  static cs::CrcTables const zero{};
  // Zero at load: looked at in a fresh process, whatever ran here before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In this style the child starts the program anew and runs this test up to here, so the check
  // must stand before crcGenerateTable. The exit code carries the result of the comparison back.
  EXPECT_EXIT(_exit(std::memcmp(&cs::g_CrcTable, &zero, sizeof zero) == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
  ChecksumCRC32::crcGenerateTable();
  EXPECT_EQ(std::memcmp(&cs::g_CrcTable, &cs::crc_table, sizeof zero), 0);
}

namespace {

// The process id keeps test programs that run at the same time from sharing a file.
std::string TempPath(char const* name) {
  return std::string(::testing::TempDir()) + name + std::to_string(::getpid());
}

std::string ReadFile(std::string const& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(ChecksumCRC32, PrintedHeaderHasTheLayoutAndValues) {
  std::string path = TempPath("crc32_h_");
  ASSERT_TRUE(ChecksumCRC32::printTable(path.data()));
  std::string text = ReadFile(path);
  // Removed before the checks, so a failed assertion leaves no file behind.
  std::remove(path.c_str());

  std::string const head =
      "/* crc32.h -- tables for rapid CRC calculation\n"
      " * Generated automatically by CrcGenerateTable()\n */\n\n"
      "const unsigned long crc_table[CRC_NUM_TABLES][256] =\n{\n  {\n"
      "    0x00000000UL, 0x77073096UL, 0xee0e612cUL, 0x990951baUL, 0x076dc419UL,\n";
  ASSERT_EQ(text.compare(0, head.size(), head), 0) << text.substr(0, 400);
  // Guards the subtraction below, which would wrap around on a shorter text.
  ASSERT_GE(text.size(), 7u);
  EXPECT_EQ(text.substr(text.size() - 7), "  }\n};\n");

  // The whole text, rebuilt from zlib's answers: eight blocks of 52 lines.
  std::ostringstream want;
  // Keeps the head up to and including the first opening brace of a block (4 characters with its
  // newline); the numbers after it are produced again by the loop.
  want << head.substr(0, head.find("  {\n") + 4);
  for (int k = 0; k < 8; ++k) {
    if (k > 0) want << "  },\n  {\n";
    for (int i = 0; i < 256; ++i) {
      unsigned char bytes[8] = {static_cast<unsigned char>(i)};
      unsigned long bare = ~crc32(0xFFFFFFFFul, bytes, static_cast<uInt>(k + 1)) & 0xFFFFFFFFul;
      if (i % 5 == 0) want << "    ";
      // The hex base and the fill character persist in the stream, but the width applies to one
      // value and must be set each time.
      want << "0x" << std::hex << std::setw(8) << std::setfill('0') << bare << "UL";
      // Index 255 is tested first, as the last value takes no comma. 256 values at five per line
      // give 51 full lines and one line with a single value, hence 52.
      want << (i == 255 ? "\n" : i % 5 == 4 ? ",\n" : ", ");
    }
  }
  want << "  }\n};\n";
  EXPECT_EQ(text, want.str());
  // Seven lines up to the first row, 416 rows, two lines at each of the seven block seams and two
  // at the end: 439.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7 + 8 * 52 + 7 * 2 + 2);
}

TEST(ChecksumCRC32, PrintTableToAnUnopenablePathWritesNothing) {
  // The parent directory is never created, so the file cannot be opened.
  std::string path = TempPath("no_such_dir_") + "/crc32.h";
  EXPECT_FALSE(ChecksumCRC32::printTable(path.data()));
  EXPECT_FALSE(ChecksumCRC32::write_table(nullptr, cs::crc_table.entry[0]));
}
