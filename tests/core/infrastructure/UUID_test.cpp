/*
 * Checks the UUID holder and its implementation class against texts and Base64 worked out in
 * Python, and against the clock and rand() that new values are drawn from. A holder starts empty
 * and generates a value when one is first asked for; it can also be given 16 raw bytes or a text.
 * The tests lean on one byte order throughout: the first three groups of the text print their
 * bytes reversed, while comparison runs from byte 0 upwards. Tests that call srand() change the
 * process-wide generator, so they set the seed themselves right before the numbers they rely on.
 */
#include <znk/uuid/ZNKUUID.h>

#include "core/infrastructure/UUIDImpl.h"
#include "core/platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace qc = quembral::platform::core;
using qc::ZNKUUID;
using qc::ZNKUUIDImpl_ANSI;

namespace {

// Value bytes, their text form (Python's uuid.UUID(bytes_le=...).upper())
// and their Base64 form (Python's base64).
struct Forms {
  // Exactly 16 bytes are meant, and zeros among them are data, so string functions cannot measure
  // this field.
  char const* bytes;
  // Groups print bytes 3 to 0, then 5 and 4, then 7 and 6, then 8 to 15 in order: bytes 00 01 02
  // 03 04 05 06 07 print as 03020100-0504-0706.
  char const* text;
  char const* base64;
};
Forms const kForms[] = {
      {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", "00000000-0000-0000-0000-000000000000", "AAAAAAAAAAAAAAAAAAAAAA=="},
      {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "/////////////////////w=="},
      {"\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", "03020100-0504-0706-0809-0A0B0C0D0E0F", "AAECAwQFBgcICQoLDA0ODw=="},
      {"\x19\x98\xb6\x57\x82\x97\x3c\xb9\x5c\xfe\xbc\x9b\xaa\xc4\x91\xeb", "57B69819-9782-B93C-5CFE-BC9BAAC491EB", "GZi2V4KXPLlc/rybqsSR6w=="},
      {"\x65\x31\xfd\x87\x2c\x51\xf0\xcc\x0e\x06\x5a\xfe\xb6\xf7\x47\x49", "87FD3165-512C-CCF0-0E06-5AFEB6F74749", "ZTH9hyxR8MwOBlr+tvdHSQ=="},
      {"\x8d\x88\xf3\xd9\x30\xdb\x0f\x3c\x56\x58\x53\x8e\xef\xf5\x88\x49", "D9F3888D-DB30-3C0F-5658-538EEFF58849", "jYjz2TDbDzxWWFOO7/WISQ=="},
      {"\x2f\x26\xff\x80\xa7\x31\xdb\x6d\x54\xad\x18\xdb\x76\xee\x1c\xc5", "80FF262F-31A7-6DDB-54AD-18DB76EE1CC5", "Lyb/gKcx221UrRjbdu4cxQ=="},
      {"\xf9\xef\x65\xc0\xd9\x4c\x80\x99\xe0\xdc\xba\x36\x4c\x6b\xf1\x05", "C065EFF9-4CD9-9980-E0DC-BA364C6BF105", "+e9lwNlMgJng3Lo2TGvxBQ=="},
};

// Clock ticks and four rand() results, and the text form of the laid-out
// value, computed in Python from the 64-bit word formula.
struct LayoutCase {
  std::uint64_t t;
  int r1, r2, r3, r4;
  char const* text;
};
// In these rows bytes 4-7 hold the low 32 bits of t, bytes 2-3 the next 16, and byte 0 with the
// low half of byte 1 the 12 above. Bytes 8-9 come from the low half of r1, with the top two bits
// of byte 9 forced to 10. The last six bytes OR overlapping numbers: r4 covers bytes 10-13, r3
// bytes 12-15, and the low half of r2 bytes 14-15. In the second row byte 12 is 0x0D | 0x7E =
// 0x7F.
LayoutCase const kLayouts[] = {
      {0x0000123456789abcull, 0x1234abcd, 0x11112222, 0x33334444, 0x55556666, "12341000-9ABC-5678-CDAB-666655553333"},
      {0xddab0b7814597f05ull, 0x41dbea87, 0x4532d3d7, 0x57b3007e, 0x240d4a3a, "0B781DAB-7F05-1459-87AA-3A4A7F24F7D7"},
      {0xc260b3be41ed2974ull, 0x7ae4c37f, 0x02ce9eb4, 0x64462a54, 0x3c76e43d, "B3BE1260-2974-41ED-7F83-3DE4763EF6FE"},
      {0x6d6e9647c2ec4de3ull, 0x77ff9631, 0x35ad240b, 0x6793e11b, 0x1cf554f5, "96471D6E-4DE3-C2EC-3196-F554FFFD9B67"},
      {0x97871368bd699f08ull, 0x1810d96f, 0x2f9b69c8, 0x2cb7bafb, 0x0c458847, "13681787-9F08-BD69-6F99-4788FFBEFF6D"},
      {0xc867747feb1838ffull, 0x74f3d865, 0x7683dc75, 0x4c63e5c2, 0x1769a55b, "747F1867-38FF-EB18-6598-5BA5EBF777DC"},
      {0x0452f04b16ae5ec6ull, 0x108ddffb, 0x5f7dd40b, 0x03fdc238, 0x05a1b735, "F04B1452-5EC6-16AE-FB9F-35B7B9C7FFD7"},
      {0xffffffffffffffffull, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, "FFFF1FFF-FFFF-FFFF-FFBF-FFFFFFFFFFFF"},
      {0x0000000000000000ull, 0x00000000, 0x00000000, 0x00000000, 0x00000000, "00001000-0000-0000-0080-000000000000"},
};

// Makes a holder of 16 given bytes; the true argument marks them as raw bytes, where false would
// have them parsed as text. The check is an EXPECT because ASSERT macros cannot be used in a
// function that returns a value.
ZNKUUID Holding(char const* bytes) {
  ZNKUUID id;
  EXPECT_TRUE(id.uuid(bytes, true));
  return id;
}

}  // namespace

TEST(ZNKUUID, TextAndBase64FormsMatchPython) {
  for (auto const& f : kForms) {
    ZNKUUID id = Holding(f.bytes);
    EXPECT_STREQ(id.uuid(false), f.text);
    EXPECT_STREQ(id.uuid(true), f.base64);
    // The two forms are asked for in turn, so that one left over from the previous call would show
    // up.
    EXPECT_STREQ(id.uuid(false), f.text) << "text after Base64";
    EXPECT_EQ(std::strlen(id.uuid(true)), 24u) << "Base64 after text";
    // The caller owns the returned array and frees it with delete[], as with ToBytes below.
    std::unique_ptr<char[]> text(ZNKUUID::ToString(f.bytes));
    EXPECT_STREQ(text.get(), f.text);
    // The text fills 0 to 35 and its terminator sits at 36; the rest of the 64 bytes must be zero
    // too.
    for (int i = 37; i < 64; ++i) ASSERT_EQ(text[i], 0) << "zero-filled";
    std::unique_ptr<char[]> bytes(ZNKUUID::ToBytes(f.text));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes.get(), f.bytes, 16), 0) << f.text;
    // Parsing takes lower-case digits, while printing gives upper-case ones.
    std::string lower = f.text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::unique_ptr<char[]> fromLower(ZNKUUID::ToBytes(lower.c_str()));
    ASSERT_NE(fromLower, nullptr);
    EXPECT_EQ(std::memcmp(fromLower.get(), f.bytes, 16), 0) << lower;
    ZNKUUID parsed;
    ASSERT_TRUE(parsed.uuid(lower.c_str(), false));
    EXPECT_STREQ(parsed.uuid(false), f.text);
  }
}

