// The legacy string's static codecs and UTF-8 readers, against known answers
// and against glibc iconv and OpenSSL's Base64 as independent oracles.
#include <znk/string/String.h>
#include <znk/string/StringAlgorithm.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LegacyStringTestSupport.h"
#include "../../infrastructure/ExactCopy.h"
#include "../../infrastructure/IconvOracle.h"

using quembral::platform::core::string::StringAlgorithm;
using quembral::platform::core::ZNKCore::String;
using legacy_test::expectThrow;
using legacy_test::thrown;

namespace {

using Bytes = std::string;

using znk_test::exact;

// The buffer has one byte more than the capacity passed on, so out[n] can be read even if n
// reached the capacity. The 0x55 fill means that a zero found there was written by the encoder.
// Source lengths are in bytes, hence size() * 4 for four-byte wide units.
Bytes encode8(std::wstring const& w, unsigned long capacity) {
  std::vector<char> out(capacity + 1, '\x55');
  unsigned long n = String::EncodeUTF8(w.data(), w.size() * 4, out.data(), capacity);
  EXPECT_EQ(out[n], 0);
  return Bytes(out.data(), n);
}

// Capacity and result are byte counts, while the buffer is counted in wide units, so n / 4 is the
// index of the terminator. The two spare units keep that index inside the buffer when the capacity
// is small or not a multiple of four.
std::wstring decode32(Bytes const& b, unsigned long capacity) {
  auto src = exact(b.data(), b.size());
  std::vector<wchar_t> out(capacity / 4 + 2, 0x55);
  unsigned long n = String::DecodeUTF8(src.get(), b.size(), out.data(), capacity);
  EXPECT_EQ(out[n / 4], 0);
  return std::wstring(out.data(), n / 4);
}

TEST(LegacyStringCodecs, WideEncodeUTF8) {
  EXPECT_EQ(encode8(L"\u00E9", 3), "\xC3\xA9");
  EXPECT_EQ(encode8(L"\u20AC", 4), "\xE2\x82\xAC");
  // A five-byte form carries 2 + 4 * 6 = 26 bits, so 1 << 26 is the first value that needs six
  // bytes. 0x7FFFFFFF fills all 31 bits of the six-byte form. Capacity 7 is those six bytes plus
  // the terminator.
  EXPECT_EQ(encode8(std::wstring(1, wchar_t(1 << 26)), 7), "\xFC\x84\x80\x80\x80\x80");
  EXPECT_EQ(encode8(std::wstring(1, wchar_t(0x7FFFFFFF)), 7), "\xFD\xBF\xBF\xBF\xBF\xBF");
  // A null destination with capacity 0 asks for the size alone, and the answer leaves out the
  // terminator: 3 for the euro sign, although writing it takes a capacity of 4.
  EXPECT_EQ(String::EncodeUTF8(L"\u20AC", 4, nullptr, 0), 3u);
  // A zero unit ends the text even when the byte count goes on, so these twelve bytes encode to
  // the single byte for A.
  wchar_t const stop[] = {L'A', 0, L'B'};
  EXPECT_EQ(String::EncodeUTF8(stop, sizeof stop, nullptr, 0), 1u);
  // The encoded size alone leaves no room for the terminator.
  char small[8];
  // One unit for each encoded length from one byte to six, with the line number its exception must
  // carry. 0x20AC measures 3 bytes, so capacities 0 to 3 must all fail with 1428. A change that
  // moves the throwing statements or their reported numbers has to update this table.
  struct {
    wchar_t unit;
    unsigned line;
  } const sizes[] = {{L'a', 1455}, {0xE9, 1442}, {0x20AC, 1428}, {0x1F600, 1410}, {0x200000, 1394}, {1 << 26, 1377}};
  for (auto const& c : sizes) {
    unsigned long size = String::EncodeUTF8(&c.unit, 4, nullptr, 0);
    expectThrow(thrown([&] { String::EncodeUTF8(&c.unit, 4, small, size); }), L"Buffer too small", "EncodeUTF8",
                c.line);
    // Capacities that wrapped the bound test fail too.
    for (unsigned long capacity = 0; capacity < size; ++capacity)
      EXPECT_EQ(thrown([&] { String::EncodeUTF8(&c.unit, 4, small, capacity); }).line, c.line);
  }
  // Even an empty text writes a terminator, so a real buffer of capacity 0 is refused, whereas a
  // null destination with the same capacity just measures. Capacity 1 is enough, as the encode8
  // call on the empty text shows.
  expectThrow(thrown([&] { String::EncodeUTF8(L"", 0, small, 0); }), L"Buffer too small", "EncodeUTF8", 1455);
  // A roomy destination writes what an exact one does; a refused unit after a zero unit is never reached.
  wchar_t const afterZero[] = {L'A', L'\u00E9', 0, static_cast<wchar_t>(0x80000000u)};
  char roomy[64];
  // The last unit, 0x80000000, is refused when it is encoded by itself below. Getting 3 here (one
  // byte for A, two for the accented letter) without an exception therefore shows that the zero
  // unit stopped the loop first.
  EXPECT_EQ(String::EncodeUTF8(afterZero, sizeof afterZero, roomy, sizeof roomy), 3u);
  EXPECT_EQ(Bytes(roomy), "A\xC3\xA9");
  EXPECT_EQ(encode8(L"", 1), "");
  wchar_t const surrogate = static_cast<wchar_t>(0xD8000000u), invalid = static_cast<wchar_t>(0x80000000u);
  // This call merely measures, and still throws: units are checked whether or not there is a
  // destination.
  expectThrow(thrown([&] { String::EncodeUTF8(&surrogate, 4, nullptr, 0); }),
              L"Unicode surrogate pairs not yet supported", "EncodeUTF8", 1367);
  expectThrow(thrown([&] { String::EncodeUTF8(&invalid, 4, small, 8); }), L"Not a valid Unicode string",
              "EncodeUTF8", 1371);
}

TEST(LegacyStringCodecs, ShortEncodeUTF8WritesSurrogatesOneByOne) {
  unsigned short const pair[] = {0xD83D, 0xDE00};
  char out[8];
  // Each half becomes a three-byte sequence of its own: 0xD83D splits into the bits 1101, 100000
  // and 111101, which gives ED A0 BD. Two halves make 6 bytes, not the 4 of a joined code point,
  // and the terminator raises the least capacity to 7.
  EXPECT_EQ(String::EncodeUTF8(pair, 4, out, 7), 6u);
  EXPECT_EQ(Bytes(out, 6), "\xED\xA0\xBD\xED\xB8\x80");
  expectThrow(thrown([&] { String::EncodeUTF8(pair, 4, out, 6); }), L"Buffer too small", "EncodeUTF8", 1302);
  unsigned short const e9 = 0xE9;
  expectThrow(thrown([&] { String::EncodeUTF8(&e9, 2, out, 2); }), L"Buffer too small", "EncodeUTF8", 1289);
}

TEST(LegacyStringCodecs, WideDecodeUTF8) {
  EXPECT_EQ(decode32("\xF0\x9F\x98\x80", 8), L"\U0001F600");
  EXPECT_EQ(decode32("A\xF0\x9F\x98\x80" "B", 16), L"A\U0001F600B");
  EXPECT_EQ(decode32("ab", 12), L"ab");
  // Two units and a terminator take 12 bytes, so 11 is one byte short.
  expectThrow(thrown([&] { decode32("ab", 11); }), L"Buffer too small.", "DecodeUTF8", 1588);
  // Small capacities wrapped the bound test; an empty input needs room for the terminator.
  for (unsigned long capacity = 0; capacity < 8; ++capacity)
    expectThrow(thrown([&] { decode32("a", capacity); }), L"Buffer too small.", "DecodeUTF8", 1588);
  EXPECT_EQ(decode32("", 4), L"");
  wchar_t unit;
  expectThrow(thrown([&] { String::DecodeUTF8("", 0, &unit, 3); }), L"Buffer too small.", "DecodeUTF8", 1588);
  // Five- and six-byte forms, a zero byte, an overlong pair and cut sequences.
  EXPECT_EQ(decode32("\xF8\x88\x80\x80\x80", 8), std::wstring(1, wchar_t(0x200000)));
  EXPECT_EQ(decode32("\xFC\x84\x80\x80\x80\x80", 8), std::wstring(1, wchar_t(1 << 26)));
  EXPECT_EQ(decode32("\xFE\x80\x80\x80\x80\x80", 8), std::wstring(1, static_cast<wchar_t>(0x80000000u)));
  EXPECT_EQ(decode32(Bytes("a\0b", 3), 16), std::wstring(L"a\0b", 3));
  // An overlong zero is decoded into a real zero unit that counts in the result, so callers can't
  // rely on the first zero to find the end of decoded text.
  EXPECT_EQ(decode32("\xC0\x80", 8), std::wstring(1, L'\0'));
  // Bytes missing at the end of the input count as zero bits: 2 << 12 plus 2 << 6 gives 0x2080.
  // The decoder must not read beyond the given length to look for them.
  EXPECT_EQ(decode32("\xE2\x82", 8), L"\u2080");
  EXPECT_EQ(decode32("x\xFC\x84", 12), std::wstring(L"x") + wchar_t(1 << 26));
}

TEST(LegacyStringCodecs, WideDecodeUTF8MatchesIconvOnValidText) {
  std::mt19937 rng(7);
  // The ranges leave out 0xD800 to 0xDFFF, because surrogates are not valid text and iconv would
  // refuse them. Kinds 0 and 1 both pick ASCII, so about half of the units are single bytes mixed
  // with longer forms.
  std::uniform_int_distribution<uint32_t> pick(0, 3), ascii(0x20, 0x7E), bmp(0x80, 0xD7FF), astral(0x10000, 0x10FFFF);
  for (int round = 0; round < 50; ++round) {
    std::u32string text;
    for (int i = 0; i < 200; ++i) {
      uint32_t kind = pick(rng);
      text += static_cast<char32_t>(kind < 2 ? ascii(rng) : (kind == 2 ? bmp(rng) : astral(rng)));
    }
    // The same memory serves twice, as UTF-32LE bytes for iconv and as wchar_t units for the
    // expected text. That holds where wchar_t has four bytes and the machine is little-endian.
    Bytes utf8 = znk_test::iconvConvert("UTF-8", "UTF-32LE",
                                        Bytes(reinterpret_cast<char const*>(text.data()), text.size() * 4));
    std::wstring expected(reinterpret_cast<wchar_t const*>(text.data()), text.size());
    EXPECT_EQ(decode32(utf8, (utf8.size() + 1) * 4), expected);
    // A capacity below one unit per byte takes the bounded path.
    EXPECT_EQ(decode32(utf8, (text.size() + 1) * 4), expected) << "bounded";
  }
}

TEST(LegacyStringCodecs, ShortDecodeUTF8WritesPairsWhole) {
  unsigned short out[4] = {0x55, 0x55, 0x55, 0x55};
  EXPECT_EQ(String::DecodeUTF8("\xC3\xA9", 2, out, 4), 2u);
  EXPECT_EQ(out[0], 0xE9);
  // The pair takes 4 bytes and its terminator 2, so 6 is the least capacity. The code point less
  // 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give
  // 0xDE00.
  EXPECT_EQ(String::DecodeUTF8("\xF0\x9F\x98\x80", 4, out, 6), 4u);
  EXPECT_EQ(out[0], 0xD83D);
  EXPECT_EQ(out[1], 0xDE00);
  EXPECT_EQ(out[2], 0);
  // Both units go back to the filler so that the check after the failed call can tell whether the
  // first half was stored before the second was found not to fit.
  out[0] = out[1] = 0x55;
  expectThrow(thrown([&] { String::DecodeUTF8("\xF0\x9F\x98\x80", 4, out, 5); }), L"Buffer too small.",
              "DecodeUTF8", 1493);
  EXPECT_EQ(out[0], 0x55) << "half a pair was written";
  expectThrow(thrown([&] { String::DecodeUTF8("", 0, out, 1); }), L"Buffer too small.", "DecodeUTF8", 1493);
  // Below 0xF0 a lead takes the wide decoder's bit fields, whatever its
  // continuation bytes are: stray, wrong or cut.
  struct {
    // Worked by hand: C3 41 gives 3 << 6 plus the low six bits of 0x41, which is 0xC1. A stray BF
    // is read as a two-byte lead, 0x1F << 6 plus 0x3F, or 0x07FF. E2 41 41 gives 0x2000 + 0x40 +
    // 1.
    char const* in;
    unsigned short unit;
  } const malformed[] = {{"\x80\x80", 0x0000}, {"\xBF\xBF", 0x07FF}, {"\xC3\x41", 0x00C1},
                         {"\xC0\xC0", 0x0000}, {"\xE2\x41\x41", 0x2041}, {"\xE2\x82", 0x2080}};
  for (auto const& c : malformed) {
    EXPECT_EQ(String::DecodeUTF8(c.in, std::strlen(c.in), out, 4), 2u) << c.in;
    EXPECT_EQ(out[0], c.unit) << c.in;
  }
  std::mt19937 rng(13);
  for (int round = 0; round < 200; ++round) {
    Bytes text(1 + rng() % 24, '\0');
    // Bytes stay below 0xF0, so no sequence decodes to a surrogate pair and both decoders must
    // give the same number of units. One unit per input byte plus a terminator is then room enough
    // in either buffer.
    for (auto& c : text) c = static_cast<char>(rng() % 0xF0);
    std::vector<unsigned short> shorts(text.size() + 1);
    std::vector<wchar_t> wides(text.size() + 1);
    unsigned long ns = String::DecodeUTF8(text.data(), text.size(), shorts.data(), shorts.size() * 2);
    unsigned long nw = String::DecodeUTF8(text.data(), text.size(), wides.data(), wides.size() * 4);
    ASSERT_EQ(ns / 2, nw / 4);
    for (unsigned long i = 0; i < ns / 2; ++i) EXPECT_EQ(shorts[i], static_cast<unsigned short>(wides[i]));
  }
  // Same units as StringAlgorithm's 16-bit decoder on well-formed text.
  Bytes mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF8\x88\x80\x80\xFF";
  // Both buffers start zeroed and are compared whole, so a stray write after the terminator in one
  // of them would show as well.
  std::vector<unsigned short> a(32), b(32);
  unsigned long na = String::DecodeUTF8(mixed.data(), mixed.size(), a.data(), 64);
  unsigned long nb = StringAlgorithm::DecodeUTF8(mixed.data(), mixed.size(), b.data(), 64);
  EXPECT_EQ(na, nb);
  EXPECT_EQ(a, b);
}

Bytes base64(Bytes const& in, bool standard) {
  // The first call measures and the second writes into a buffer of exactly that size. Base64
  // output gets no terminator, unlike the UTF-8 and XML encoders, so no spare byte is needed.
  unsigned long size = String::EncodeBase64(in.data(), in.size(), nullptr, 0, standard);
  Bytes out(size, '\0');
  EXPECT_EQ(String::EncodeBase64(in.data(), in.size(), out.data(), size, standard), size);
  return out;
}

TEST(LegacyStringCodecs, EncodeBase64) {
  // The alternative form drops the padding and writes an underscore for the slash. The byte 0xFF
  // splits into 63 and 48, the slash and w in the standard alphabet, so that row shows both
  // differences.
  struct {
    char const* in;
    char const* standard;
    char const* alternative;
  } const cases[] = {{"Man", "TWFu", "TWFu"}, {"M", "TQ==", "TQ"}, {"Ma", "TWE=", "TWE"}, {"\xFF", "/w==", "_w"}, {"", "", ""}};
  for (auto const& c : cases) {
    EXPECT_EQ(base64(c.in, true), c.standard);
    EXPECT_EQ(base64(c.in, false), c.alternative);
  }
  // Each call fails at a different stage. Six bytes need two full groups, and the second doesn't
  // fit in 7. Four bytes leave one over: with padding it takes 4 more characters, 8 in all, and
  // without padding 2 more, so 5 is refused and 6 is accepted.
  char out[8];
  expectThrow(thrown([&] { String::EncodeBase64("ManMan", 6, out, 7, true); }), L"Buffer too small", "EncodeBase64",
              1780);
  expectThrow(thrown([&] { String::EncodeBase64("ManM", 4, out, 7, true); }), L"Buffer too small", "EncodeBase64",
              1803);
  expectThrow(thrown([&] { String::EncodeBase64("ManM", 4, out, 5, false); }), L"Buffer too small", "EncodeBase64",
              1813);
  EXPECT_EQ(String::EncodeBase64("ManM", 4, out, 6, false), 6u);
}

TEST(LegacyStringCodecs, EncodeBase64MatchesOpenSSL) {
  std::mt19937 rng(3);
  for (size_t n = 0; n < 100; ++n) {
    Bytes in(n, '\0');
    for (auto& c : in) c = static_cast<char>(rng());
    // EVP_EncodeBlock writes four characters for every three bytes begun, and then a zero byte,
    // which is the + 1. For n = 4 that is 9 bytes with m = 8, and resize(m) drops the zero.
    Bytes expected(4 * ((n + 2) / 3) + 1, '\0');
    int m = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                            reinterpret_cast<unsigned char const*>(in.data()), static_cast<int>(n));
    expected.resize(m);
    EXPECT_EQ(base64(in, true), expected);
    // Without padding find answers npos and substr keeps the whole text. Just the slash is then
    // replaced: the plus sign is the same in both alphabets.
    Bytes alternative = expected.substr(0, expected.find('='));
    for (auto& c : alternative) c = c == '/' ? '_' : c;
    EXPECT_EQ(base64(in, false), alternative);
  }
}