TEST(ZNKUUID, LayoutOfAGeneratedValueMatchesPython) {
  for (auto const& c : kLayouts) {
    unsigned char value[16];
    ZNKUUIDImpl_ANSI::Layout(c.t, c.r1, c.r2, c.r3, c.r4, value);
    char text[40];
    ZNKUUIDImpl_ANSI::Format(value, text);
    EXPECT_STREQ(text, c.text);
  }
  // These bytes are the first row of kLayouts written out, which ties the layout to the text and
  // Base64 forms.
  ZNKUUID worked = Holding("\x00\x10\x34\x12\xbc\x9a\x78\x56\xcd\xab\x66\x66\x55\x55\x33\x33");
  EXPECT_STREQ(worked.uuid(false), "12341000-9ABC-5678-CDAB-666655553333");
  EXPECT_STREQ(worked.uuid(true), "ABA0EryaeFbNq2ZmVVUzMw==");
}

TEST(ZNKUUID, FirstUseDrawsFromTheClockAndReseedsRand) {
  // The two readings bracket the one taken while the empty holder generates its value.
  std::uint64_t before = qc::clock::AbsoluteTime();
  ZNKUUID id;
  std::string text = id.uuid(false);
  std::uint64_t after = qc::clock::AbsoluteTime();
  ASSERT_EQ(text.size(), 36u);
  // Bytes 3 and 2 print first, so text[4] is the high half of byte 1, and text[21] is the high
  // half of byte 9, whose top bits 10 allow only 8, 9, A or B.
  EXPECT_EQ(text[4], '1');
  EXPECT_NE(std::string("89AB").find(text[21]), std::string::npos) << text;

  // Bits 0-59 of the clock reading come back from bytes 0-7.
  unsigned char const* v = reinterpret_cast<unsigned char const*>(id.uuidBytes());
  std::uint64_t t = 0;
  for (int i = 0; i < 4; ++i) t |= static_cast<std::uint64_t>(v[4 + i]) << (8 * i);
  t |= static_cast<std::uint64_t>(v[2]) << 32 | static_cast<std::uint64_t>(v[3]) << 40 |
       static_cast<std::uint64_t>(v[0]) << 48 | static_cast<std::uint64_t>(v[1] & 0x0F) << 56;
  // The value keeps only 60 bits of the reading, so the bracket is cut to the same width before
  // comparing.
  std::uint64_t const mask = (1ull << 60) - 1;
  EXPECT_GE(t, before & mask);
  EXPECT_LE(t, after & mask);

  // The seed is the low 32 bits of a clock reading taken just before t: find
  // it, and the four rand() results it gives must rebuild the value.
  bool found = false;
  for (std::uint64_t seed = before; seed <= t && !found; ++seed) {
    std::srand(static_cast<unsigned>(seed & 0xFFFFFFFFu));
    // Initialisers in one declaration run from left to right, which fixes the order of the draws;
    // as arguments of a single call their order would be unspecified.
    int r1 = std::rand(), r2 = std::rand(), r3 = std::rand(), r4 = std::rand();
    unsigned char expected[16];
    ZNKUUIDImpl_ANSI::Layout(t, r1, r2, r3, r4, expected);
    // Only bytes 8-15 depend on the random numbers. Bytes 0-7 are rebuilt from t and would match
    // for any seed.
    found = std::memcmp(expected + 8, v + 8, 8) == 0;
  }
  EXPECT_TRUE(found) << "rand() was not reseeded from the clock";

  // Clones and later values do not reseed: the generator runs on.
  std::srand(77);
  int first = std::rand();
  std::srand(77);
  ZNKUUID copy(id);
  copy.uuid(false);
  // Getting the first number of seed 77 here shows that copying and printing a held value neither
  // drew a number nor reseeded.
  EXPECT_EQ(std::rand(), first);
}

TEST(ZNKUUID, ValidAcceptsOnlyTheTextForm) {
  char const* good = "12341000-9ABC-5678-CDAB-666655553333";
  EXPECT_TRUE(ZNKUUID::Valid(good));
  EXPECT_TRUE(ZNKUUID::Valid("12341000-9abc-5678-CdAb-666655553333"));
  // Besides wrong lengths the list has texts of the right length with a dash moved by one place,
  // and a 0x prefix that a general hexadecimal number parser would accept.
  std::string const bad[] = {
      std::string(good, 35),
      std::string(good) + "3",
      "1234100-09ABC-5678-CDAB-666655553333",
      "123410000-9ABC-5678-CDAB-66665555333",
      "12341000-9ABC-5678-CDAB-66665555333G",
      "12341000-9ABC-5678-CDAB+666655553333",
      "0x341000-9ABC-5678-CDAB-666655553333",
      "",
  };
  for (auto const& text : bad) {
    EXPECT_FALSE(ZNKUUID::Valid(text.c_str())) << text;
    EXPECT_EQ(ZNKUUID::ToBytes(text.c_str()), nullptr) << text;
  }
  // A blank, a sign or a NUL in any one position.
  for (int i = 0; i < 36; ++i) {
    for (char c : {' ', '+', '-', 'G', '\t'}) {
      std::string text = good;
      // A dash put where one already stands leaves the text valid, so that case is skipped.
      if (text[i] == c) continue;
      text[i] = c;
      EXPECT_FALSE(ZNKUUID::Valid(text.c_str())) << text;
    }
    std::string cut = good;
    // The string object keeps its size of 36, but through c_str() the text now ends after i
    // characters.
    cut[i] = 0;
    EXPECT_FALSE(ZNKUUID::Valid(cut.c_str())) << i;
  }
  EXPECT_FALSE(ZNKUUID::Valid(nullptr));
  EXPECT_EQ(ZNKUUID::ToBytes(nullptr), nullptr);
  EXPECT_EQ(ZNKUUID::ToString(nullptr), nullptr);
}