// The byte after the capacity is a guard that must keep its filler. The result can exceed the
// capacity, since a malformed text answers ~0ul, so the copy into out is clamped to keep it from
// reading past the buffer.
unsigned long decodeBase64(Bytes const& text, unsigned long capacity, bool standard, Bytes* out = nullptr) {
  auto src = exact(text.data(), text.size());
  std::vector<char> buffer(capacity + 1, '\x55');
  unsigned long n = String::DecodeBase64(src.get(), text.size(), buffer.data(), capacity, standard);
  EXPECT_EQ(buffer[capacity], '\x55') << "wrote past the capacity";
  if (out != nullptr) *out = Bytes(buffer.data(), n < capacity ? n : capacity);
  return n;
}

TEST(LegacyStringCodecs, DecodeBase64AnswersTheWholeBytesDecoded) {
  Bytes out;
  EXPECT_EQ(decodeBase64("TWFu", 3, true, &out), 3u);
  EXPECT_EQ(out, "Man");
  EXPECT_EQ(decodeBase64("TWE=", 3, true), 2u);
  EXPECT_EQ(decodeBase64("TQ==", 2, true, &out), 1u);
  EXPECT_EQ(out, "M");
  // One decoded byte does not fit a capacity of 1 when the group is padded: the decoder wants room
  // for 2. The next call fails elsewhere, because its first group has already filled the three
  // bytes.
  expectThrow(thrown([] { decodeBase64("TQ==", 1, true); }), L"Buffer too small", "DecodeBase64", 1938);
  expectThrow(thrown([] { decodeBase64("TWFuTQ", 3, true); }), L"Buffer too small", "DecodeBase64", 1925);
  // A misplaced padding sign is an error in the standard form, answered as ~0ul without an
  // exception. In the alternative form it is a foreign character that ends the text, here before
  // anything was decoded.
  EXPECT_EQ(decodeBase64("=AAA", 4, true), ~0ul);
  EXPECT_EQ(decodeBase64("=AAA", 4, false), 0u);
  EXPECT_EQ(decodeBase64("TQ", 2, false), 1u);
  EXPECT_EQ(decodeBase64("TWE", 3, false), 2u);
  EXPECT_EQ(decodeBase64("_w", 2, false, &out), 1u);
  EXPECT_EQ(out, "\xFF");
  EXPECT_EQ(decodeBase64("/w", 2, false), 0u);
  // Whole bytes before a terminator or a newline, not one less.
  EXPECT_EQ(decodeBase64(Bytes("TWFu\0", 5), 8, true), 3u);
  EXPECT_EQ(decodeBase64("TWFu\nTWFu", 8, true), 3u);
  // Two characters before the zero carry 12 bits, which is one whole byte; the four bits left over
  // are dropped.
  EXPECT_EQ(decodeBase64(Bytes("TW\0u", 4), 4, true), 1u);
  // The alternative alphabet answers what it decoded, within the capacity.
  EXPECT_EQ(decodeBase64("TWFu=", 5, false), 3u);
  expectThrow(thrown([] { decodeBase64("TWFuTWFu", 3, false); }), L"Buffer too small", "DecodeBase64", 1925);
  // With a null destination the capacity is not checked, so eight characters measure as 6 bytes,
  // while the same text with a 3-byte buffer throws.
  EXPECT_EQ(String::DecodeBase64("TWFuTWFu", 8, nullptr, 0, false), 6u);
  EXPECT_EQ(decodeBase64("", 4, true), 0u);
}