TEST(ZNKUUID, FormsAgreeWithEachOther) {
  ZNKUUID id;
  std::string text = id.uuid(false);
  // Printing the text above made the empty holder generate its value, so uuidBytes() answers the
  // bytes of that same value.
  std::unique_ptr<char[]> fromBytes(ZNKUUID::ToString(id.uuidBytes()));
  EXPECT_EQ(text, fromBytes.get());
  std::unique_ptr<char[]> bytes(ZNKUUID::ToBytes(text.c_str()));
  EXPECT_EQ(std::memcmp(bytes.get(), id.uuidBytes(), 16), 0);
  EXPECT_EQ(std::strlen(id.uuid(true)), 24u);
  EXPECT_EQ(std::strlen(id.uuid(false)), 36u);
}

TEST(ZNKUUID, SteppingCountsWithoutWrapping) {
  // A step raises byte 3 until it is 0xFF, then byte 2, byte 1 and byte 0 in turn. A full byte
  // stays at 0xFF instead of going back to zero, so 34 FF becomes 35 FF.
  struct Case {
    char const* before;
    char const* after;  // text forms: byte 3 prints first
  } const cases[] = {
      {"\x00\x10\x34\xfe\x00\x00\x00\x00\x80\x80\x00\x00\x00\x00\x00\x00",
       "FF341000-0000-0000-8080-000000000000"},
      {"\x00\x10\x34\xff\x00\x00\x00\x00\x80\x80\x00\x00\x00\x00\x00\x00",
       "FF351000-0000-0000-8080-000000000000"},
      {"\x00\x10\xff\xff\x00\x00\x00\x00\x80\x80\x00\x00\x00\x00\x00\x00",
       "FFFF1100-0000-0000-8080-000000000000"},
      {"\xfc\xff\xff\xff\x00\x00\x00\x00\x80\x80\x00\x00\x00\x00\x00\x00",
       "FFFFFFFD-0000-0000-8080-000000000000"},
      {"\xfd\xff\xff\xff\x00\x00\x00\x00\x80\x80\x00\x00\x00\x00\x00\x00",
       "FFFFFFFE-0000-0000-8080-000000000000"},
  };
  for (auto const& c : cases) {
    ZNKUUID id = Holding(c.before);
    ZNKUUID old(id);
    EXPECT_STREQ(id.next(false), c.after);
    // A step raises one byte and lowers none, so the new value sorts after the old one.
    EXPECT_TRUE(old < id);
    EXPECT_STREQ(old.uuid(false), ZNKUUID(Holding(c.before)).uuid(false)) << "a copy keeps the old value";
  }
  // Byte 0 stops at 254: the following step draws a fresh value.
  ZNKUUID id = Holding("\xfe\xff\xff\xff\x00\x00\x00\x00\x80\x80\x00\x00\x00\x00\x00\x00");
  // With bytes 1 to 3 full and byte 0 at its limit there is nothing left to raise. The fresh value
  // shows the '1' at text[4], where the old one had 'F'.
  std::string fresh = id.next(false);
  EXPECT_NE(fresh.substr(0, 8), "FFFFFFFE");
  EXPECT_EQ(fresh[4], '1');
  // Stepping twice from byte 3 = 0xFE: byte 3 sticks at 0xFF, byte 2 counts.
  ZNKUUID twice = Holding("\x00\x10\x34\xfe\x00\x00\x00\x00\x80\x80\x00\x00\x00\x00\x00\x00");
  twice.next(false);
  EXPECT_STREQ(twice.next(false), "FF351000-0000-0000-8080-000000000000");
  // next() answers a holder of the stepped value.
  ZNKUUID base = Holding("\x00\x10\x34\x12\x00\x00\x00\x00\x80\x80\x00\x00\x00\x00\x00\x00");
  // The step changes base itself as well, so both holders end up equal.
  ZNKUUID stepped = base.next();
  EXPECT_STREQ(stepped.uuid(false), "13341000-0000-0000-8080-000000000000");
  EXPECT_TRUE(stepped == base);
  // On an empty holder the first result is already stepped once.
  ZNKUUID empty;
  std::string first = empty.next(false);
  EXPECT_EQ(first[4], '1');
  EXPECT_STREQ(empty.next(true), empty.uuid(true));
}