TEST(LegacyStringCodecs, Base64RoundTrips) {
  std::mt19937 rng(5);
  for (size_t n = 0; n < 64; ++n) {
    Bytes in(n, '\0');
    for (auto& c : in) c = static_cast<char>(rng());
    for (bool standard : {true, false}) {
      Bytes out;
      Bytes text = base64(in, standard);
      // The capacity is larger than n because a padded last group needs more room than it fills:
      // for n = 1 an exact capacity would throw.
      EXPECT_EQ(decodeBase64(text, n + 2, standard, &out), n);
      EXPECT_EQ(out, in);
    }
  }
}

// This capacity does not count the terminator, unlike that of EncodeUTF8: the first case below
// yields 12 bytes with capacity 12 and its zero lands at out[12]. A caller has to own one more
// byte than it passes, as the buffer here does.
Bytes encodeXML(Bytes const& in, unsigned long capacity) {
  auto src = exact(in.data(), in.size());
  std::vector<char> out(capacity + 1, '\x55');
  unsigned long n = String::EncodeXML(src.get(), in.size(), out.data(), capacity);
  EXPECT_EQ(n, String::EncodeXML(src.get(), in.size(), nullptr, 0));
  EXPECT_EQ(out[n], 0);
  return Bytes(out.data(), n);
}