TEST(ZNKUUID, EmptyHoldersCompareAndCopy) {
  ZNKUUID a, b;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  ZNKUUID c = Holding("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00");
  // An empty holder sorts below even the all-zero value and is not equal to it. Comparing does not
  // make a generate its value: it is still empty when it is copied and assigned below.
  EXPECT_TRUE(a < c);
  EXPECT_FALSE(c < a);
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(a != c);
  ZNKUUID copyOfEmpty(a);
  EXPECT_TRUE(copyOfEmpty == a);
  c = a;  // assigning an empty holder empties
  EXPECT_TRUE(c == a);
  ZNKUUID d = Holding("\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00");
  ZNKUUID& self = d;
  // Assigning a holder to itself must keep its value; byte 0 is 1 and prints last in the first
  // group.
  d = self;
  EXPECT_STREQ(d.uuid(false), "00000001-0000-0000-0000-000000000000");

  // An invalid text leaves an empty holder empty; a later use generates.
  ZNKUUID e;
  EXPECT_FALSE(e.uuid("not a uuid", false));
  EXPECT_FALSE(e.uuid(nullptr, false));
  EXPECT_TRUE(e == a);
  EXPECT_EQ(e.uuid(false)[4], '1');
}

TEST(ZNKUUID, ComparesTheBytesAsUnsignedFromByteZero) {
  // Each row sorts above the one before. The pairs with 0x7F and 0x80 would swap if bytes were
  // compared as signed, and the row with 1 in byte 7 beats 0x80 in byte 8 because the lower index
  // decides first.
  char const* ordered[] = {
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01",
      "\x00\x00\x00\x00\x00\x00\x00\x00\x7f\x00\x00\x00\x00\x00\x00\x00",
      "\x00\x00\x00\x00\x00\x00\x00\x00\x80\x00\x00\x00\x00\x00\x00\x00",
      "\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00",
      "\x7f\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff",
      "\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
      "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff",
  };
  int const n = sizeof ordered / sizeof ordered[0];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Running through all ordered pairs checks both directions, and each value against a
      // separate holder of the same bytes.
      ZNKUUID a = Holding(ordered[i]), b = Holding(ordered[j]);
      EXPECT_EQ(a < b, i < j) << i << " " << j;
      EXPECT_EQ(a == b, i == j) << i << " " << j;
    }
  }
  ZNKUUIDImpl_ANSI impl;
  // Compared with a null pointer a value counts as greater, in line with empty holders sorting
  // first.
  EXPECT_EQ(impl.compare(nullptr), 1);
}