TEST(LegacyStringCodecs, EncodeXMLForBytes) {
  EXPECT_EQ(encodeXML("x<y&z", 12), "x&lt;y&amp;z");
  EXPECT_EQ(encodeXML("A\nB", 8), "A&#x0A;B");
  // The byte version skips a zero byte and goes on, whereas the wide version ends the text there.
  EXPECT_EQ(encodeXML(Bytes("a\0b", 3), 8), "ab");
  EXPECT_EQ(encodeXML("\t\r\xE9\"'>", 64), "&#x09;&#x0D;&#xE9;&quot;&apos;&gt;");
  char out[16];
  expectThrow(thrown([] { String::EncodeXML(nullptr, 1, nullptr, 0); }), L"Invalid argument", "EncodeXML", 1975);
  expectThrow(thrown([&] { String::EncodeXML("abc", 0, out, 8); }), L"Invalid argument", "EncodeXML", 1975);
  // A capacity below the input length is refused before any encoding, with a line number of its
  // own.
  expectThrow(thrown([&] { String::EncodeXML("abc", 3, out, 2); }), L"XML buffer provided is too small",
              "EncodeXML", 1980);
  struct {
    // Capacity 2 passes the check against the input length, and the a uses one byte, so it is the
    // second character that doesn't fit. In the last row the reference for < fills all four bytes
    // and the plain a fails.
    char const* in;
    unsigned long capacity;
    unsigned line;
  } const pieces[] = {{"a\x01", 2, 1997}, {"a\"", 2, 2058}, {"a&", 2, 2042}, {"a'", 2, 2075},
                      {"a<", 2, 2012},    {"a>", 2, 2027},  {"<a", 4, 2124}};
  for (auto const& p : pieces)
    expectThrow(thrown([&] { String::EncodeXML(p.in, 2, out, p.capacity); }), L"XML buffer provided is too small",
                "EncodeXML", p.line);
}

std::wstring encodeWideXML(std::wstring const& in, bool escape, unsigned long length = ~0ul) {
  unsigned long bytes = length == ~0ul ? in.size() * 4 : length;
  auto src = exact(in.data(), in.size());
  unsigned long size = String::EncodeXML(src.get(), bytes, nullptr, 0, escape);
  std::vector<wchar_t> out(size / 4 + 2, 0x55);
  // The encoder refuses a capacity below the input length even when the result is shorter. For a,
  // zero, b the result is 4 bytes but the input 12, so the larger of the two is passed.
  unsigned long capacity = size > bytes ? size : bytes;
  EXPECT_EQ(String::EncodeXML(src.get(), bytes, out.data(), capacity, escape), size);
  EXPECT_EQ(out[size / 4], 0);
  return std::wstring(out.data(), size / 4);
}

TEST(LegacyStringCodecs, EncodeXMLForWideText) {
  EXPECT_EQ(encodeWideXML(L"\u00E9", false), L"\u00E9");
  EXPECT_EQ(encodeWideXML(L"\u00E9", true), L"&#x00E9;");
  EXPECT_EQ(encodeWideXML(L"\n", false), L"&#xa;");
  EXPECT_EQ(encodeWideXML(L"\n", true), L"&#x000A;");
  EXPECT_EQ(encodeWideXML(L"\t\r<>&\"'", false), L"\t&#xd;&lt;&gt;&amp;&quot;&apos;");
  wchar_t roomy[64];
  // The 36 bytes are eight units and the literal's own zero, which ends the text. The output has 1
  // + 5 + 4 + 4 + 5 + 6 + 6 + 1 = 32 units.
  EXPECT_EQ(String::EncodeXML(L"\t\r<>&\"'x", 36, roomy, sizeof roomy, false), 32u * 4);
  EXPECT_EQ(std::wstring(roomy), L"\t&#xd;&lt;&gt;&amp;&quot;&apos;x");
  std::wstring pair = {wchar_t(0xD83D), wchar_t(0xDE00)};
  // Two surrogate units are joined into one reference with eight digits, which is 12 units or the
  // 48 bytes measured below.
  EXPECT_EQ(encodeWideXML(pair, true), L"&#x0001F600;");
  // A unit above 0xFFFF is written and counted as a pair's reference.
  EXPECT_EQ(encodeWideXML(L"\U0001F600x", true), L"&#x0001F600;x");
  EXPECT_EQ(String::EncodeXML(L"\U0001F600", 4, nullptr, 0, true), 48u);
  // The length ends the text as a zero unit does.
  EXPECT_EQ(encodeWideXML(L"abc", false, 8), L"ab");
  EXPECT_EQ(encodeWideXML(std::wstring(L"a\0b", 3), false), L"a");
  wchar_t out[16];
  // A length of 4 cuts the pair in half, and a high surrogate with no low one after it is an error
  // rather than a reference to itself.
  expectThrow(thrown([&] { String::EncodeXML(pair.data(), 4, out, 64, true); }), L"Not a valid Unicode string",
              "EncodeXML", 2193);
  std::wstring lone = {wchar_t(0xD83D), L'a'};
  expectThrow(thrown([&] { String::EncodeXML(lone.data(), 8, out, 64, true); }), L"Not a valid Unicode string",
              "EncodeXML", 2193);
  expectThrow(thrown([&] { String::EncodeXML(L"a", 0, out, 64, true); }), L"Invalid argument", "EncodeXML", 2154);
  expectThrow(thrown([&] { String::EncodeXML(L"ab", 8, out, 4, true); }), L"XML buffer provided is too small",
              "EncodeXML", 2159);
  struct {
    // All inputs are 8 bytes. Capacity 11 passes the length check and leaves 7 bytes after the a,
    // too few for any reference. In the last row the reference takes all 16 bytes, so the plain a
    // fails.
    wchar_t const* in;
    bool escape;
    unsigned long capacity;
    unsigned line;
  } const pieces[] = {{L"a\U0001F600", true, 11, 2222}, {L"a\u00E9", true, 11, 2222}, {L"a\n", false, 11, 2316},
                      {L"a\r", false, 11, 2332},        {L"a\"", false, 11, 2282},   {L"a&", false, 11, 2266},
                      {L"a'", false, 11, 2299},          {L"a<", false, 11, 2236},     {L"a>", false, 11, 2251},
                      {L"<a", false, 16, 2348}};
  for (auto const& p : pieces)
    expectThrow(thrown([&] { String::EncodeXML(p.in, 8, out, p.capacity, p.escape); }),
                L"XML buffer provided is too small", "EncodeXML", p.line);
  // Only a surrogate pair's reference fails where pairs are written.
  wchar_t const aPair[] = {L'a', wchar_t(0xD83D), wchar_t(0xDE00)};
  // This pair fails at 2199, while the single unit 0x1F600 fails at 2222: two paths write the same
  // reference.
  expectThrow(thrown([&] { String::EncodeXML(aPair, sizeof aPair, out, sizeof aPair, true); }),
              L"XML buffer provided is too small", "EncodeXML", 2199);
}

// Serves both the byte and the wide overload. Lengths and capacities are in bytes for either, so
// they are scaled by sizeof(Unit), and the fill proves that the decoder wrote the terminator.
template <typename Unit>
std::basic_string<Unit> decodeXML(std::basic_string<Unit> const& in, unsigned long capacity) {
  auto src = exact(in.data(), in.size());
  std::vector<Unit> out(capacity / sizeof(Unit) + 2, 0x55);
  unsigned long n = String::DecodeXML(src.get(), in.size() * sizeof(Unit), out.data(), capacity);
  EXPECT_EQ(out[n / sizeof(Unit)], 0);
  return std::basic_string<Unit>(out.data(), n / sizeof(Unit));
}

TEST(LegacyStringCodecs, DecodeXMLReadsWholeReferences) {
  EXPECT_EQ(decodeXML<char>("a&lt;b", 8), "a<b");
  EXPECT_EQ(decodeXML<char>("&#x41;B", 8), "AB");
  EXPECT_EQ(decodeXML<char>("&#xa;text&#x0A;&quot;&amp;&apos;&gt;", 32), "\ntext\n\"&'>");
  EXPECT_EQ(decodeXML<wchar_t>(L"&#xa;text", 64), L"\ntext");
  EXPECT_EQ(decodeXML<wchar_t>(L"&#x0001F600;&#x00E9;&#xd;", 64), L"\U0001F600\u00E9\r");
  expectThrow(thrown([] { decodeXML<char>("&foo;", 8); }), L"Invalid XML encoding", "DecodeXML", 2453);
  // Covers unknown names, missing digits or semicolons, a bad digit and input that stops inside a
  // reference. The value 0x100 is refused as too big for a byte, just as the wide case below
  // refuses one that needs 33 bits.
  for (char const* bad : {"&lgt;", "&#x;", "&#x41", "&#xG1;", "&#x100;", "&l", "&", "&quo;", "&ampx"})
    expectThrow(thrown([&] { decodeXML<char>(bad, 16); }), L"Invalid XML encoding", "DecodeXML", 2453);
  expectThrow(thrown([] { decodeXML<wchar_t>(L"&#x100000000;", 64); }), L"Invalid XML encoding", "DecodeXML", 2554);
  expectThrow(thrown([] { decodeXML<wchar_t>(L"&ltx", 64); }), L"Invalid XML encoding", "DecodeXML", 2554);
  expectThrow(thrown([] { decodeXML<char>("abc", 2); }), L"Output buffer too small", "DecodeXML", 2391);
  expectThrow(thrown([] { decodeXML<wchar_t>(L"abc", 11); }), L"Output buffer too small", "DecodeXML", 2492);
  char out[4];
  expectThrow(thrown([&] { String::DecodeXML("a", 1, static_cast<char*>(nullptr), 4); }), L"Invalid argument",
              "DecodeXML", 2378);
  expectThrow(thrown([&] { String::DecodeXML(L"a", 0, reinterpret_cast<wchar_t*>(out), 4); }), L"Invalid argument",
              "DecodeXML", 2478);
  wchar_t wide[2] = {0x55, 0x55};
  // Three bytes hold no whole wide unit, so the text counts as empty; the terminator is still
  // written over the filler.
  EXPECT_EQ(String::DecodeXML(L"a", 3, wide, 4), 0u);
  EXPECT_EQ(wide[0], 0);
}

TEST(LegacyStringCodecs, WideXMLRoundTrips) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<uint32_t> unit(1, 0x10FFFF);
  for (bool escape : {false, true}) {
    for (int round = 0; round < 50; ++round) {
      std::wstring text;
      for (int i = 0; i < 40; ++i) {
        // Odd rounds draw from the whole range. Even rounds stay within 1 to 0x7F, where the
        // characters that need escaping turn up far more often. Zero is left out because it would
        // end the text.
        uint32_t v = round % 2 ? unit(rng) : 1 + rng() % 0x7F;
        // Surrogates are moved out of the way: with escape on, a lone one throws and two adjacent
        // ones would come back as a single unit.
        if (v >= 0xD800 && v <= 0xDFFF) v = 0xE000;
        text += static_cast<wchar_t>(v);
      }
      std::wstring escaped = encodeWideXML(text, escape);
      EXPECT_EQ(decodeXML<wchar_t>(escaped, (escaped.size() + 1) * 4), text);
    }
  }
}

TEST(LegacyStringCodecs, StringToDouble) {
  // A comma works as the decimal point, and reading stops at the first character that doesn't fit,
  // so an exponent letter without digits is ignored. Values are compared exactly, which is why the
  // last one is spelled as three divisions by ten: each step rounds, and the result may differ
  // from the literal in its last bits.
  struct {
    char const* text;
    double value;
  } const cases[] = {{"3.25", 3.25}, {"3,25", 3.25}, {"-0.5", -0.5}, {"1.5E+02", 150}, {"2E+03", 2000},
                     {"1.5E-01", 0.15}, {"12xyz", 12}, {"", 0}, {"-", 0}, {"7e", 7},
                     // Only "+" and "-" are signs.
                     {"1e5", 100000}, {"+5", 5}, {"1E+5x", 100000}, {"2e-3", 2.0 / 10 / 10 / 10}};
  for (auto const& c : cases) {
    EXPECT_EQ(String::StringToDouble(c.text), c.value) << c.text;
    std::wstring wide(c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(String::StringToDouble(wide.c_str()), c.value) << c.text;
  }
  // Exponents at and past the limits of int must end in infinity or zero; a counter that wrapped
  // would give some ordinary number instead.
  EXPECT_EQ(String::StringToDouble("1e99999999999999"), HUGE_VAL);
  EXPECT_EQ(String::StringToDouble("1e-2147483648"), 0.0);
  EXPECT_EQ(String::StringToDouble("0.5e2147483647"), HUGE_VAL);
}

// An empty String converts to a null pointer, from which a std::wstring must not be built.
std::wstring wide(String const& s) {
  wchar_t const* p = s;
  return p ? p : L"";
}

TEST(LegacyStringCodecs, DoubleToString) {
  // A negative width makes the second argument count significant digits, so 3 gives 3.14. With a
  // width of zero or more it counts the digits after the point, and 2.5 becomes 2.50 padded to
  // six. Digits above 17 add nothing, as the third line shows.
  EXPECT_EQ(wide(String::DoubleToString(3.14159, 3, -1)), L"3.14");
  EXPECT_EQ(wide(String::DoubleToString(2.5, 2, 6)), L"  2.50");
  EXPECT_EQ(wide(String::DoubleToString(1.0 / 3, 40, -1)), wide(String::DoubleToString(1.0 / 3, 17, -1)));
  // Long texts are not cut.
  wchar_t expected[512];
  std::swprintf(expected, 512, L"%*.*f", 0, 2, 1e300);
  EXPECT_EQ(wide(String::DoubleToString(1e300, 2, 0)), expected);
  EXPECT_EQ(wide(String::DoubleToString(1.5, 1, 100)).size(), 100u);

  wchar_t buffer[8];
  std::wmemset(buffer, 0x55, 8);
  EXPECT_EQ(String::DoubleToString(buffer, 8, 2.5, 2, -1), 3);
  EXPECT_EQ(std::wstring(buffer), L"2.5");
  // A cut text is terminated inside the buffer before the repair.
  std::wmemset(buffer, 0x55, 8);
  // The text 123456 needs seven units with its zero but the stated size is 4, so the answer is -1.
  EXPECT_EQ(String::DoubleToString(buffer, 4, 123456.0, 0, 0), -1);
  EXPECT_LT(std::wcslen(buffer), 4u);
  char narrow[8];
  EXPECT_EQ(String::DoubleToString(narrow, 8, 2.5, 2, 5), 5);
  EXPECT_EQ(std::string(narrow), " 2.50");
  char repaired[] = "1,5 and 2'5";
  String::RepairDecimalSeparators(repaired);
  EXPECT_EQ(std::string(repaired), "1.5 and 2.5");
}

TEST(LegacyStringCodecs, GetUTF8) {
  String* fixed = String::BuildFixedASCIIString(std::string(28, 'q').c_str());
  char buffer[16];
  // A short buffer receives the first ten bytes and no exception is thrown. The check reads
  // exactly ten and does not count on a terminator.
  EXPECT_EQ(fixed->getUTF8(buffer, 10), 10u);
  EXPECT_EQ(Bytes(buffer, 10), std::string(10, 'q'));
  char* all = nullptr;
  // This overload allocates the text itself, with a terminator, and the caller must free it with
  // delete[].
  EXPECT_EQ(fixed->getUTF8(&all), 28u);
  EXPECT_EQ(Bytes(all), std::string(28, 'q'));
  delete[] all;
  delete fixed;

  String text(L"caf\u00E9 \U0001F600");
  // Three letters, two bytes for the accented one, a space and four bytes for the emoji make 10.
  EXPECT_EQ(text.getUTF8(&all), 10u);
  EXPECT_EQ(Bytes(all), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  delete[] all;
  expectThrow(thrown([&] { text.getUTF8(buffer, 0); }), L"No output buffer provided", "getUTF8", 707);
  expectThrow(thrown([&] { text.getUTF8(nullptr); }), L"No output buffer provided", "getUTF8", 748);
  // An empty string answers 0 before the missing buffer matters, while a text with content throws.
  // The allocating overload still returns a buffer for it, holding just the zero, and that one
  // must be freed too.
  EXPECT_EQ(String().getUTF8(nullptr, 0), 0u);
  EXPECT_EQ(String().getUTF8(&all), 0u);
  EXPECT_EQ(all[0], 0);
  delete[] all;
}

}  // namespace
